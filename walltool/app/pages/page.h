// Common shape of the six feature pages (frame_control 0..5): each builds
// its widgets and handlers, shows the selected controller's values as the
// session reports them, and turns the operator's actions into the session's
// runs and sends.
#pragma once

#include <QWidget>

#include <functional>

#include "session.h"

namespace tv {

class Messages;
class Page;

// One entry of the window's page list: where the page stands, its caption,
// and how it is made.
struct PageEntry {
    int index; // frame_control index
    const char *caption; // "TV Wall (1)": the selector's caption; the page is "<caption> Page"
    Page *(*make)(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent);
};

// The send rule: the selected controller must be connected; otherwise
// "Ethernet is disconnected !", `beforeReset`, and the session disconnects.
bool sendRule(Session &session, Messages &messages, const std::function<void()> &beforeReset = {});

class Page : public QWidget {
    Q_OBJECT
public:
    Page(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent = nullptr);

    int index() const { return m_index; }

signals:
    // Some send-rule failures clear the unit number box before the
    // disconnected state.
    void unitSelectionCleared();

protected:
    // A value of the selected controller as it was just read: the page
    // shows it, or reports that its control cannot.
    virtual void showValue(Value value, const Reading &reading)
    {
        Q_UNUSED(value);
        Q_UNUSED(reading);
    }
    bool guard(const std::function<void()> &beforeReset = {}) { return sendRule(m_session, m_messages, beforeReset); }

    Session &m_session;
    Messages &m_messages;
    int m_index;
};

} // namespace tv
