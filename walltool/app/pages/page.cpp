#include "page.h"

#include "messages.h"
#include "ui.h"

namespace tv {

bool sendRule(Session &session, Messages &messages, const std::function<void()> &beforeReset)
{
    if (session.selectedConnected())
        return true;
    messages.critical(QStringLiteral("Ethernet is disconnected !"));
    if (beforeReset)
        beforeReset();
    session.disconnectAll();
    return false;
}

Page::Page(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_messages(messages)
    , m_index(entry.index)
{
    ui::describe(
        this, ui::indexed("frame_control", m_index), QLatin1String(entry.caption) + QStringLiteral(" Page"), true);
    connect(&session, &Session::valueChanged, this, [this](Value v, const Reading &r) {
        if (r.state == Reading::State::Read)
            showValue(v, r);
    });
}

} // namespace tv
