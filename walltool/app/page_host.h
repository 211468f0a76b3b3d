// What a page of the wall tool's window may use from the window: the
// connection, the message seam, the send rule and the bounded reply wait.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tv {

class Connection;
class Messages;

class PageHost {
public:
    virtual ~PageHost() = default;

    virtual Connection &connection() = 0;
    virtual Messages &messages() = 0;

    // `is_connected`: from a successful Connect until the disconnected state.
    virtual bool isConnected() const = 0;
    // Entries in the device list (the sockets an "ALL IP" write reaches).
    virtual int entryCount() const = 0;

    // Send rule: the selected socket must be connected; otherwise
    // "Ethernet is disconnected !" and the disconnected state. Pages with an
    // extra step before the disconnected state pass it as `beforeReset`.
    virtual bool guard(const std::function<void()> &beforeReset = {}) = 0;
    // Writes a command line to the selected device, or with `allIp` to every
    // listed one. Call after guard().
    virtual void send(const QByteArray &line, bool allIp = false) = 0;
    // Waits until `step` reaches `value`. On a missing reply or a lost
    // connection the operator is told once and false comes back; the caller
    // then sets its step byte to 0 and unwinds.
    virtual bool waitStep(const quint8 &step, quint8 value, const QString &awaited) = 0;

    // The system query's step byte: the wall pages re-read bypass and bezel
    // through it (steps 3 to 5), and their switches send nothing while it
    // is not 0.
    virtual quint8 &step_status() = 0;

    virtual void reset_to_disconnected() = 0;
    virtual void setCaption(const QString &caption) = 0;
};

} // namespace tv
