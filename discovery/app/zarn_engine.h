// The running core of ZARN: the three discovery sockets, the search and the
// device table. No widgets: the windows listen to deviceAdded().
#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QString>
#include <QUdpSocket>

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "discovery_protocol.h"

namespace zarn {

using discovery::DeviceRecord;

// One network adapter as the search sees it.
struct Adapter {
    QString name; // "eth0"
    QHostAddress address; // its first IPv4 address; null: none yet
    QList<QHostAddress> addresses; // every IPv4 address, for the adapter option
    QNetworkInterface interface; // invalid for adapters made up by tests
    bool loopback = false; // never searched, never named
    bool up = false;
    bool running = false; // carrier
    bool canBroadcast = false;
    bool canMulticast = false;
};
using AdapterLister = std::function<QList<Adapter>()>;

// Every adapter of this machine, with IPv4 in mind.
QList<Adapter> systemAdapters();

struct SkippedAdapter {
    QString name;
    QString reason; // "down", "no carrier", "no address", the system's reason
};

// Where the engine sends and listens. The defaults are the protocol's; tests
// put everything on loopback.
struct EngineConfig {
    QHostAddress broadcastTarget { QString::fromLatin1(discovery::kBroadcastAddress) };
    quint16 broadcastPort = discovery::kRequestPort;
    QHostAddress multicastTarget { QString::fromLatin1(discovery::kGroupAddress) };
    quint16 multicastPort = discovery::kRequestPort;
    QHostAddress replyBind = QHostAddress(QHostAddress::AnyIPv4);
    quint16 replyPort = discovery::kReplyPort; // 0: system-chosen
    QHostAddress replyGroup { QString::fromLatin1(discovery::kGroupAddress) }; // null: join nothing
    int multicastTtl = 1;
    // The adapters a search goes out on: every one but loopback, each
    // with a broadcast copy and a multicast copy of its own.
    AdapterLister adapters = systemAdapters;
    // Name or IPv4 address: search on this adapter only. Empty: every adapter.
    QString onlyAdapter;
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

    // Binds the reply receiver (never shared: a second instance must fail);
    // refuses an adapter option that names no adapter. False: errorString()
    // holds the operator's text.
    bool open();
    // One search: resets deviceCount and selectedRow, then on every adapter
    // joins the group and sends the request twice from the adapter's own
    // address: to the limited broadcast, then to the group. An adapter that
    // cannot (down among them) is skipped (skippedAdapters()). False only
    // when no adapter sent both copies: errorString() holds
    // "Socket Error # n" and the reason.
    bool search();
    // A network-settings or reboot request, as a multicast copy on every
    // adapter of the last search. False when none could send it.
    bool sendRequest(const discovery::Bytes &frame);

    // The adapters of the last search, in the system's order: searched with
    // the address its copies came from, and skipped with the reason.
    const QList<Adapter> &searchedAdapters() const { return m_searched; }
    const QList<SkippedAdapter> &skippedAdapters() const { return m_skipped; }
    // The adapter option as given; empty without one.
    QString onlyAdapter() const { return m_config.onlyAdapter; }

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
    std::span<const DeviceRecord> devices() const { return { m_table.data(), std::size_t(m_deviceCount) }; }

signals:
    // Entry `index` was just filled by a valid reply (deviceCount is index + 1).
    void deviceAdded(int index);

private:
    void IdUDPServer1UDPRead();
    void handleDatagram(std::span<const std::uint8_t> datagram);
    // One adapter's sender, bound to its address.
    struct Sender {
        Adapter adapter;
        std::unique_ptr<QUdpSocket> socket;
    };
    bool sendFrom(QUdpSocket &socket, const discovery::Bytes &frame, const QHostAddress &to, quint16 port);
    void setSocketError(const QUdpSocket &socket, int osError = 0);
    QList<Adapter> chosenAdapters() const;
    // Lists the adapters again, joins the group and opens a sender on each
    // that can take part; the others go to m_skipped.
    void prepareAdapters();
    bool join(const Adapter &adapter, QString *reason);
    bool sendSearch(Sender &sender, const discovery::Bytes &request, QString *reason);
    QString noAdapterError() const;

    EngineConfig m_config;
    // IdUDPClient1 and IdIPMCastServer1, once per adapter.
    std::vector<Sender> m_senders;
    bool m_prepared = false;
    QList<Adapter> m_searched;
    QList<SkippedAdapter> m_skipped;
    QList<int> m_joined; // interface indexes; 0: the default interface
    QUdpSocket m_receiver; // IdIPMCastClient1
    std::array<DeviceRecord, kTableSize> m_table {}; // DeviceTable
    int m_deviceCount = 0;
    int m_selectedRow = 0;
    int m_dropped = 0;
    QString m_error;
};

} // namespace zarn
