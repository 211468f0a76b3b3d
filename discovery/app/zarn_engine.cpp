#include "zarn_engine.h"

#include <QStringList>
#include <QVariant>

#include <cerrno>
#include <cstring>

namespace zarn {

QList<Adapter> systemAdapters()
{
    QList<Adapter> out;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = i.flags();
        Adapter a;
        a.name = i.name();
        a.interface = i;
        a.loopback = flags & QNetworkInterface::IsLoopBack;
        a.up = flags & QNetworkInterface::IsUp;
        a.running = flags & QNetworkInterface::IsRunning;
        a.canBroadcast = flags & QNetworkInterface::CanBroadcast;
        a.canMulticast = flags & QNetworkInterface::CanMulticast;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            a.addresses.append(e.ip());
            // The first is the primary address, the one Qt joins the group with.
            if (a.address.isNull())
                a.address = e.ip();
        }
        out.append(a);
    }
    return out;
}

DiscoveryEngine::DiscoveryEngine(EngineConfig config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
{
    connect(&m_receiver, &QUdpSocket::readyRead, this, &DiscoveryEngine::IdUDPServer1UDPRead);
}

namespace {

QString osReason(int osError)
{
    return QString::fromLocal8Bit(std::strerror(osError));
}

} // namespace

void DiscoveryEngine::setSocketError(const QUdpSocket &socket, int osError)
{
    // Qt reports most send failures as one generic error; the system's own
    // code and reason tell the operator what is wrong.
    if (osError != 0)
        m_error = QStringLiteral("Socket Error # %1\n%2").arg(osError).arg(osReason(osError));
    else
        m_error = QStringLiteral("Socket Error # %1\n%2").arg(int(socket.error())).arg(socket.errorString());
}

QList<Adapter> DiscoveryEngine::chosenAdapters() const
{
    const QList<Adapter> all = m_config.adapters ? m_config.adapters() : QList<Adapter> {};
    QList<Adapter> out;
    const QString &only = m_config.onlyAdapter;
    for (const Adapter &a : all) {
        // No controller sits behind loopback; naming it would only be noise.
        if (a.loopback)
            continue;
        if (only.isEmpty()) {
            // Down ones too: the operator reads under the grid that they were skipped.
            out.append(a);
            continue;
        }
        const QHostAddress asAddress(only);
        if (a.name == only || (!asAddress.isNull() && a.addresses.contains(asAddress))) {
            Adapter chosen = a;
            if (!asAddress.isNull())
                chosen.address = asAddress;
            out.append(chosen);
            break;
        }
    }
    return out;
}

bool DiscoveryEngine::open()
{
    if (!m_config.onlyAdapter.isEmpty() && chosenAdapters().isEmpty()) {
        m_error = QStringLiteral("No network adapter is named or has the address %1").arg(m_config.onlyAdapter);
        return false;
    }
    if (!m_receiver.bind(m_config.replyBind, m_config.replyPort, QAbstractSocket::DontShareAddress)) {
        if (m_receiver.error() == QAbstractSocket::AddressInUseError)
            m_error = QStringLiteral("Could not bind socket. Address and port are already in use.");
        else
            m_error = QStringLiteral("Could not bind socket. %1").arg(m_receiver.errorString());
        return false;
    }
    m_receiver.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, m_config.receiveBufferBytes);
    return true;
}

int DiscoveryEngine::receiveBufferSize() const
{
    return const_cast<QUdpSocket &>(m_receiver).socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
}

int DiscoveryEngine::multicastTtl() const
{
    if (m_senders.empty())
        return -1;
    return m_senders.front().socket->socketOption(QAbstractSocket::MulticastTtlOption).toInt();
}

bool DiscoveryEngine::sendFrom(QUdpSocket &socket, const discovery::Bytes &frame, const QHostAddress &to, quint16 port)
{
    errno = 0;
    const auto sent
        = socket.writeDatagram(reinterpret_cast<const char *>(frame.data()), qint64(frame.size()), to, port);
    const int osError = errno;
    if (sent != qint64(frame.size())) {
        setSocketError(socket, osError);
        return false;
    }
    return true;
}

bool DiscoveryEngine::join(const Adapter &adapter, QString *reason)
{
    if (m_config.replyGroup.isNull())
        return true;
    const int key = adapter.interface.isValid() ? adapter.interface.index() : 0;
    if (m_joined.contains(key))
        return true;
    // Qt names most refusals "Unknown error"; the system's code says why.
    errno = 0;
    const bool joined = adapter.interface.isValid()
        ? m_receiver.joinMulticastGroup(m_config.replyGroup, adapter.interface)
        : m_receiver.joinMulticastGroup(m_config.replyGroup);
    const int osError = errno;
    // Joined already (another adapter's address on the same interface): as good.
    if (!joined && osError != EADDRINUSE) {
        setSocketError(m_receiver, osError);
        *reason = QStringLiteral("cannot join %1: %2")
                      .arg(m_config.replyGroup.toString(), osError ? osReason(osError) : m_receiver.errorString());
        return false;
    }
    m_joined.append(key);
    return true;
}

void DiscoveryEngine::prepareAdapters()
{
    m_senders.clear();
    m_skipped.clear();
    m_prepared = true;
    for (const Adapter &a : chosenAdapters()) {
        QString reason;
        if (!a.up)
            reason = QStringLiteral("down");
        else if (!a.running)
            reason = QStringLiteral("no carrier");
        else if (a.address.isNull())
            reason = QStringLiteral("no address");
        else if (!a.canBroadcast && !a.canMulticast)
            reason = QStringLiteral("no broadcast or multicast");
        if (!reason.isEmpty() || !join(a, &reason)) {
            m_skipped.append({ a.name, reason });
            continue;
        }
        // Bound to the adapter's address, the socket sends 255.255.255.255
        // and the group out of that adapter: for a source address of its
        // own, Linux takes the adapter holding it as the outgoing interface
        // (checked in scripts/netns with two networks and no default route).
        // Elsewhere the outgoing interface of the multicast copy is set
        // below. SO_BINDTODEVICE would need privileges.
        auto socket = std::make_unique<QUdpSocket>();
        if (!socket->bind(a.address, 0)) {
            setSocketError(*socket);
            m_skipped.append({ a.name, socket->errorString() });
            continue;
        }
        // Options only stick once the socket exists.
        socket->setSocketOption(QAbstractSocket::MulticastTtlOption, m_config.multicastTtl);
        if (a.interface.isValid())
            socket->setMulticastInterface(a.interface);
        m_senders.push_back({ a, std::move(socket) });
    }
}

bool DiscoveryEngine::sendSearch(Sender &sender, const discovery::Bytes &request, QString *reason)
{
    const Adapter &a = sender.adapter;
    QUdpSocket &socket = *sender.socket;
    // Qt keeps SO_BROADCAST on for UDP sockets, so the broadcast copy needs
    // no toggling. The limited broadcast leaves by the adapter of the
    // socket's address, so it already reaches every controller on that
    // network; a directed copy besides would only make each answer again.
    bool ok = true;
    if (a.canBroadcast)
        ok = sendFrom(socket, request, m_config.broadcastTarget, m_config.broadcastPort);
    if (ok && a.canMulticast)
        ok = sendFrom(socket, request, m_config.multicastTarget, m_config.multicastPort);
    if (!ok)
        *reason = m_error.section(QLatin1Char('\n'), 1);
    return ok;
}

QString DiscoveryEngine::noAdapterError() const
{
    QStringList skipped;
    for (const SkippedAdapter &s : m_skipped)
        skipped << QStringLiteral("%1 (%2)").arg(s.name, s.reason);
    QString text = QStringLiteral("No network adapter could send");
    if (!skipped.isEmpty())
        text += QStringLiteral(": ") + skipped.join(QStringLiteral(", "));
    return QStringLiteral("Socket Error # %1\n%2").arg(ENETUNREACH).arg(text);
}

bool DiscoveryEngine::search()
{
    m_deviceCount = 0;
    m_selectedRow = 0;
    m_dropped = 0;
    m_error.clear();
    prepareAdapters();
    m_searched.clear();
    const discovery::Bytes request = discovery::searchRequest();
    QString lastError = m_error; // a failed join's
    for (Sender &sender : m_senders) {
        QString reason;
        if (sendSearch(sender, request, &reason)) {
            m_searched.append(sender.adapter);
        } else {
            m_skipped.append({ sender.adapter.name, reason });
            lastError = m_error;
        }
    }
    if (!m_searched.isEmpty())
        return true;
    m_error = lastError.isEmpty() ? noAdapterError() : lastError;
    return false;
}

bool DiscoveryEngine::sendRequest(const discovery::Bytes &frame)
{
    if (!m_prepared)
        prepareAdapters();
    // The device may sit on any adapter; its MAC picks it out.
    bool sent = false;
    QString lastError;
    for (Sender &sender : m_senders) {
        if (!sender.adapter.canMulticast)
            continue;
        if (sendFrom(*sender.socket, frame, m_config.multicastTarget, m_config.multicastPort))
            sent = true;
        else
            lastError = m_error;
    }
    if (sent)
        return true;
    m_error = lastError.isEmpty() ? noAdapterError() : lastError;
    return false;
}

void DiscoveryEngine::IdUDPServer1UDPRead()
{
    // Qt signals readyRead once for everything queued: read until empty,
    // or until a round's worth, after which the socket signals again.
    std::array<std::uint8_t, kWorkBufferBytes> buffer;
    for (int round = 0; round < kReadsPerRound && m_receiver.hasPendingDatagrams(); ++round) {
        // A longer datagram is cut at the buffer; the rest is discarded by the socket.
        const qint64 n = m_receiver.readDatagram(reinterpret_cast<char *>(buffer.data()), qint64(buffer.size()));
        if (n < 0)
            break;
        handleDatagram({ buffer.data(), std::size_t(n) });
    }
}

void DiscoveryEngine::handleDatagram(std::span<const std::uint8_t> datagram)
{
    if (datagram.empty())
        return;
    DeviceRecord record;
    if (discovery::decodeReply(datagram, devices(), record) != discovery::DecodeResult::Valid)
        return;
    if (m_deviceCount >= kTableSize) {
        ++m_dropped;
        return;
    }
    const int index = m_deviceCount;
    m_table[std::size_t(index)] = std::move(record);
    m_deviceCount = index + 1;
    // A row of an earlier search, selected after this search began, now
    // holds another device: Save or Reboot must not reach that one.
    if (m_selectedRow == index + 1)
        m_selectedRow = 0;
    emit deviceAdded(index);
}

} // namespace zarn
