#include "network_frame.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include "ui.h"

namespace tv {

NetworkFrame::NetworkFrame(PageHost &host, QWidget *parent)
    : QGroupBox(QStringLiteral("Network Configuration"), parent)
    , m_host(host)
{
    ui::describe(this, QStringLiteral("net_config"), QStringLiteral("Network Configuration"));
    auto *grid = new QGridLayout(this);
    cbo_ip_type = ui::combo(this, QStringLiteral("cbo_ip_type"), QStringLiteral("Address Type"),
        { QStringLiteral("DHCP"), QStringLiteral("STATIC") });
    auto edit = [this](const char *name, const char *phrase) {
        auto *e = new QLineEdit(this);
        ui::describe(e, QLatin1String(name), QLatin1String(phrase), true);
        return e;
    };
    txt_ip = edit("txt_ip", "IP Address");
    txt_net = edit("txt_net", "Net Mask");
    txt_gate = edit("txt_gate", "Default Gateway");
    auto button = [this](const char *name, const char *caption) {
        auto *b = new QPushButton(QLatin1String(caption), this);
        ui::describe(b, QLatin1String(name), QLatin1String(caption));
        return b;
    };
    btn_ip_get = button("btn_ip_get", "Get IP");
    btn_ip_set = button("btn_ip_set", "Set IP");
    btn_ip_relink = button("btn_ip_relink", "Re-Link");

    const std::pair<QWidget *, const char *> rows[] = { { cbo_ip_type, "Address Type" }, { txt_ip, "IP Address" },
        { txt_net, "Net Mask" }, { txt_gate, "Default Gateway" } };
    int r = 0;
    for (const auto &[w, caption] : rows) {
        grid->addWidget(ui::label(this, ui::indexed("net_lbl", r), QLatin1String(caption), w), r, 0);
        grid->addWidget(w, r, 1, 1, 3);
        ++r;
    }
    grid->addWidget(btn_ip_get, r, 1);
    grid->addWidget(btn_ip_set, r, 2);
    grid->addWidget(btn_ip_relink, r, 3);
}

} // namespace tv
