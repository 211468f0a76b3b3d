// The "Network Configuration" frame (net_config): the selected device's own
// address mode and addresses.
#pragma once

#include <QGroupBox>

#include "page_host.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tv {

class NetworkFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit NetworkFrame(PageHost &host, QWidget *parent = nullptr);

    // "Get IP" as a step of Refresh; true when it completed.
    virtual bool refreshRead() { return true; }

    QComboBox *cbo_ip_type;
    QLineEdit *txt_ip;
    QLineEdit *txt_net;
    QLineEdit *txt_gate;
    QPushButton *btn_ip_get;
    QPushButton *btn_ip_set;
    QPushButton *btn_ip_relink;

protected:
    PageHost &m_host;
};

} // namespace tv
