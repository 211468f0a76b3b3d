#include "system_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include "messages.h"
#include "page_text.h"
#include "ui.h"

namespace tv {

using text::line;

const QString SystemSettings::kCaption = QStringLiteral("Tessellan v" TV_CAPTION_VERSION);

SystemSettings::SystemSettings(Session &session, Messages &messages, QComboBox *cbo_model, QWidget *parent)
    : QGroupBox(QStringLiteral("System Settings"), parent)
    , m_session(session)
    , m_messages(messages)
    , m_model(cbo_model)
{
    ui::describe(this, QStringLiteral("sys_setting"), QStringLiteral("System Settings"));
    auto button = [this](const QString &name, const QString &caption, const QString &phrase) {
        auto *b = new QPushButton(caption, this);
        ui::describe(b, name, phrase);
        return b;
    };
    power_ctl[0] = button(ui::indexed("power_ctl", 0), QStringLiteral("Power"), QStringLiteral("Power"));
    power_ctl[1] = button(ui::indexed("power_ctl", 1), QStringLiteral("Power ON"), QStringLiteral("Power ON"));
    power_ctl[2] = button(ui::indexed("power_ctl", 2), QStringLiteral("Power OFF"), QStringLiteral("Power OFF"));
    Check1_0 = new QCheckBox(QStringLiteral("ALL IP"), this);
    ui::describe(Check1_0, ui::indexed("Check1", 0), QStringLiteral("ALL IP Power"));
    btn_sys_fac_rst
        = button(QStringLiteral("btn_sys_fac_rst"), QStringLiteral("Factory Reset"), QStringLiteral("Factory Reset"));
    Check1_1 = new QCheckBox(QStringLiteral("ALL IP"), this);
    ui::describe(Check1_1, ui::indexed("Check1", 1), QStringLiteral("ALL IP Factory Reset"));
    btn_sys_search
        = button(QStringLiteral("btn_sys_search"), QStringLiteral("Search MAC"), QStringLiteral("Search MAC"));
    btn_sys_refresh = button(QStringLiteral("btn_sys_refresh"), QStringLiteral("Refresh"), QStringLiteral("Refresh"));
    ProgressBar1 = new QProgressBar(this);
    ui::describe(ProgressBar1, QStringLiteral("ProgressBar1"), QStringLiteral("Refresh Progress"), true);
    ProgressBar1->setRange(0, 100);
    // Its place stays when hidden: the frame does not jump at every Refresh.
    QSizePolicy keep = ProgressBar1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ProgressBar1->setSizePolicy(keep);

    auto *grid = new QGridLayout(this);
    // The three power buttons share one place; exactly one shows.
    auto *powerPlace = new QHBoxLayout;
    powerPlace->setContentsMargins(0, 0, 0, 0);
    for (QPushButton *b : power_ctl)
        powerPlace->addWidget(b);
    grid->addLayout(powerPlace, 0, 0);
    grid->addWidget(Check1_0, 0, 1);
    grid->addWidget(btn_sys_fac_rst, 1, 0);
    grid->addWidget(Check1_1, 1, 1);
    grid->addWidget(btn_sys_search, 2, 0);
    grid->addWidget(btn_sys_refresh, 2, 1);
    grid->addWidget(ProgressBar1, 3, 0, 1, 2);

    for (int i = 0; i < 3; ++i)
        connect(power_ctl[i], &QPushButton::clicked, this, [this, i] { power_ctl_Click(i); });
    connect(btn_sys_fac_rst, &QPushButton::clicked, this, &SystemSettings::btn_sys_fac_rst_Click);
    connect(m_model, &QComboBox::activated, this, &SystemSettings::cbo_model_Click);

    connect(&m_session, &Session::valueChanged, this, [this](Value v, const Reading &r) {
        if (r.state == Reading::State::Read)
            showValue(v, r);
    });
}

void SystemSettings::showPower(bool on)
{
    power_ctl[0]->setVisible(false);
    power_ctl[1]->setVisible(on);
    power_ctl[2]->setVisible(!on);
}

void SystemSettings::showPowerUnknown()
{
    power_ctl[1]->setVisible(false);
    power_ctl[2]->setVisible(false);
    power_ctl[0]->setVisible(true);
}

void SystemSettings::setConnectedControls(bool enabled)
{
    for (QWidget *w : { static_cast<QWidget *>(power_ctl[0]), static_cast<QWidget *>(btn_sys_fac_rst),
             static_cast<QWidget *>(btn_sys_refresh), static_cast<QWidget *>(Check1_0),
             static_cast<QWidget *>(Check1_1) })
        w->setEnabled(enabled);
}

void SystemSettings::showValue(Value value, const Reading &reading)
{
    switch (value) {
    case Value::Power: showPower(reading.number.value_or(1) != 0); break;
    case Value::UnitNumber:
        // A unit number the list does not hold leaves the selection alone.
        if (reading.number && *reading.number < m_model->count())
            m_model->setCurrentIndex(*reading.number);
        break;
    case Value::Firmware: {
        // Device text in the caption: control characters would garble it.
        QString digits = QString::fromLatin1(reading.raw);
        for (QChar &ch : digits)
            if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
                ch = QLatin1Char('?');
        emit captionChanged(kCaption + QStringLiteral("    FW: v") + digits.left(1) + QLatin1Char('.') + digits.mid(1));
        break;
    }
    default: break;
    }
}

void SystemSettings::power_ctl_Click(int index)
{
    if (!guard())
        return;
    if (index == 0) {
        m_messages.information(QStringLiteral("Click Refresh to Get Power Status !"));
        return;
    }
    // "POWE" of the selected device also sets the buttons from its value.
    m_session.run(seq::power(index == 2, Check1_0->isChecked()), [this, index](const JobResult &r) {
        // Switched on, the device starts afresh: the operator reconnects.
        if (r.outcome == Outcome::Done && index == 2)
            m_session.disconnectAll();
    });
}

void SystemSettings::cbo_model_Click()
{
    if (!m_session.isConnected()) {
        m_messages.critical(QStringLiteral("Ethernet is disconnected !"));
        m_model->setCurrentIndex(-1);
        m_session.disconnectAll();
        return;
    }
    if (!guard([this] { m_model->setCurrentIndex(-1); }))
        return;
    if (m_session.settingSelected())
        return;
    const int unit = m_model->currentIndex();
    if (unit < 0)
        return;
    m_session.send(seq::set(Value::UnitNumber, unit));
}

void SystemSettings::btn_sys_fac_rst_Click()
{
    // The check comes first: a failed one must not leave step_reset at 1.
    if (!guard())
        return;
    m_session.run(seq::factoryReset(Check1_1->isChecked()), [this](const JobResult &r) {
        if (r.outcome != Outcome::Done)
            return;
        const QString notSent = m_session.takeNotSent();
        m_session.disconnectAll();
        m_messages.information(QStringLiteral("Reset completed ! Please reconnect the ethernet !") + notSent);
    });
}

} // namespace tv
