// What a page of the wall tool's window may use from the window: the link
// set, the message seam, the send rule, the window's sequence and the
// selected controller's values as they change.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

#include "controller_model.h"
#include "device_link.h"
#include "reply_families.h"
#include "sequences.h"

namespace tv {

class LinkSet;
class Messages;

// What the selected controller's model says, for every page at once.
class PageEvents : public QObject {
    Q_OBJECT
signals:
    // A value of the selected controller changed (read, sent or forgotten).
    void valueChanged(tv::Value value, const tv::Reading &reading);
};

class PageHost {
public:
    virtual ~PageHost() = default;

    virtual LinkSet &links() = 0;
    virtual Messages &messages() = 0;
    virtual PageEvents &events() = 0;
    // The selected controller's step bytes; all 0 when none is selected.
    virtual const StepBytes &steps() const = 0;
    // The selected controller's values; null when none is selected.
    virtual const ControllerModel *selectedModel() const = 0;

    // `is_connected`: from a successful Connect until the disconnected state.
    virtual bool isConnected() const = 0;
    // Entries in the device list (the controllers an "ALL IP" write reaches).
    virtual int entryCount() const = 0;

    // Send rule: the selected controller must be connected; otherwise
    // "Ethernet is disconnected !" and the disconnected state. Pages with an
    // extra step before the disconnected state pass it as `beforeReset`.
    virtual bool guard(const std::function<void()> &beforeReset = {}) = 0;
    // A command that awaits nothing, to the selected controller or with
    // `allIp` to every listed one; listed controllers it could not reach are
    // named in one box. Call after guard().
    virtual void send(const Sequence &command, bool allIp = false) = 0;
    void send(const QByteArray &line, bool allIp = false) { send(seq::command(line), allIp); }

    // Runs `plan` on the selected controller as the window's sequence: the
    // window's input is held meanwhile, the frames lock once it takes a
    // while, its progress shows, and a missing reply or a lost connection is
    // told to the operator once. `then` runs when it has ended, whatever
    // the outcome, unless the window went away. False (nothing run) while
    // another sequence of the window is under way.
    using Then = std::function<void(const JobResult &result)>;
    virtual bool run(Plan plan, Then then = {}) = 0;
    virtual bool busy() const = 0;
    // The listed controllers that a fan-out line of the sequence under way
    // could not reach, as " Not sent to ... (not connected) !" for a page's
    // closing message (empty when none). Taken, the window does not repeat it.
    virtual QString takeNotSent() = 0;

    // A value read back that its control cannot show (`what` names control
    // and value): the control keeps its value and the operator is told once,
    // when the sequence ends.
    virtual void reportOutOfRange(const QString &what) = 0;

    // Clears the unit number box (`cbo_model`), as some send-rule failures do
    // before the disconnected state: pass it to guard() as `beforeReset`.
    virtual void clearUnitSelection() = 0;

    virtual void reset_to_disconnected() = 0;
    virtual void setCaption(const QString &caption) = 0;
};

} // namespace tv
