#include "zarn_engine.h"

#include <QVariant>

#include <cerrno>
#include <cstring>

namespace zarn {

DiscoveryEngine::DiscoveryEngine(EngineConfig config, QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
{
    connect(&m_receiver, &QUdpSocket::readyRead, this, &DiscoveryEngine::IdUDPServer1UDPRead);
}

void DiscoveryEngine::setSocketError(const QUdpSocket &socket, int osError)
{
    // Qt reports most send failures as one generic error; the system's own
    // code and reason tell the operator what is wrong.
    if (osError != 0)
        m_error = QStringLiteral("Socket Error # %1\n%2").arg(osError).arg(QString::fromLocal8Bit(std::strerror(osError)));
    else
        m_error = QStringLiteral("Socket Error # %1\n%2").arg(int(socket.error())).arg(socket.errorString());
}

bool DiscoveryEngine::open()
{
    if (!m_receiver.bind(m_config.replyBind, m_config.replyPort, QAbstractSocket::DontShareAddress)) {
        if (m_receiver.error() == QAbstractSocket::AddressInUseError)
            m_error = QStringLiteral("Could not bind socket. Address and port are already in use.");
        else
            m_error = QStringLiteral("Could not bind socket. %1").arg(m_receiver.errorString());
        return false;
    }
    if (!m_config.replyGroup.isNull()) {
        // Qt names most refusals "Unknown error"; the system's code says why.
        errno = 0;
        const bool joined = m_receiver.joinMulticastGroup(m_config.replyGroup);
        const int osError = errno;
        if (!joined) {
            setSocketError(m_receiver, osError);
            m_receiver.close();
            return false;
        }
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
    return const_cast<QUdpSocket &>(m_multicastSender).socketOption(QAbstractSocket::MulticastTtlOption).toInt();
}

bool DiscoveryEngine::sendFrom(QUdpSocket &socket, const discovery::Bytes &frame, const QHostAddress &to,
                               quint16 port)
{
    errno = 0;
    const auto sent = socket.writeDatagram(reinterpret_cast<const char *>(frame.data()), qint64(frame.size()), to,
                                           port);
    const int osError = errno;
    if (sent != qint64(frame.size())) {
        setSocketError(socket, osError);
        return false;
    }
    return true;
}

bool DiscoveryEngine::openMulticastSender()
{
    if (m_multicastSender.state() == QAbstractSocket::BoundState)
        return true;
    if (!m_multicastSender.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        setSocketError(m_multicastSender);
        return false;
    }
    // Options only stick once the socket exists.
    m_multicastSender.setSocketOption(QAbstractSocket::MulticastTtlOption, m_config.multicastTtl);
    return true;
}

bool DiscoveryEngine::search()
{
    m_deviceCount = 0;
    m_selectedRow = 0;
    m_dropped = 0;
    const discovery::Bytes request = discovery::searchRequest();
    // Qt keeps SO_BROADCAST on for UDP sockets, so the broadcast copy needs no toggling.
    if (!sendFrom(m_broadcastSender, request, m_config.broadcastTarget, m_config.broadcastPort))
        return false;
    return sendRequest(request);
}

bool DiscoveryEngine::sendRequest(const discovery::Bytes &frame)
{
    return openMulticastSender() && sendFrom(m_multicastSender, frame, m_config.multicastTarget, m_config.multicastPort);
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
        handleDatagram({buffer.data(), std::size_t(n)});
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
