// The "Network Configuration" frame (net_config): the selected device's own
// address mode and addresses.
#pragma once

#include <QGroupBox>

#include "page_host.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tv {

class NetworkFrame : public QGroupBox, public RefreshReader {
    Q_OBJECT
public:
    explicit NetworkFrame(PageHost &host, QWidget *parent = nullptr);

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
