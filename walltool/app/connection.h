// The wall tool's TCP side: one client socket per listed device, the send
// rule's primitives, the "ALL IP" fan-out, reply framing and the dispatch of
// each reply to the pages' parsers in their fixed order. No widgets.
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

class QTcpSocket;

class QEventLoop;

namespace tv {

class Connection : public QObject {
    Q_OBJECT
public:
    static constexpr int kSockets = 10;
    // A reply without CR LF is handed on after this much quiet.
    static constexpr int kQuietGapMs = 50;
    // Text without CR LF is handed on once it outgrows this (the longest
    // reply is 12 units): a device that streams without end cannot pile it up.
    static constexpr int kMaxReplyBytes = 1024;

    explicit Connection(quint16 port = control::kPort, QObject *parent = nullptr);
    ~Connection() override;

    quint16 port() const { return m_port; }
    QTcpSocket *wsk_client(int index) const;

    // Dotted addresses of the listed devices; index = list entry.
    const QStringList &ip_list() const { return m_ipList; }
    void setIpList(const QStringList &list) { m_ipList = list; }

    // The selected list entry (-1 = none): the only socket whose replies count.
    int selected() const { return m_selected; }
    void setSelected(int index);

    // Closes socket `index` and starts connecting it to ip_list(index).
    void connectSocket(int index);
    void closeSocket(int index);
    void closeSockets(int count);

    bool isConnected(int index) const;
    bool selectedConnected() const { return isConnected(m_selected); }

    // Writes one command line; false when that socket is not connected.
    bool write(int index, const QByteArray &line);
    // "ALL IP": sockets 0..count-1 in order, back to back; a socket that is
    // not connected is skipped. Returns how many got the line.
    int writeAll(const QByteArray &line, int count);

    // Waits (events keep flowing) until socket `index` is connected, fails,
    // or `ms` passes.
    bool waitConnected(int index, int ms);

    enum class WaitResult { Done, TimedOut, Lost };
    // Waits until `done` holds after a reply, the selected socket drops, or
    // `ms` passes. An idle wait sleeps in the event loop.
    WaitResult waitUntil(const std::function<bool()> &done, int ms);
    bool waiting() const { return m_waitDepth > 0; }

    // A parser returns true when it took the reply. Slots run in ascending
    // order and every slot sees every reply; within one slot the first
    // parser that takes the reply ends that slot.
    using Parser = std::function<bool(std::string_view reply)>;
    void addParser(int slot, int rank, Parser parser);

    // Runs the dispatch for one reply, as if it had arrived.
    void dispatch(const QByteArray &reply);

signals:
    // One reply (CR LF kept), before the parsers see it.
    void replyReceived(const QByteArray &reply);
    // After all parsers have seen a reply.
    void dispatched();
    void selectedStateChanged();

private:
    void wsk_client_DataArrival(int index);
    void flushRest();

    struct Entry {
        int slot;
        int rank;
        Parser parser;
    };

    quint16 m_port;
    std::array<QTcpSocket *, kSockets> m_sockets {};
    // Runs `loop` until it quits or `ms` pass; false when this object was
    // deleted meanwhile.
    bool runBounded(QEventLoop &loop, int ms);

    QStringList m_ipList;
    int m_selected = -1;
    control::ReplySplitter m_splitter;
    QTimer m_quiet;
    QList<Entry> m_parsers;
    int m_waitDepth = 0;
};

} // namespace tv
