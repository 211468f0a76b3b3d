#include "held_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

namespace tv {

namespace {

bool isActivationKey(const QEvent *e)
{
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return false;
    switch (static_cast<const QKeyEvent *>(e)->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select: return true;
    default: return false;
    }
}

} // namespace

HeldInput::HeldInput(std::function<bool(QWidget *)> held, std::function<bool()> busy, QObject *parent)
    : QObject(parent)
    , m_heldFor(std::move(held))
    , m_busy(std::move(busy))
{
}

HeldInput::~HeldInput()
{
    if (m_holding)
        qApp->removeEventFilter(this);
}

void HeldInput::start()
{
    if (m_holding)
        return;
    m_holding = true;
    qApp->installEventFilter(this);
}

void HeldInput::stop()
{
    if (m_holding) {
        m_holding = false;
        qApp->removeEventFilter(this);
    }
    if (!m_held.empty())
        QTimer::singleShot(0, this, &HeldInput::replay);
}

void HeldInput::replay()
{
    if (m_held.empty() || m_busy())
        return; // the sequence's end calls again
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(50, this, &HeldInput::replay);
        return;
    }
    Held h = std::move(m_held.front());
    m_held.erase(m_held.begin());
    if (m_held.empty()) {
        m_heldButtons.clear();
        m_droppingRelease.clear();
    }
    QPointer<HeldInput> self(this);
    // A control that went away or was disabled meanwhile does not act.
    if (h.target && h.target->isEnabled() && h.target->isVisible())
        QApplication::sendEvent(h.target, h.event.get());
    if (self && !m_held.empty() && !m_busy())
        QTimer::singleShot(0, this, &HeldInput::replay);
}

bool HeldInput::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_holding)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel: {
        // A disabled control refuses as usual.
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || !w->isEnabled() || !m_heldFor(w))
            break;
        if (qobject_cast<QAbstractButton *>(w)) {
            // One click per button, however often it was pressed.
            const bool press = event->type() == QEvent::MouseButtonPress
                || (event->type() == QEvent::KeyPress && isActivationKey(event));
            const bool release = event->type() == QEvent::MouseButtonRelease
                || (event->type() == QEvent::KeyRelease && isActivationKey(event));
            if (event->type() == QEvent::MouseButtonDblClick)
                return true;
            if (press) {
                if (m_heldButtons.contains(w)) {
                    m_droppingRelease << w;
                    return true;
                }
                m_heldButtons << w;
            } else if (release && m_droppingRelease.contains(w)) {
                m_droppingRelease.removeOne(w);
                return true;
            }
        }
        m_held.push_back({ w, std::unique_ptr<QEvent>(event->clone()) });
        return true;
    }
    default: break;
    }
    return false;
}

} // namespace tv
