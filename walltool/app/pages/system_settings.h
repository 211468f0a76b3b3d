// The "System Settings" frame (sys_setting): power, factory reset, the
// system query that opens every Refresh, and the unit number box.
#pragma once

#include <QGroupBox>

#include <string_view>

#include "page_host.h"

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;

namespace tv {

class SystemSettings : public QGroupBox {
    Q_OBJECT
public:
    static const QString kCaption; // "Tessellan v1.10"

    SystemSettings(PageHost &host, QComboBox *cbo_model, QWidget *parent = nullptr);

    void power_ctl_Click(int index);
    void cbo_model_Click();
    void btn_sys_fac_rst_Click();

    // Power state not yet read: only "Power" shows.
    void showPowerUnknown();
    // The controls that only act while connected.
    void setConnectedControls(bool enabled);

    QPushButton *power_ctl[3]; // "Power", "Power ON", "Power OFF"
    QCheckBox *Check1_0; // "ALL IP" of power
    QPushButton *btn_sys_fac_rst;
    QCheckBox *Check1_1; // "ALL IP" of factory reset
    QPushButton *btn_sys_search;
    QPushButton *btn_sys_refresh;
    QProgressBar *ProgressBar1;

private:
    void showPower(bool on);
    // The system query's values of the selected controller, as they are read.
    void showValue(Value value, const Reading &reading);

    PageHost &m_host;
    QComboBox *m_model;
};

} // namespace tv
