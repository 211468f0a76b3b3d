// Page 0, "TV Wall (1)": wall presets and the bezel correction switch.
#pragma once

#include "page.h"

class QCheckBox;
class QRadioButton;

namespace tv {

class WallPresetsPage : public Page {
    Q_OBJECT
public:
    explicit WallPresetsPage(PageHost &host, QWidget *parent = nullptr);

    // The "BEZE" reply's effect: selects "ON" or "OFF".
    void showBezel(bool on);

    QRadioButton *opt_bezel[2]; // 0 "OFF", 1 "ON"
    QCheckBox *Check1_2; // "ALL IP" of the presets and the switch
};

} // namespace tv
