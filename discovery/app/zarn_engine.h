// The running core of ZARN: the three discovery sockets, the search and the
// device table. No widgets: the windows listen to deviceAdded().
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>

#include <array>
#include <span>

#include "discovery_protocol.h"

namespace zarn {

using discovery::DeviceRecord;

// Where the engine sends and listens. The defaults are the protocol's; tests
// put everything on loopback.
struct EngineConfig {
    QHostAddress broadcastTarget{QString::fromLatin1(discovery::kBroadcastAddress)};
    quint16 broadcastPort = discovery::kRequestPort;
    QHostAddress multicastTarget{QString::fromLatin1(discovery::kGroupAddress)};
    quint16 multicastPort = discovery::kRequestPort;
    QHostAddress replyBind = QHostAddress(QHostAddress::AnyIPv4);
    quint16 replyPort = discovery::kReplyPort;   // 0: system-chosen
    QHostAddress replyGroup{QString::fromLatin1(discovery::kGroupAddress)};   // null: join nothing
    int multicastTtl = 1;
    // Room for a whole wall of replies arriving at once.
    int receiveBufferBytes = 2 * 1024 * 1024;
};

class DiscoveryEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int kTableSize = 255;
    // Larger datagrams are cut here: a valid reply needs at most 259 bytes.
    static constexpr int kWorkBufferBytes = 1024;
    // Datagrams read per readyRead: more than a whole table answering both
    // copies of a search, few enough that a flood cannot hold the event
    // loop (and the finish timer) forever. Qt signals again for the rest.
    static constexpr int kReadsPerRound = 1024;

    explicit DiscoveryEngine(EngineConfig config = {}, QObject *parent = nullptr);

    // Binds the reply receiver (never shared: a second instance must fail)
    // and joins the group. False: errorString() holds the operator's text.
    bool open();
    // One search: resets deviceCount and selectedRow, sends the request as
    // the broadcast copy, then as the multicast copy. False: errorString()
    // holds "Socket Error # n" and the reason; the multicast copy was not sent.
    bool search();
    // A network-settings or reboot request through the multicast sender.
    bool sendRequest(const discovery::Bytes &frame);

    QString errorString() const { return m_error; }
    quint16 replyPort() const { return m_receiver.localPort(); }
    int receiveBufferSize() const;
    int multicastTtl() const;

    int deviceCount() const { return m_deviceCount; }
    // 0 after a search, and once a reply replaces the entry it names.
    int selectedRow() const { return m_selectedRow; }
    void setSelectedRow(int row) { m_selectedRow = row; }
    // Valid replies that found the table full in this search.
    int droppedReplies() const { return m_dropped; }

    const DeviceRecord &entry(int index) const { return m_table.at(std::size_t(index)); }
    DeviceRecord &entry(int index) { return m_table.at(std::size_t(index)); }
    std::span<const DeviceRecord> devices() const { return {m_table.data(), std::size_t(m_deviceCount)}; }

signals:
    // Entry `index` was just filled by a valid reply (deviceCount is index + 1).
    void deviceAdded(int index);

private:
    void IdUDPServer1UDPRead();
    void handleDatagram(std::span<const std::uint8_t> datagram);
    bool sendFrom(QUdpSocket &socket, const discovery::Bytes &frame, const QHostAddress &to, quint16 port);
    bool openMulticastSender();
    void setSocketError(const QUdpSocket &socket, int osError = 0);

    EngineConfig m_config;
    QUdpSocket m_broadcastSender;   // IdUDPClient1
    QUdpSocket m_multicastSender;   // IdIPMCastServer1, opened on first send
    QUdpSocket m_receiver;          // IdIPMCastClient1
    std::array<DeviceRecord, kTableSize> m_table{};   // DeviceTable
    int m_deviceCount = 0;
    int m_selectedRow = 0;
    int m_dropped = 0;
    QString m_error;
};

} // namespace zarn
