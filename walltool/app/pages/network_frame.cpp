#include "network_frame.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "control_protocol.h"
#include "messages.h"
#include "page_text.h"
#include "ui.h"
#include "value_binding.h"

namespace tv {

using text::line;
using text::shown;

namespace {

// Device text in a box or a message: control characters would garble it.
// Four decimal numbers 0..255 joined by dots; an octet may be zero-padded
// to three digits, as the device itself shows it ("010.077.000.011").
bool isDottedAddress(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        int v = 0;
        for (QChar ch : p) {
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return false;
            v = v * 10 + (ch.unicode() - '0');
        }
        if (v > 255)
            return false;
    }
    return true;
}

} // namespace

NetworkFrame::NetworkFrame(Session &session, Messages &messages, QWidget *parent)
    : QGroupBox(QStringLiteral("Network Configuration"), parent)
    , m_session(session)
    , m_messages(messages)
{
    ui::describe(this, QStringLiteral("net_config"), QStringLiteral("Network Configuration"));
    auto *grid = new QGridLayout(this);
    cbo_ip_type
        = ui::combo(this, QStringLiteral("cbo_ip_type"), QStringLiteral("Address Type"), choiceItems(Value::NetMode));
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
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);

    connect(cbo_ip_type, &QComboBox::activated, this, &NetworkFrame::cbo_ip_type_Click);
    connect(btn_ip_get, &QPushButton::clicked, this, &NetworkFrame::btn_ip_get_Click);
    connect(btn_ip_set, &QPushButton::clicked, this, &NetworkFrame::btn_ip_set_Click);
    connect(btn_ip_relink, &QPushButton::clicked, this, &NetworkFrame::btn_ip_relink_Click);

    connect(&m_session, &Session::valueChanged, this, [this](Value v, const Reading &r) {
        if (r.state == Reading::State::Read)
            showValue(v, r);
    });
    // ip_type_sel starts at DHCP: the boxes follow it until a read or a choice.
    cbo_ip_type_Click();
}

void NetworkFrame::cbo_ip_type_Click()
{
    m_ipTypeSel = quint8(std::max(0, cbo_ip_type->currentIndex()));
    const bool isStatic = m_ipTypeSel != Dhcp;
    for (QLineEdit *box : { txt_ip, txt_net, txt_gate })
        box->setEnabled(isStatic);
}

void NetworkFrame::btn_ip_get_Click()
{
    if (!guard())
        return;
    m_session.run(seq::networkRead());
}

void NetworkFrame::showValue(Value value, const Reading &reading)
{
    if (value == Value::NetMode) {
        // The list holds two modes; any other value leaves the selection.
        if (reading.usable()) {
            cbo_ip_type->setCurrentIndex(*reading.number);
            cbo_ip_type_Click();
        } else {
            m_session.reportOutOfRange(
                QStringLiteral("%1 (%2)").arg(cbo_ip_type->accessibleDescription(), text::shown(reading.raw)));
        }
        return;
    }
    // The gateway is the last of the three one reply fills.
    if (value != Value::NetGateway)
        return;
    const ControllerModel *m = m_session.selectedModel();
    if (!reading.outOfRange && m) {
        // Values as the device sends them, zero-padded: "192.168.001.010".
        txt_ip->setText(text::shown(m->reading(Value::NetAddress).raw));
        txt_net->setText(text::shown(m->reading(Value::NetMask).raw));
        txt_gate->setText(text::shown(reading.raw));
    } else {
        // Cut short: half an address in the boxes would be written back.
        m_session.reportOutOfRange(QStringLiteral("%1, %2 and %3 (reply cut short)")
                                       .arg(txt_ip->accessibleDescription(), txt_net->accessibleDescription(),
                                           txt_gate->accessibleDescription()));
    }
}

QString NetworkFrame::addressFault(const QLineEdit *box)
{
    const QString text = box->text();
    const QString name = box->accessibleDescription();
    // A line break would end the command early and put the rest on the wire
    // as a second command.
    for (QChar ch : text)
        if (ch.category() == QChar::Other_Control)
            return QStringLiteral("The %1 must not hold line breaks or control characters !").arg(name);
    // The device would store it and be lost from the network.
    if (!isDottedAddress(text))
        return QStringLiteral("The %1 must be four numbers 0 ~ 255 joined by dots, such as 192.168.1.20 !").arg(name);
    return {};
}

void NetworkFrame::btn_ip_set_Click()
{
    if (!guard())
        return;
    // Nothing chosen (never read, or a mode the list cannot show): writing
    // DHCP by default could lose a device that has no DHCP server.
    if (cbo_ip_type->currentIndex() < 0) {
        m_messages.exclamation(QStringLiteral("Please choose the Address Type !"));
        return;
    }
    const bool isStatic = m_ipTypeSel != Dhcp;
    if (isStatic) {
        for (const QLineEdit *box : { txt_ip, txt_net, txt_gate }) {
            const QString fault = addressFault(box);
            if (!fault.isEmpty()) {
                m_messages.exclamation(fault);
                return;
            }
        }
    }
    // Checked above: plain ASCII digits and dots, sent as typed.
    auto text = [](const QLineEdit *box) { return box->text().toLatin1(); };
    const Sequence set
        = isStatic ? seq::networkStatic(text(txt_ip), text(txt_net), text(txt_gate)) : seq::networkDhcp();
    m_session.run(set, [this, isStatic](const JobResult &r) {
        if (r.outcome != Outcome::Done)
            return;
        m_messages.information(isStatic ? QStringLiteral("Set STATIC IP completed, please re-link the ethernet !")
                                        : QStringLiteral("Set DHCP completed, please re-link the ethernet !"));
        // The device may have another address now: the operator searches again.
        m_session.disconnectAll();
    });
}

void NetworkFrame::btn_ip_relink_Click()
{
    if (!guard())
        return;
    m_session.run(seq::relink(), [this](const JobResult &r) {
        if (r.outcome == Outcome::Done)
            m_session.disconnectAll();
    });
}

} // namespace tv
