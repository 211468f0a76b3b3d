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
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietGapMs);
    connect(&m_quiet, &QTimer::timeout, this, &Connection::flushRest);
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
    m_lineEnded[index] = false;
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
    QTcpSocket *s = m_sockets[index];
    // Only the selected device's text is a reply. Anything else is dropped
    // now: left unread it would be taken for a reply once that device is
    // selected.
    if (index != m_selected) {
        s->readAll();
        return;
    }
    char chunk[kMaxReplyBytes];
    qint64 budget = kReadBudgetBytes;
    while (budget > 0 && index == m_selected && s->bytesAvailable() > 0) {
        const qint64 n = s->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        budget -= n;
        feed(index, std::string_view(chunk, std::size_t(n)));
    }
    if (s->bytesAvailable() > 0 && !m_readQueued[index]) {
        // More is there: read it on the next turn, after other events.
        m_readQueued[index] = true;
        QMetaObject::invokeMethod(
            this, [this, index] { wsk_client_DataArrival(index); }, Qt::QueuedConnection);
    }
    if (!m_splitter.hasRest() || m_lineEnded[index])
        m_quiet.stop();
    else
        m_quiet.start();
}

void Connection::feed(int index, std::string_view bytes)
{
    for (const std::string &line : m_splitter.feed(bytes)) {
        m_lineEnded[index] = true;
        deliver(line);
    }
    // Capped while feeding, so no piece outgrows the cap by more than a chunk.
    if (m_splitter.restSize() > std::size_t(kMaxReplyBytes))
        flushRest();
}

void Connection::deliver(std::string_view text)
{
    const std::size_t start = control::replyStart(text);
    if (start == std::string_view::npos) {
        emit noiseReceived(QByteArray(text.data(), qsizetype(text.size())));
        return;
    }
    if (start > 0)
        emit noiseReceived(QByteArray(text.data(), qsizetype(start)));
    const std::string_view reply = text.substr(start);
    dispatch(QByteArray(reply.data(), qsizetype(reply.size())));
}

void Connection::flushRest()
{
    m_quiet.stop();
    if (m_splitter.hasRest())
        deliver(m_splitter.takeRest());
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
