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

class WallPresetsPage;
class WallLayoutPage;

class SystemSettings : public QGroupBox {
    Q_OBJECT
public:
    static const QString kCaption; // "Tessellan v1.10"

    SystemSettings(
        PageHost &host, QComboBox *cbo_model, WallPresetsPage *wall1, WallLayoutPage *wall2, QWidget *parent = nullptr);

    // RPOW, RMDN, RBY, RBEZ, RVER in turn; false when it gave up.
    bool query_system();
    void power_ctl_Click(int index);
    void cbo_model_Click();
    void btn_sys_fac_rst_Click();

    // First parser of the dispatch (step_status).
    bool parse_system_reply(std::string_view reply);
    // Last entry of the fourth parser (step_reset).
    bool parse_reset_reply(std::string_view reply);

    // Power state not yet read: only "Power" shows.
    void showPowerUnknown();
    // The controls that only act while connected.
    void setConnectedControls(bool enabled);

    quint8 step_status = 0;
    quint8 step_reset = 0;

    QPushButton *power_ctl[3]; // "Power", "Power ON", "Power OFF"
    QCheckBox *Check1_0; // "ALL IP" of power
    QPushButton *btn_sys_fac_rst;
    QCheckBox *Check1_1; // "ALL IP" of factory reset
    QPushButton *btn_sys_search;
    QPushButton *btn_sys_refresh;
    QProgressBar *ProgressBar1;

private:
    void showPower(bool on);

    PageHost &m_host;
    QComboBox *m_model;
    WallPresetsPage *m_wall1;
    WallLayoutPage *m_wall2;
};

} // namespace tv
