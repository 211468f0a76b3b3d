// Shared by ZARN's socket and window tests: an engine and zarn-sim wired
// together on loopback, and raw datagram helpers.
#pragma once

#include <QHostAddress>
#include <QUdpSocket>

#include <memory>

#include "zarn_engine.h"
#include "zarn_sim.h"

namespace zarn_test {

inline QByteArray toQt(const discovery::Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// An adapter as the search sees it, on loopback: made up, so that tests
// never depend on (or send from) the machine's own adapters.
inline zarn::Adapter fakeAdapter(const QString &name, const QString &address)
{
    zarn::Adapter a;
    a.name = name;
    a.address = QHostAddress(address);
    if (!a.address.isNull())
        a.addresses = { a.address };
    a.up = a.running = a.canBroadcast = a.canMulticast = true;
    return a;
}

inline QList<zarn::Adapter> loopbackAdapters()
{
    return { fakeAdapter(QStringLiteral("lo"), QStringLiteral("127.0.0.1")) };
}

// Engine listening on 127.0.0.1 (system-chosen port), both request copies
// sent to the simulator's loopback port; nothing leaves the machine.
struct Loopback {
    std::unique_ptr<zarn::DiscoveryEngine> engine;
    std::unique_ptr<sim::Simulator> simulator;
    QString error;
    // What the engine searches on; set before start().
    zarn::AdapterLister adapters = loopbackAdapters;
    QString onlyAdapter;

    bool start(int controllers, QObject *parent = nullptr)
    {
        zarn::EngineConfig probe;
        probe.replyBind = QHostAddress::LocalHost;
        probe.replyPort = 0;
        probe.replyGroup = QHostAddress();
        probe.adapters = adapters;
        engine = std::make_unique<zarn::DiscoveryEngine>(probe, parent);
        if (!engine->open()) {
            error = engine->errorString();
            return false;
        }
        sim::Options options = sim::loopbackOptions(engine->replyPort());
        // A rebooted controller stays down past any check, however slow the machine.
        options.rebootMs = 60000;
        simulator = std::make_unique<sim::Simulator>(options);
        if (!simulator->start(&error))
            return false;
        // The engine's targets are known only now: build it again on the same port.
        zarn::EngineConfig config = probe;
        config.replyPort = engine->replyPort();
        config.broadcastTarget = config.multicastTarget = QHostAddress::LocalHost;
        config.broadcastPort = config.multicastPort = simulator->discoveryPort();
        config.onlyAdapter = onlyAdapter;
        engine.reset();
        engine = std::make_unique<zarn::DiscoveryEngine>(config, parent);
        if (!engine->open()) {
            error = engine->errorString();
            return false;
        }
        return simulator->addControllers(controllers, QHostAddress(QStringLiteral("127.0.0.2")), &error);
    }

    // The datagrams controller `index` received (searches and requests).
    QList<QByteArray> udp(int index) const { return simulator->received(index, sim::RecordEntry::Udp); }
};

// Sends raw bytes to the engine's reply port, as a device would.
inline void sendRaw(quint16 port, const QByteArray &bytes)
{
    QUdpSocket s;
    s.writeDatagram(bytes, QHostAddress::LocalHost, port);
}

} // namespace zarn_test
