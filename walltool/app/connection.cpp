#include "connection.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>

namespace tv {

Connection::Connection(quint16 port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
    for (int i = 0; i < kSockets; ++i) {
        auto *s = new QTcpSocket(this);
        m_sockets[i] = s;
        connect(s, &QTcpSocket::readyRead, this, [this, i] { wsk_client_DataArrival(i); });
        connect(s, &QAbstractSocket::stateChanged, this, [this, i] {
            if (i == m_selected)
                emit selectedStateChanged();
        });
    }
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietGapMs);
    connect(&m_quiet, &QTimer::timeout, this, &Connection::flushRest);
}

Connection::~Connection() = default;

QTcpSocket *Connection::wsk_client(int index) const
{
    return index >= 0 && index < kSockets ? m_sockets[index] : nullptr;
}

void Connection::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    // Half a reply from the previous device must not prefix the next one's.
    m_splitter.clear();
    m_quiet.stop();
}

void Connection::connectSocket(int index)
{
    QTcpSocket *s = wsk_client(index);
    if (!s)
        return;
    closeSocket(index);
    const QHostAddress host(index < m_ipList.size() ? m_ipList.at(index) : QString());
    // 0.0.0.0 (a short "IP.txt" line) would reach this very machine, and
    // broadcast or multicast is no device: the connect wait reports them.
    if (host.protocol() != QAbstractSocket::IPv4Protocol || host == QHostAddress(QHostAddress::AnyIPv4)
        || host.isBroadcast() || host.isMulticast())
        return;
    s->connectToHost(host, m_port);
}

void Connection::closeSocket(int index)
{
    QTcpSocket *s = wsk_client(index);
    if (!s)
        return;
    s->abort();
    if (index == m_selected) {
        m_splitter.clear();
        m_quiet.stop();
    }
}

void Connection::closeSockets(int count)
{
    for (int i = 0; i < std::min(count, int(kSockets)); ++i)
        closeSocket(i);
}

bool Connection::isConnected(int index) const
{
    const QTcpSocket *s = wsk_client(index);
    return s && s->state() == QAbstractSocket::ConnectedState;
}

bool Connection::write(int index, const QByteArray &line)
{
    if (!isConnected(index))
        return false;
    QTcpSocket *s = m_sockets[index];
    s->write(line);
    // Hand it to the system now: a disconnect right after must not drop it.
    s->flush();
    return true;
}

int Connection::writeAll(const QByteArray &line, int count)
{
    int sent = 0;
    for (int i = 0; i < std::min(count, int(kSockets)); ++i)
        sent += write(i, line) ? 1 : 0;
    return sent;
}

bool Connection::runBounded(QEventLoop &loop, int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    // The window may go away while we wait; then touch nothing of it.
    QPointer<Connection> self(this);
    ++m_waitDepth;
    loop.exec();
    if (!self)
        return false;
    --m_waitDepth;
    return true;
}

bool Connection::waitConnected(int index, int ms)
{
    QTcpSocket *s = wsk_client(index);
    if (!s)
        return false;
    if (s->state() == QAbstractSocket::ConnectedState)
        return true;
    if (s->state() == QAbstractSocket::UnconnectedState)
        return false;
    QEventLoop loop;
    connect(s, &QAbstractSocket::stateChanged, &loop, [&loop](QAbstractSocket::SocketState st) {
        if (st == QAbstractSocket::ConnectedState || st == QAbstractSocket::UnconnectedState)
            loop.quit();
    });
    if (!runBounded(loop, ms))
        return false;
    return s->state() == QAbstractSocket::ConnectedState;
}

Connection::WaitResult Connection::waitUntil(const std::function<bool()> &done, int ms)
{
    if (done())
        return WaitResult::Done;
    if (!selectedConnected())
        return WaitResult::Lost;
    QEventLoop loop;
    connect(this, &Connection::dispatched, &loop, [&] {
        if (done())
            loop.quit();
    });
    connect(this, &Connection::selectedStateChanged, &loop, [&] {
        if (!selectedConnected())
            loop.quit();
    });
    if (!runBounded(loop, ms))
        return WaitResult::Lost;
    if (done())
        return WaitResult::Done;
    return selectedConnected() ? WaitResult::TimedOut : WaitResult::Lost;
}

void Connection::addParser(int slot, int rank, Parser parser)
{
    const Entry e { slot, rank, std::move(parser) };
    auto at = std::upper_bound(m_parsers.begin(), m_parsers.end(), e,
        [](const Entry &a, const Entry &b) { return a.slot != b.slot ? a.slot < b.slot : a.rank < b.rank; });
    m_parsers.insert(at, e);
}

void Connection::wsk_client_DataArrival(int index)
{
    QTcpSocket *s = m_sockets[index];
    const QByteArray bytes = s->readAll();
    // Only the selected device's text is a reply. Anything else is dropped
    // now: left unread it would be taken for a reply once that device is
    // selected.
    if (index != m_selected || bytes.isEmpty())
        return;
    const auto replies = m_splitter.feed(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    for (const std::string &r : replies)
        dispatch(QByteArray(r.data(), qsizetype(r.size())));
    if (m_splitter.restSize() > std::size_t(kMaxReplyBytes)) {
        m_quiet.stop();
        flushRest();
    } else if (m_splitter.hasRest()) {
        m_quiet.start();
    } else {
        m_quiet.stop();
    }
}

void Connection::flushRest()
{
    if (m_splitter.hasRest()) {
        const std::string r = m_splitter.takeRest();
        dispatch(QByteArray(r.data(), qsizetype(r.size())));
    }
}

void Connection::dispatch(const QByteArray &reply)
{
    emit replyReceived(reply);
    const std::string_view text(reply.constData(), std::size_t(reply.size()));
    // Copy: a parser may register another (later pages) without upsetting us.
    const QList<Entry> parsers = m_parsers;
    int takenSlot = -1;
    for (const Entry &e : parsers) {
        if (e.slot == takenSlot)
            continue;
        if (e.parser && e.parser(text))
            takenSlot = e.slot;
    }
    emit dispatched();
}

} // namespace tv
