// Page 2, "I/O Setup": output resolution, OSD settings and mute. Every
// choice goes to the device at once; "Refresh" reads the seven back.
#pragma once

#include <span>
#include <string_view>

#include "page.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

namespace tv {

class ValueBinding;

class IoPage : public Page {
    Q_OBJECT
public:
    IoPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent = nullptr);

    // A key pressed in an editable box: 0, 1 = cbo_osd, 2 = cbo_osd_gain.
    void typed_KeyDown(int box, int key);

    void btn_io_rst_Click(int index);
    // The read of the seven settings.
    void io_refresh();

    QComboBox *cbo_reso;
    QComboBox *cbo_info_play;
    QComboBox *cbo_osd[2]; // H offset, V offset
    QComboBox *cbo_osd_time;
    QComboBox *cbo_osd_gain;
    QRadioButton *opt_mute[2]; // 0 "OFF", 1 "ON"
    // "ALL IP": resolution, auto display, H, V, timeout, gain, mute.
    QCheckBox *chk_io[7];
    QPushButton *btn_io_rst[3]; // "Refresh", "Reset", "OSD Info"

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showValue(Value value, const Reading &reading) override;

private:
    // The operator's choice of row k (an "ALL IP" row), never a read-back's.
    void choose(int k, int number);
    void showDefaults();
    void reset();

    ValueBinding *m_bind[7] {}; // the controls of the "ALL IP" rows, in their order
};

} // namespace tv
