// The discovery engine against simulated controllers on loopback: sockets,
// search, reply handling into the device table.
#include <QNetworkDatagram>
#include <QtTest>

#include "zarn_test_support.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace zarn_test;
using zarn::DiscoveryEngine;

namespace {

// A device reply built item by item, for shapes the simulator never sends.
QByteArray reply(std::initializer_list<std::pair<std::uint8_t, QByteArray>> items)
{
    discovery::FrameBuilder b(discovery::OpReply);
    for (const auto &[type, value] : items)
        b.add(type, { reinterpret_cast<const std::uint8_t *>(value.data()), std::size_t(value.size()) });
    return toQt(b.frame());
}

const QByteArray kName("ZARN-07QM");

} // namespace

class TestZarnEngine : public QObject {
    Q_OBJECT
private slots:
    void sockets();
    void searchSendsTwoCopiesPerAdapter();
    void findsEveryController_data();
    void findsEveryController();
    void droppedReplies_data();
    void droppedReplies();
    void searchAgainStartsOver();
    void selectedEarlierRowLapsesWhenReplaced();
    void fullTableDropsTheRest();
    void oddDatagrams();
    void floodLeavesTheEventLoopRunning();
    void secondInstanceCannotBind();
    void failedJoinNamesTheReason();
    void everyAdapterSearched();
    void onlyOneAdapter_data();
    void onlyOneAdapter();
    void noAdapterCouldSend();
    void sendFailureIsReported();
    void requestsReachTheirDevice();
};

void TestZarnEngine::sockets()
{
    Loopback net;
    QVERIFY2(net.start(0), qPrintable(net.error));
    // Room for a whole wall answering at once, as much as the system allows
    // (Linux caps the request at net.core.rmem_max and reports double).
    int wanted = 2 * 1024 * 1024;
    QFile cap("/proc/sys/net/core/rmem_max");
    if (cap.open(QIODevice::ReadOnly))
        wanted = std::min(wanted, cap.readAll().trimmed().toInt());
    QVERIFY2(net.engine->receiveBufferSize() >= wanted,
        qPrintable(QStringLiteral("%1 < %2").arg(net.engine->receiveBufferSize()).arg(wanted)));
    QVERIFY(net.engine->sendRequest(discovery::searchRequest()));
    QCOMPARE(net.engine->multicastTtl(), 1);
}

namespace {

// Two adapters that can search (two loopback addresses), one without an
// address yet, one without carrier, one switched off, and loopback itself.
QList<zarn::Adapter> mixedAdapters()
{
    zarn::Adapter noAddress = fakeAdapter("eth9", QString());
    zarn::Adapter noCarrier = fakeAdapter("wlan9", "127.0.0.5");
    noCarrier.running = false;
    zarn::Adapter down = fakeAdapter("down0", "127.0.0.6");
    down.up = false;
    zarn::Adapter loopback = fakeAdapter("lo", "127.0.0.7");
    loopback.loopback = true;
    return { loopback, fakeAdapter("lo-a", "127.0.0.1"), noAddress, fakeAdapter("lo-b", "127.0.0.3"), noCarrier, down };
}

QStringList names(const QList<zarn::Adapter> &adapters)
{
    QStringList out;
    for (const auto &a : adapters)
        out << a.name + ' ' + a.address.toString();
    return out;
}

QStringList names(const QList<zarn::SkippedAdapter> &adapters)
{
    QStringList out;
    for (const auto &a : adapters)
        out << a.name + " (" + a.reason + ')';
    return out;
}

// "sender bytes" of every datagram waiting on the socket.
QStringList drain(QUdpSocket &s)
{
    QStringList out;
    while (s.hasPendingDatagrams()) {
        const QNetworkDatagram d = s.receiveDatagram();
        out << d.senderAddress().toString() + ' ' + QString::fromLatin1(d.data().toHex(' '));
    }
    return out;
}

} // namespace

// Per adapter exactly two copies, both from the adapter's own address: one
// to the broadcast target, one to the group. Loopback sends none and is not
// named; an adapter switched off is named as skipped.
void TestZarnEngine::searchSendsTwoCopiesPerAdapter()
{
    QUdpSocket broadcast, group;
    QVERIFY(broadcast.bind(QHostAddress::LocalHost, 0));
    QVERIFY(group.bind(QHostAddress::LocalHost, 0));
    zarn::EngineConfig config;
    config.adapters = mixedAdapters;
    config.replyBind = QHostAddress::LocalHost;
    config.replyPort = 0;
    config.replyGroup = QHostAddress();
    config.broadcastTarget = config.multicastTarget = QHostAddress::LocalHost;
    config.broadcastPort = broadcast.localPort();
    config.multicastPort = group.localPort();
    DiscoveryEngine engine(config);
    QVERIFY(engine.open());
    QVERIFY(engine.search());
    QCOMPARE(names(engine.searchedAdapters()), (QStringList { "lo-a 127.0.0.1", "lo-b 127.0.0.3" }));
    QCOMPARE(
        names(engine.skippedAdapters()), (QStringList { "eth9 (no address)", "wlan9 (no carrier)", "down0 (down)" }));

    QStringList toBroadcast, toGroup;
    auto heard = [](QUdpSocket &s, QStringList &seen) { return seen += drain(s); };
    const QStringList want { "127.0.0.1 01 00 ff ff", "127.0.0.3 01 00 ff ff" };
    QTRY_COMPARE(heard(broadcast, toBroadcast), want);
    QTRY_COMPARE(heard(group, toGroup), want);
    QTest::qWait(100); // and nothing more
    QCOMPARE(heard(broadcast, toBroadcast), want);
    QCOMPARE(heard(group, toGroup), want);
}

void TestZarnEngine::findsEveryController_data()
{
    QTest::addColumn<int>("count");
    for (int n : { 0, 1, 2, 10 })
        QTest::addRow("%d", n) << n;
}

void TestZarnEngine::findsEveryController()
{
    QFETCH(int, count);
    Loopback net;
    QVERIFY2(net.start(count), qPrintable(net.error));
    QSignalSpy added(net.engine.get(), &DiscoveryEngine::deviceAdded);
    QVERIFY(net.engine->search());
    QTRY_COMPARE(net.engine->deviceCount(), count);
    QCOMPARE(added.size(), count);
    if (count == 0) {
        // Nothing comes late either.
        QTest::qWait(200);
        QCOMPARE(net.engine->deviceCount(), 0);
        return;
    }
    QSet<QString> macs;
    for (int i = 0; i < count; ++i) {
        QCOMPARE(added.at(i).at(0).toInt(), i);
        const auto &d = net.engine->entry(i);
        QCOMPARE(d.productName, std::string("ZARN-07QM"));
        macs.insert(QString::fromStdString(d.macText));
    }
    QCOMPARE(macs.size(), count);
    // Entry 0 as controller 0 describes itself.
    const auto &first = *std::find_if(net.engine->devices().begin(), net.engine->devices().end(),
        [](const auto &d) { return d.macText == "00:1C:5A:00:00:01"; });
    QCOMPARE(first.ipAddress, std::string("127.000.000.002"));
    QCOMPARE(first.subnetMask, std::string("255.255.255.0"));
    QCOMPARE(first.gatewayIp, std::string("127.0.0.1"));
    QCOMPARE(first.ipMode, 0);
    QCOMPARE(first.webPort, 80);
    QCOMPARE(first.telnetPort, 23);
    QCOMPARE(first.productId, std::string("00015107"));
    QCOMPARE(first.serialNumber, std::string("ZQ00240001"));
    QCOMPARE(first.firmwareVersion, std::string("1.10"));
    QCOMPARE(first.description, std::string("Video wall controller 1"));
}

void TestZarnEngine::droppedReplies_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("answers both copies") << "both";
    QTest::newRow("foreign model") << "foreign";
    QTest::newRow("bad check") << "check";
    QTest::newRow("check high byte first") << "swapped";
}

// Controller 1 misbehaves, controllers 0 and 2 do not.
void TestZarnEngine::droppedReplies()
{
    QFETCH(QString, fault);
    Loopback net;
    QVERIFY2(net.start(3), qPrintable(net.error));
    sim::Faults f;
    f.answerBothSearchCopies = fault == "both";
    f.foreignProductName = fault == "foreign";
    f.badCheck = fault == "check";
    f.swappedCheck = fault == "swapped";
    net.simulator->controller(1)->setFaults(f);
    QVERIFY(net.engine->search());
    const int expected = fault == "both" ? 3 : 2;
    QTRY_COMPARE(net.engine->deviceCount(), expected);
    QTest::qWait(100); // a late second answer would show up here
    QCOMPARE(net.engine->deviceCount(), expected);
    bool found = false;
    for (const auto &d : net.engine->devices())
        found = found || d.macText == "00:1C:5A:00:00:02";
    QCOMPARE(found, fault == "both");
}

void TestZarnEngine::searchAgainStartsOver()
{
    Loopback net;
    QVERIFY2(net.start(3), qPrintable(net.error));
    QVERIFY(net.engine->search());
    QTRY_COMPARE(net.engine->deviceCount(), 3);
    net.engine->setSelectedRow(2);
    net.simulator->controller(0)->setFaults([] {
        sim::Faults f;
        f.silentDiscovery = true;
        return f;
    }());
    QTest::qWait(300); // past the simulator's window for the second copy
    QVERIFY(net.engine->search());
    QCOMPARE(net.engine->deviceCount(), 0);
    QCOMPARE(net.engine->selectedRow(), 0);
    QTRY_COMPARE(net.engine->deviceCount(), 2);
    // Entries past the count keep what the first search left.
    QCOMPARE(net.engine->entry(2).productName, std::string("ZARN-07QM"));
}

// Rows of the earlier search stay selectable until replies arrive; once a
// reply fills the selected entry, it names another device.
void TestZarnEngine::selectedEarlierRowLapsesWhenReplaced()
{
    Loopback net;
    QVERIFY2(net.start(3), qPrintable(net.error));
    QVERIFY(net.engine->search());
    QTRY_COMPARE(net.engine->deviceCount(), 3);
    net.simulator->controller(0)->setFaults([] {
        sim::Faults f;
        f.silentDiscovery = true;
        return f;
    }());
    QTest::qWait(300); // past the simulator's window for the second copy

    QVERIFY(net.engine->search());
    net.engine->setSelectedRow(2); // before any reply of this search
    QTRY_COMPARE(net.engine->deviceCount(), 2);
    QCOMPARE(net.engine->selectedRow(), 0);

    QTest::qWait(300);
    QVERIFY(net.engine->search());
    net.engine->setSelectedRow(3); // no reply of this search reaches entry 2
    QTRY_COMPARE(net.engine->deviceCount(), 2);
    QTest::qWait(100);
    QCOMPARE(net.engine->selectedRow(), 3);
}

void TestZarnEngine::fullTableDropsTheRest()
{
    Loopback net;
    QVERIFY2(net.start(256), qPrintable(net.error));
    QVERIFY(net.engine->search());
    QTRY_COMPARE(net.engine->deviceCount(), 255);
    QTRY_COMPARE(net.engine->droppedReplies(), 1);
    QCOMPARE(net.engine->deviceCount(), 255);
}

void TestZarnEngine::oddDatagrams()
{
    Loopback net;
    QVERIFY2(net.start(0), qPrintable(net.error));
    QVERIFY(net.engine->search());
    const quint16 port = net.engine->replyPort();
    QSignalSpy added(net.engine.get(), &DiscoveryEngine::deviceAdded);

    sendRaw(port, QByteArray()); // empty
    sendRaw(port, hex("01 00 FF FF")); // a search, not a reply
    sendRaw(port, hex("02 05 0D 03 5A")); // shorter than L + 4
    // A valid reply followed by junk past the 1024-byte buffer: the frame
    // fits the buffer, the rest is cut.
    const QByteArray good
        = reply({ { discovery::ItemMac, hex("AA BB CC 00 00 01") }, { discovery::ItemProductName, kName } });
    sendRaw(port, good + QByteArray(4000, '\x55'));
    // No MAC item: taken, with zero MAC bytes.
    sendRaw(port, reply({ { discovery::ItemProductName, kName }, { discovery::ItemIpAddress, hex("0A 00 00 07") } }));
    // A correct frame with no items is a device too.
    sendRaw(port, hex("02 00 FF FF"));
    QTRY_COMPARE(added.size(), 3);
    QTest::qWait(100);
    QCOMPARE(net.engine->deviceCount(), 3);
    QCOMPARE(net.engine->entry(0).macText, std::string("AA:BB:CC:00:00:01"));
    QCOMPARE(net.engine->entry(1).macBytes, (discovery::MacBytes {}));
    QCOMPARE(net.engine->entry(1).ipAddress, std::string("010.000.000.007"));
    QCOMPARE(net.engine->entry(2).productName, std::string());
}

// A host that floods the reply port faster than it can be read must not
// keep the program inside its read handler: the finish timer has to fire.
void TestZarnEngine::floodLeavesTheEventLoopRunning()
{
    Loopback net;
    QVERIFY2(net.start(0), qPrintable(net.error));
    const quint16 port = net.engine->replyPort();
    std::atomic<bool> stop { false };
    std::atomic<bool> flooding { true };
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&] {
            QUdpSocket s;
            const QByteArray junk = hex("02 00 FF FE"); // bad check
            QElapsedTimer clock;
            clock.start();
            while (!stop && clock.elapsed() < 3000)
                s.writeDatagram(junk, QHostAddress::LocalHost, port);
            flooding = false;
        });
    QSignalSpy added(net.engine.get(), &DiscoveryEngine::deviceAdded);
    QTest::qWait(50); // the flood is under way

    bool firedDuringFlood = false;
    QTimer::singleShot(100, [&] { firedDuringFlood = flooding; });
    QTRY_VERIFY_WITH_TIMEOUT(!flooding || firedDuringFlood, 5000);
    stop = true;
    for (auto &t : senders)
        t.join();
    QVERIFY(firedDuringFlood);
    QCOMPARE(added.size(), 0);
}

void TestZarnEngine::secondInstanceCannotBind()
{
    Loopback net;
    QVERIFY2(net.start(0), qPrintable(net.error));
    zarn::EngineConfig config;
    config.adapters = loopbackAdapters;
    config.replyBind = QHostAddress::LocalHost;
    config.replyPort = net.engine->replyPort();
    config.replyGroup = QHostAddress();
    DiscoveryEngine second(config);
    QVERIFY(!second.open());
    QCOMPARE(second.errorString(), QStringLiteral("Could not bind socket. Address and port are already in use."));
}

void TestZarnEngine::failedJoinNamesTheReason()
{
    // No group: the system refuses the membership, and the only adapter is
    // skipped with the system's reason.
    zarn::EngineConfig config;
    config.adapters = loopbackAdapters;
    config.replyBind = QHostAddress::LocalHost;
    config.replyPort = 0;
    config.replyGroup = QHostAddress::LocalHost;
    DiscoveryEngine engine(config);
    QVERIFY(engine.open());
    QVERIFY(!engine.search());
    QVERIFY2(QRegularExpression("^Socket Error # [1-9]\\d*\n.+").match(engine.errorString()).hasMatch(),
        qPrintable(engine.errorString()));
    QVERIFY2(!engine.errorString().contains("Unknown error"), qPrintable(engine.errorString()));
    QCOMPARE(engine.skippedAdapters().size(), 1);
    QVERIFY2(engine.skippedAdapters().at(0).reason.startsWith("cannot join 127.0.0.1: "),
        qPrintable(engine.skippedAdapters().at(0).reason));
    QVERIFY(engine.searchedAdapters().isEmpty());
}

// Each adapter sends both copies; a controller heard on both is one entry.
void TestZarnEngine::everyAdapterSearched()
{
    Loopback net;
    net.adapters = mixedAdapters;
    QVERIFY2(net.start(3), qPrintable(net.error));
    QVERIFY(net.engine->search());
    QCOMPARE(names(net.engine->searchedAdapters()), (QStringList { "lo-a 127.0.0.1", "lo-b 127.0.0.3" }));
    QCOMPARE(names(net.engine->skippedAdapters()),
        (QStringList { "eth9 (no address)", "wlan9 (no carrier)", "down0 (down)" }));
    for (int i = 0; i < 3; ++i)
        QTRY_COMPARE(net.udp(i).size(), 4);
    // The copies of the second adapter come from another address, so every
    // controller answers twice.
    QTRY_COMPARE(net.simulator->datagramsSent(), quint64(6));
    QTest::qWait(100);
    QCOMPARE(net.engine->deviceCount(), 3);

    // A request goes out on both adapters; the device acts on the first.
    const discovery::MacBytes mac { 0x00, 0x1C, 0x5A, 0x00, 0x00, 0x02 };
    const QByteArray reboot = toQt(discovery::rebootRequest(mac));
    QVERIFY(net.engine->sendRequest(discovery::rebootRequest(mac)));
    auto reboots = [&] {
        const QList<sim::RecordEntry> record = net.simulator->record();
        return std::count_if(record.cbegin(), record.cend(), [&](const auto &e) { return e.bytes == reboot; });
    };
    QTRY_COMPARE(reboots(), 2);
    QVERIFY(net.simulator->controller(1)->rebooting());
}

void TestZarnEngine::onlyOneAdapter_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("by name") << "lo-b";
    QTest::newRow("by address") << "127.0.0.3";
}

void TestZarnEngine::onlyOneAdapter()
{
    QFETCH(QString, option);
    Loopback net;
    net.adapters = mixedAdapters;
    net.onlyAdapter = option;
    QVERIFY2(net.start(1), qPrintable(net.error));
    QVERIFY(net.engine->search());
    QCOMPARE(names(net.engine->searchedAdapters()), QStringList { "lo-b 127.0.0.3" });
    QVERIFY(net.engine->skippedAdapters().isEmpty());
    QTRY_COMPARE(net.engine->deviceCount(), 1);
    QTest::qWait(100);
    QCOMPARE(net.udp(0).size(), 2);

    // An adapter that is not there is refused before anything opens; one
    // that is there but cannot send fails the search and says why.
    zarn::EngineConfig config;
    config.adapters = mixedAdapters;
    config.replyBind = QHostAddress::LocalHost;
    config.replyPort = 0;
    config.replyGroup = QHostAddress();
    config.onlyAdapter = "eth7";
    DiscoveryEngine unknown(config);
    QVERIFY(!unknown.open());
    QCOMPARE(unknown.errorString(), QStringLiteral("No network adapter is named or has the address eth7"));
    config.onlyAdapter = "down0";
    DiscoveryEngine down(config);
    QVERIFY(down.open());
    QVERIFY(!down.search());
    QCOMPARE(down.errorString(),
        QStringLiteral("Socket Error # %1\nNo network adapter could send: down0 (down)").arg(ENETUNREACH));
}

void TestZarnEngine::noAdapterCouldSend()
{
    Loopback net;
    net.adapters = [] { return QList<zarn::Adapter> { fakeAdapter("eth9", QString()) }; };
    QVERIFY2(net.start(1), qPrintable(net.error));
    QVERIFY(!net.engine->search());
    QCOMPARE(net.engine->errorString(),
        QStringLiteral("Socket Error # %1\nNo network adapter could send: eth9 (no address)").arg(ENETUNREACH));
    QVERIFY(!net.engine->sendRequest(discovery::searchRequest()));
    QTest::qWait(100);
    QCOMPARE(net.udp(0).size(), 0);
}

void TestZarnEngine::sendFailureIsReported()
{
    Loopback net;
    QVERIFY2(net.start(1), qPrintable(net.error));
    // Port 0 is no destination: the broadcast copy fails, the multicast copy is not sent.
    zarn::EngineConfig config;
    config.adapters = loopbackAdapters;
    config.replyBind = QHostAddress::LocalHost;
    config.replyPort = 0;
    config.replyGroup = QHostAddress();
    config.broadcastTarget = QHostAddress::LocalHost;
    config.broadcastPort = 0;
    config.multicastTarget = QHostAddress::LocalHost;
    config.multicastPort = net.simulator->discoveryPort();
    DiscoveryEngine engine(config);
    QVERIFY(engine.open());
    QVERIFY(!engine.search());
    QVERIFY2(QRegularExpression("^Socket Error # \\d+\n.+").match(engine.errorString()).hasMatch(),
        qPrintable(engine.errorString()));
    QTest::qWait(100);
    QCOMPARE(net.udp(0).size(), 0);
}

void TestZarnEngine::requestsReachTheirDevice()
{
    Loopback net;
    QVERIFY2(net.start(2), qPrintable(net.error));
    const discovery::MacBytes mac { 0x00, 0x1C, 0x5A, 0x00, 0x00, 0x01 };
    QVERIFY(net.engine->sendRequest(discovery::rebootRequest(mac)));
    QTRY_COMPARE(net.udp(0).size(), 1);
    QCOMPARE(net.udp(0).at(0), hex("04 08 02 06 00 1C 5A 00 00 01 6F F4"));
    QVERIFY(net.simulator->controller(0)->rebooting());
    QVERIFY(!net.simulator->controller(1)->rebooting());
}

QTEST_GUILESS_MAIN(TestZarnEngine)
#include "tst_zarn_engine.moc"
