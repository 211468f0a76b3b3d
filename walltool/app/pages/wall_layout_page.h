// Page 1, "TV Wall (2)": manual wall layout, bezel correction values and the
// bypass of output 4.
#pragma once

#include "page.h"

class QComboBox;
class QRadioButton;

namespace tv {

class WallLayoutPage : public Page {
    Q_OBJECT
public:
    explicit WallLayoutPage(PageHost &host, QWidget *parent = nullptr);

    // The "BYPA" reply's effect: selects "ON" or "OFF".
    void showBypass(bool on);

    QComboBox *cbo_tv_row; // under "Column"
    QComboBox *cbo_tv_col; // under "Row"
    QComboBox *cbo_tv_ch;
    QComboBox *cbo_val_H[5] {}; // 1..4
    QComboBox *cbo_val_V[5] {}; // 1..4
    QRadioButton *opt_ch4_bypass[2]; // 0 "ON", 1 "OFF"
};

} // namespace tv
