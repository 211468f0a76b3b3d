// The "Network Configuration" frame (net_config): the selected device's own
// address mode and addresses.
#pragma once

#include <QGroupBox>

#include <span>
#include <string_view>

#include "page.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tv {

class NetworkFrame : public QGroupBox {
    Q_OBJECT
public:
    NetworkFrame(Session &session, Messages &messages, QWidget *parent = nullptr);

    // Address mode on the control channel, also the index in cbo_ip_type
    // (discovery numbers the modes the other way round).
    enum IpType : quint8 { Dhcp = 0, Static = 1 };

    void cbo_ip_type_Click();
    void btn_ip_get_Click();
    void btn_ip_set_Click();
    void btn_ip_relink_Click();

    // The mode Set IP writes; 0 = DHCP, any other value STATIC.
    quint8 ip_type_sel() const { return m_ipTypeSel; }

    QComboBox *cbo_ip_type;
    QLineEdit *txt_ip;
    QLineEdit *txt_net;
    QLineEdit *txt_gate;
    QPushButton *btn_ip_get;
    QPushButton *btn_ip_set;
    QPushButton *btn_ip_relink;

protected:
    bool guard(const std::function<void()> &beforeReset = {}) { return sendRule(m_session, m_messages, beforeReset); }

    Session &m_session;
    Messages &m_messages;

private:
    void showValue(Value value, const Reading &reading);
    // Why `box` cannot go out as an address; empty when it can.
    static QString addressFault(const QLineEdit *box);

    quint8 m_ipTypeSel = Dhcp;
};

} // namespace tv
