// The wall tool's TCP side: one client socket per listed device, the send
// rule's primitives, the "ALL IP" fan-out, reply framing, the reply-step
// bytes and the dispatch of each reply to the families' parsers in their
// fixed order. No widgets.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <string_view>

#include "control_protocol.h"
#include "reply_families.h"
#include "reply_framer.h"

class QTcpSocket;

namespace tv {

class Exchange;

class Connection : public QObject {
    Q_OBJECT
public:
    static constexpr int kSockets = 10;
    // Framing of each socket's text (see ReplyFramer).
    static constexpr int kQuietGapMs = ReplyFramer::kQuietGapMs;
    static constexpr int kMaxReplyBytes = int(ReplyFramer::kMaxPieceBytes);
    // Read from one socket per turn of the event loop, so that a flood
    // leaves room for the operator's input.
    static constexpr int kReadBudgetBytes = 16 * 1024;

    explicit Connection(quint16 port = control::kPort, QObject *parent = nullptr);
    ~Connection() override;

    quint16 port() const { return m_port; }
    QTcpSocket *wsk_client(int index) const;

    // Dotted addresses of the listed devices; index = list entry.
    const QStringList &ip_list() const { return m_ipList; }
    void setIpList(const QStringList &list) { m_ipList = list; }
    int entryCount() const;

    // The selected list entry (-1 = none): the only socket whose replies count.
    int selected() const { return m_selected; }
    void setSelected(int index);

    void setQuietGapMs(int ms);
    // Length of the reply the step under way awaits (see
    // ReplyFramer::setAwaitedBytes); set by the exchange.
    void setAwaitedReplyBytes(std::size_t bytes);
    // The wait for a reply ended unanswered: text held without a line end
    // gets its last chance (see ReplyFramer::replyBoundEnded).
    void replyBoundEnded();

    // The window is closing: every socket is aborted, nothing more is read,
    // written or connected, and a sequence under way ends at once.
    void shutDown();
    // After shutDown(): sockets may connect again (all are closed).
    void resume();

    // Closes socket `index` and starts connecting it to ip_list(index).
    void connectSocket(int index);
    void closeSocket(int index);
    void closeSockets(int count);

    bool isConnected(int index) const;
    bool selectedConnected() const { return isConnected(m_selected); }

    // Writes one command line; false when that socket is not connected.
    bool write(int index, const QByteArray &line);
    // "ALL IP": every listed socket in order, back to back; a socket that is
    // not connected is skipped. Returns how many got the line.
    int writeAll(const QByteArray &line) { return writeAll(line, entryCount()); }
    int writeAll(const QByteArray &line, int count);

    StepBytes &steps() { return m_steps; }
    const StepBytes &steps() const { return m_steps; }

    // A parser returns true when it took the reply. Each family has one
    // parser; its place in the order is the family's. Registering a family
    // twice throws std::logic_error.
    using Parser = std::function<bool(std::string_view reply)>;
    void registerParser(Family family, Parser parser);
    QList<Family> registeredFamilies() const;

    // The sequence under way, if any (see Exchange).
    bool busy() const { return m_active != nullptr; }

    // Runs the dispatch for one reply, as if it had arrived.
    void dispatch(const QByteArray &reply);

signals:
    // One reply (CR LF kept), once the parsers have seen it.
    void replyReceived(const QByteArray &reply);
    // Text of an arrival that is no reply (a greeting, stray text): shown only.
    void noiseReceived(const QByteArray &text);
    // After all parsers have seen a reply and it was shown.
    void dispatched();
    void selectedStateChanged();
    void sequenceStarted();
    void sequenceEnded();

private:
    friend class Exchange;

    void wsk_client_DataArrival(int index);
    void deliver(int index, const QByteArray &text);

    quint16 m_port;
    std::array<QTcpSocket *, kSockets> m_sockets {};
    std::array<ReplyFramer *, kSockets> m_framers {};
    std::array<bool, kSockets> m_readQueued {};
    QStringList m_ipList;
    int m_selected = -1;
    bool m_shutDown = false;
    std::array<Parser, kFamilyCount> m_parsers;
    StepBytes m_steps;
    Exchange *m_active = nullptr;
};

} // namespace tv
