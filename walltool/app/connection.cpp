#include "connection.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <stdexcept>

#include "exchange.h"

namespace tv {

Connection::Connection(quint16 port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
    for (int i = 0; i < kSockets; ++i) {
        auto *s = new QTcpSocket(this);
        // A device that floods is held back by TCP, not by our memory.
        s->setReadBufferSize(64 * 1024);
        m_sockets[i] = s;
        m_framers[i] = new ReplyFramer(this);
        connect(m_framers[i], &ReplyFramer::framed, this, [this, i](const QByteArray &text) { deliver(i, text); });
        connect(s, &QTcpSocket::readyRead, this, [this, i] { wsk_client_DataArrival(i); });
        // One short command at a time, each awaited: no reason to batch.
        connect(s, &QAbstractSocket::connected, s, [s] { s->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
        connect(s, &QAbstractSocket::stateChanged, this, [this, i] {
            if (m_active)
                m_active->socketStateChanged(i);
            if (i == m_selected)
                emit selectedStateChanged();
        });
    }
}

Connection::~Connection()
{
    // A handler waiting on a sequence must learn that we are gone.
    if (m_active)
        m_active->connectionGone();
}

QTcpSocket *Connection::wsk_client(int index) const
{
    return index >= 0 && index < kSockets ? m_sockets[index] : nullptr;
}

int Connection::entryCount() const
{
    return std::min(int(m_ipList.size()), int(kSockets));
}

void Connection::setSelected(int index)
{
    if (index == m_selected)
        return;
    // Half a reply from the previous device must not prefix the next one's.
    if (m_selected >= 0 && m_selected < kSockets)
        m_framers[std::size_t(m_selected)]->dropPiece();
    m_selected = index;
}

void Connection::setQuietGapMs(int ms)
{
    for (ReplyFramer *f : m_framers)
        f->setQuietGapMs(ms);
}

void Connection::setAwaitedReplyBytes(std::size_t bytes)
{
    for (ReplyFramer *f : m_framers)
        f->setAwaitedBytes(bytes);
}

void Connection::replyBoundEnded()
{
    if (m_selected >= 0 && m_selected < kSockets && !m_shutDown)
        m_framers[std::size_t(m_selected)]->replyBoundEnded();
}

void Connection::shutDown()
{
    // First, so that nothing read or written from here on: what a device
    // still sends cannot keep the program from ending.
    m_shutDown = true;
    for (int i = 0; i < kSockets; ++i)
        closeSocket(i);
    // A sequence waiting on a reply or a connect ends now, as on a lost
    // connection (a socket that was not connected told it nothing).
    if (m_active)
        m_active->socketStateChanged(m_selected);
}

void Connection::resume()
{
    m_shutDown = false;
}

void Connection::connectSocket(int index)
{
    QTcpSocket *s = wsk_client(index);
    if (!s || m_shutDown)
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
    m_framers[std::size_t(index)]->reset();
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
    if (m_shutDown || !isConnected(index))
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

void Connection::registerParser(Family family, Parser parser)
{
    Parser &slot = m_parsers[std::size_t(family)];
    if (slot)
        throw std::logic_error(std::string("reply family registered twice: ") + std::string(info(family).name));
    slot = std::move(parser);
}

QList<Family> Connection::registeredFamilies() const
{
    QList<Family> out;
    for (const FamilyInfo &i : kReception)
        if (m_parsers[std::size_t(i.family)])
            out << i.family;
    return out;
}

void Connection::wsk_client_DataArrival(int index)
{
    m_readQueued[index] = false;
    if (m_shutDown)
        return;
    QTcpSocket *s = m_sockets[index];
    // Only the selected device's text is a reply. Anything else is dropped
    // now: left unread it would be taken for a reply once that device is
    // selected.
    if (index != m_selected) {
        s->readAll();
        return;
    }
    ReplyFramer &framer = *m_framers[std::size_t(index)];
    char chunk[kMaxReplyBytes];
    qint64 budget = kReadBudgetBytes;
    while (budget > 0 && index == m_selected && s->bytesAvailable() > 0) {
        const qint64 n = s->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        budget -= n;
        framer.feed(std::string_view(chunk, std::size_t(n)));
    }
    if (s->bytesAvailable() > 0 && !m_readQueued[index]) {
        // More is there: read it on the next turn, after other events.
        m_readQueued[index] = true;
        QMetaObject::invokeMethod(
            this, [this, index] { wsk_client_DataArrival(index); }, Qt::QueuedConnection);
    }
}

void Connection::deliver(int index, const QByteArray &text)
{
    // A gap or bound that ends after the device was deselected hands on nothing.
    if (index != m_selected || m_shutDown)
        return;
    const std::size_t start = control::replyStart(std::string_view(text.constData(), std::size_t(text.size())));
    if (start == std::string_view::npos) {
        emit noiseReceived(text);
        return;
    }
    if (start > 0)
        emit noiseReceived(text.left(qsizetype(start)));
    dispatch(start > 0 ? text.mid(qsizetype(start)) : text);
}

void Connection::dispatch(const QByteArray &reply)
{
    const std::string_view text(reply.constData(), std::size_t(reply.size()));
    int ended = -1; // a first-match position that a parser has taken
    for (const FamilyInfo &i : kReception) {
        const Parser &p = m_parsers[std::size_t(i.family)];
        if (!p || i.position == ended)
            continue;
        if (p(text) && i.firstMatchEnds)
            ended = i.position;
    }
    // The next command goes out first; showing the reply can wait for it.
    if (m_active)
        m_active->replyDispatched();
    emit replyReceived(reply);
    emit dispatched();
}

} // namespace tv
