// The "System Settings" frame (sys_setting): power, factory reset, the
// system query that opens every Refresh, and the unit number box.
#pragma once

#include <QGroupBox>

#include <string_view>

#include "page.h"

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;

namespace tv {

class SystemSettings : public QGroupBox {
    Q_OBJECT
public:
    static const QString kCaption; // "Tessellan v1.10"

    SystemSettings(Session &session, Messages &messages, QComboBox *cbo_model, QWidget *parent = nullptr);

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

signals:
    // The caption with the selected device's firmware, as it was read.
    void captionChanged(const QString &caption);

private:
    void showPower(bool on);
    // The system query's values of the selected controller, as they are read.
    void showValue(Value value, const Reading &reading);

    bool guard(const std::function<void()> &beforeReset = {}) { return sendRule(m_session, m_messages, beforeReset); }

    Session &m_session;
    Messages &m_messages;
    QComboBox *m_model;
};

} // namespace tv
