// What a page of the wall tool's window may use from the window: the
// connection, the message seam, the send rule, the exchange for a sequence
// and the signals by which one family's replies reach other pages.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <span>

#include "connection.h"
#include "exchange.h"
#include "reply_families.h"

namespace tv {

class Messages;

// Pages never hold pointers to each other: what a reply means for another
// page travels here.
class PageEvents : public QObject {
    Q_OBJECT
signals:
    // "BYPA" of the system query: output 4 bypass on or off.
    void bypassReported(bool on);
    // "BEZE" of the system query: bezel correction on or off.
    void bezelReported(bool on);
};

class PageHost {
public:
    virtual ~PageHost() = default;

    virtual Connection &connection() = 0;
    virtual Messages &messages() = 0;
    virtual PageEvents &events() = 0;
    StepBytes &steps() { return connection().steps(); }

    // `is_connected`: from a successful Connect until the disconnected state.
    virtual bool isConnected() const = 0;
    // Entries in the device list (the sockets an "ALL IP" write reaches).
    virtual int entryCount() const = 0;

    // Send rule: the selected socket must be connected; otherwise
    // "Ethernet is disconnected !" and the disconnected state. Pages with an
    // extra step before the disconnected state pass it as `beforeReset`.
    virtual bool guard(const std::function<void()> &beforeReset = {}) = 0;
    // Writes a command line to the selected device, or with `allIp` to every
    // listed one, for commands that await nothing. Call after guard().
    virtual void send(const QByteArray &line, bool allIp = false) = 0;
    // The exchange for one sequence; check isOpen(): it is not while another
    // sequence runs. A missing reply or a lost connection is told to the
    // operator once, by the window.
    virtual std::unique_ptr<Exchange> exchange() = 0;
    // Runs, within `x`, the read of `family` by whichever part of the window
    // reads it (as Refresh does); true when there is none. Lets one page
    // re-read what another shows without knowing it.
    virtual bool read(Family family, Exchange &x) = 0;

    // ProgressBar1 for the sequence under way, at `value` (0 to 100); it
    // shows once the sequence has locked the frames and hides at its end.
    virtual void setProgress(int value) = 0;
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

// A part of the window that reads something back during Refresh. Refresh
// asks for the families in its own fixed order; a part joins it by naming
// the family it reads.
class RefreshReader {
public:
    virtual ~RefreshReader() = default;
    virtual std::span<const Family> refreshReads() const { return {}; }
    // Reads `family` within the Refresh's exchange; false when it gave up.
    virtual bool refreshRead(Family family, Exchange &x)
    {
        Q_UNUSED(family);
        Q_UNUSED(x);
        return true;
    }
};

} // namespace tv
