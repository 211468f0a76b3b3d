// zarn-sim driven with plain sockets on loopback: controllers at 127.0.0.2
// upward, one shared system-chosen control port, discovery on 127.0.0.1.
#include "sim_config.h"
#include "zarn_sim.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <set>

using namespace sim;

namespace {

const QHostAddress kFirst(QStringLiteral("127.0.0.2"));

QByteArray bytes(const discovery::Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

std::span<const std::uint8_t> span(const QByteArray &b)
{
    return { reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size()) };
}

// A receiver on 127.0.0.1 and a simulator that answers it.
struct Bench {
    QUdpSocket receiver;
    // One sender for every request, as one program's search sends both its
    // copies from one socket.
    QUdpSocket out;
    std::unique_ptr<Simulator> sim;

    explicit Bench(int controllers, Options tweak(Options) = nullptr)
    {
        if (!receiver.bind(QHostAddress::LocalHost, 0))
            qFatal("bind");
        receiver.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 2 << 20);
        Options o = loopbackOptions(receiver.localPort());
        if (tweak)
            o = tweak(o);
        sim = std::make_unique<Simulator>(o);
        QString error;
        if (!sim->start(&error) || !sim->addControllers(controllers, kFirst, &error))
            qFatal("%s", qPrintable(error));
    }

    void send(const QByteArray &datagram)
    {
        out.writeDatagram(datagram, QHostAddress::LocalHost, sim->discoveryPort());
    }

    QList<QByteArray> collect(int expected, int quietMs = 150)
    {
        QList<QByteArray> got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            while (receiver.hasPendingDatagrams())
                got.append(receiver.receiveDatagram().data());
            if (got.size() >= expected) {
                // Wait a little more: nothing beyond the expected may come.
                if (!receiver.waitForReadyRead(quietMs))
                    break;
                continue;
            }
            receiver.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
        return got;
    }
};

// One operator-side connection to a controller.
struct Client {
    QTcpSocket socket;
    QByteArray in;

    bool open(const Simulator &sim, int index)
    {
        socket.connectToHost(sim.controller(index)->config().ip, sim.controlPort());
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { in += socket.readAll(); });
        QSignalSpy connected(&socket, &QTcpSocket::connected);
        return connected.wait(3000);
    }

    void send(const QByteArray &line)
    {
        socket.write(line);
        socket.flush();
    }

    // Waits until `n` CR LF-ended replies (or `bytes` bytes) are in.
    QByteArray waitLines(int n, int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (in.count("\r\n") < n && t.elapsed() < timeoutMs)
            QTest::qWait(5);
        return std::exchange(in, {});
    }

    // Nothing at all arrives for `ms`.
    bool silentFor(int ms)
    {
        QTest::qWait(ms);
        return in.isEmpty();
    }
};

} // namespace

class TestZarnSim : public QObject {
    Q_OBJECT

private slots:
    void searchIsAnsweredByEveryController();
    void secondCopyOfASearch();
    void discoveryFaults_data();
    void discoveryFaults();
    void networkSettingsRequest();
    void rebootRequest();
    void foreignAndBrokenDatagramsAreIgnored();

    void commandReplies_data();
    void commandReplies();
    void commandsThatChangeState();
    void typedValuesAsTheToolSendsThem();
    void malformedCommandsChangeNothing_data();
    void malformedCommandsChangeNothing();
    void favouriteRecallRestoresWhatASaveStored();
    void factoryResetRestoresDefaults();
    void networkSettingsOverControlChannel();
    void lineEndsAndCoalescedCommands();

    void faultSilentMnemonic();
    void faultLateAndSplitReplies();
    void faultCoalesceAndOmitCrLf();
    void faultPauseAtAChosenPoint();
    void faultReplyValues();
    void faultUnaskedLines();
    void faultCloseAfterCommands();
    void faultRefuseConnections();

    void recordHoldsExactBytes();
    void recordStaysBoundedUnderAFlood_data();
    void recordStaysBoundedUnderAFlood();
    void recordOffKeepsNothingButStillSignals();
    void autoControlPortMovesWhenTaken();
    void hostKeepsToLoopback();
    void controllerAddressesSkipNetworkAndBroadcast();
    void controllersFile();
    void controllersFileErrors_data();
    void controllersFileErrors();
};

void TestZarnSim::searchIsAnsweredByEveryController()
{
    Bench b(255);
    b.send(bytes(discovery::searchRequest()));
    const QList<QByteArray> replies = b.collect(255);
    QCOMPARE(replies.size(), 255);

    std::vector<discovery::DeviceRecord> accepted;
    std::set<std::string> ips, serials;
    for (const QByteArray &r : replies) {
        discovery::DeviceRecord rec;
        QCOMPARE(discovery::decodeReply(span(r), accepted, rec), discovery::DecodeResult::Valid);
        QCOMPARE(rec.productName, std::string("ZARN-07QM"));
        ips.insert(rec.ipAddress);
        serials.insert(rec.serialNumber);
        accepted.push_back(rec);
    }
    QCOMPARE(ips.size(), std::size_t(255));
    QCOMPARE(serials.size(), std::size_t(255));
    QCOMPARE(accepted.front().ipAddress, std::string("127.000.000.002"));
    QCOMPARE(accepted.front().telnetPort, 23);
    QCOMPARE(b.sim->received(254, RecordEntry::Udp), QList<QByteArray> { QByteArray("\x01\x00\xFF\xFF", 4) });
}

void TestZarnSim::secondCopyOfASearch()
{
    Bench b(3);
    b.send(bytes(discovery::searchRequest()));
    b.send(bytes(discovery::searchRequest()));
    QCOMPARE(b.collect(3).size(), 3);

    Faults f;
    f.answerBothSearchCopies = true;
    b.sim->controller(1)->setFaults(f);
    QTest::qWait(300); // past the copy window: a new search
    b.send(bytes(discovery::searchRequest()));
    b.send(bytes(discovery::searchRequest()));
    QCOMPARE(b.collect(4).size(), 4);

    // Another program's search right after (its own socket, inside the
    // window) is a search of its own: a script's commands back to back.
    f.answerBothSearchCopies = false;
    b.sim->controller(1)->setFaults(f);
    QTest::qWait(300);
    b.send(bytes(discovery::searchRequest()));
    QCOMPARE(b.collect(3).size(), 3);
    QUdpSocket next;
    next.writeDatagram(bytes(discovery::searchRequest()), QHostAddress::LocalHost, b.sim->discoveryPort());
    QCOMPARE(b.collect(3).size(), 3);
}

void TestZarnSim::discoveryFaults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("result");
    QTest::newRow("foreign name") << 0 << int(discovery::DecodeResult::ForeignProduct);
    QTest::newRow("bad check") << 1 << int(discovery::DecodeResult::BadCheck);
    QTest::newRow("swapped check") << 2 << int(discovery::DecodeResult::BadCheck);
    QTest::newRow("silent") << 3 << -1;
}

void TestZarnSim::discoveryFaults()
{
    QFETCH(int, fault);
    QFETCH(int, result);
    Bench b(2);
    Faults f;
    f.foreignProductName = fault == 0;
    f.badCheck = fault == 1;
    f.swappedCheck = fault == 2;
    f.silentDiscovery = fault == 3;
    b.sim->controller(0)->setFaults(f);
    b.send(bytes(discovery::searchRequest()));
    const QList<QByteArray> replies = b.collect(result < 0 ? 1 : 2);
    QCOMPARE(replies.size(), result < 0 ? 1 : 2);
    int bad = 0;
    for (const QByteArray &r : replies) {
        discovery::DeviceRecord rec;
        const auto res = discovery::decodeReply(span(r), {}, rec);
        if (res != discovery::DecodeResult::Valid) {
            QCOMPARE(int(res), result);
            ++bad;
        }
    }
    QCOMPARE(bad, result < 0 ? 0 : 1);
    if (fault == 2) {
        const QByteArray good = [&] {
            Faults none;
            b.sim->controller(0)->setFaults(none);
            return b.sim->controller(0)->deviceReply();
        }();
        b.sim->controller(0)->setFaults(f);
        const QByteArray swapped = b.sim->controller(0)->deviceReply();
        QCOMPARE(swapped.chopped(2), good.chopped(2));
        QCOMPARE(swapped.right(2), QByteArray { good.right(1) + good.right(2).left(1) });
    }
}

void TestZarnSim::networkSettingsRequest()
{
    Bench b(2);
    Controller *c = b.sim->controller(1);
    discovery::FrameBuilder f(discovery::OpNetworkSettings);
    f.add(discovery::ItemMac, c->config().mac);
    f.addU8(discovery::ItemIpMode, 1);
    const std::uint8_t dns[4] = { 10, 0, 0, 53 };
    f.add(discovery::ItemDns, dns);
    f.addU16(discovery::ItemWebPort, 8080);
    f.addU16(discovery::ItemTelnetPort, 2323);
    b.send(bytes(f.frame()));
    QTRY_COMPARE(c->config().webPort, quint16(8080));
    QCOMPARE(c->config().ipMode, 1);
    QCOMPARE(c->config().dns, QHostAddress(QStringLiteral("10.0.0.53")));
    QCOMPARE(c->config().telnetPort, quint16(2323));
    QCOMPARE(b.sim->controller(0)->config().webPort, quint16(80));

    // A new address moves the control port with it.
    discovery::FrameBuilder move(discovery::OpNetworkSettings);
    move.add(discovery::ItemMac, c->config().mac);
    const std::uint8_t ip[4] = { 127, 0, 1, 77 };
    move.add(discovery::ItemIpAddress, ip);
    b.send(bytes(move.frame()));
    QTRY_COMPARE(c->config().ip, QHostAddress(QStringLiteral("127.0.1.77")));
    Client client;
    QVERIFY(client.open(*b.sim, 1));
    client.send("RPOW\r\n");
    QCOMPARE(client.waitLines(1), QByteArray("POWE001\r\n"));

    // The next search reports the new settings.
    b.send(bytes(discovery::searchRequest()));
    const QList<QByteArray> replies = b.collect(2);
    QCOMPARE(replies.size(), 2);
    bool seen = false;
    for (const QByteArray &r : replies) {
        discovery::DeviceRecord rec;
        QCOMPARE(discovery::decodeReply(span(r), {}, rec), discovery::DecodeResult::Valid);
        if (rec.ipAddress == "127.000.001.077") {
            seen = true;
            QCOMPARE(rec.webPort, 8080);
            QCOMPARE(rec.ipMode, 1);
            QCOMPARE(rec.dns, std::string("10.0.0.53"));
        }
    }
    QVERIFY(seen);
}

void TestZarnSim::rebootRequest()
{
    // Down long enough that a loaded machine still probes it while it is.
    Bench b(2, [](Options o) {
        o.rebootMs = 2000;
        return o;
    });
    Client client;
    QVERIFY(client.open(*b.sim, 0));
    QSignalSpy gone(&client.socket, &QTcpSocket::disconnected);
    Controller *c = b.sim->controller(0);
    QSignalSpy up(c, &Controller::rebooted);
    b.send(bytes(discovery::rebootRequest(c->config().mac)));
    QVERIFY(gone.wait(2000));
    QVERIFY(c->rebooting());
    QVERIFY(!c->listening());

    // Down: no reply to a search, connections refused.
    b.send(bytes(discovery::searchRequest()));
    QCOMPARE(b.collect(1).size(), 1);
    QTcpSocket probe;
    QSignalSpy err(&probe, &QTcpSocket::errorOccurred);
    probe.connectToHost(c->config().ip, b.sim->controlPort());
    QVERIFY(err.wait(2000));

    QVERIFY(up.wait(10000));
    Client again;
    QVERIFY(again.open(*b.sim, 0));
    again.send("RMDN\r\n");
    QCOMPARE(again.waitLines(1), QByteArray("MODN000\r\n"));
}

void TestZarnSim::foreignAndBrokenDatagramsAreIgnored()
{
    Bench b(2);
    discovery::MacBytes other { 1, 2, 3, 4, 5, 6 };
    QByteArray badCheck = bytes(discovery::searchRequest());
    badCheck[3] = 0;
    const QList<QByteArray> junk {
        bytes(discovery::rebootRequest(other)),
        badCheck,
        QByteArray("\x01\x05\xFF", 3),
        QByteArray("\x02\x00\xFF\xFF", 4),
        QByteArray(),
    };
    for (const QByteArray &j : junk)
        b.send(j);
    QTRY_COMPARE(b.sim->record().size(), junk.size());
    for (const RecordEntry &e : b.sim->record())
        QCOMPARE(e.controller, -1);
    QCOMPARE(b.collect(0, 100).size(), 0);
    QVERIFY(!b.sim->controller(0)->rebooting());
    QVERIFY(!b.sim->controller(1)->rebooting());
}

void TestZarnSim::commandReplies_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");
    // Defaults of a fresh controller.
    QTest::newRow("RPOW") << QByteArray("RPOW") << QByteArray("POWE001");
    QTest::newRow("SPOW 0") << QByteArray("SPOW 0") << QByteArray("POWE000");
    QTest::newRow("SPOW 1") << QByteArray("SPOW 1") << QByteArray("POWE001");
    QTest::newRow("RMDN") << QByteArray("RMDN") << QByteArray("MODN000");
    QTest::newRow("RVER") << QByteArray("RVER") << QByteArray("VERS110");
    QTest::newRow("SDEF") << QByteArray("SDEF") << QByteArray("DEFA000");
    QTest::newRow("RBY") << QByteArray("RBY") << QByteArray("BYPA000");
    QTest::newRow("RBEZ") << QByteArray("RBEZ") << QByteArray("BEZE000");
    QTest::newRow("SCBH") << QByteArray("SCBH 3 12") << QByteArray("CBHC003");
    QTest::newRow("SCBV") << QByteArray("SCBV 4 255") << QByteArray("CBVC004");
    QTest::newRow("RCBH") << QByteArray("RCBH 2") << QByteArray("OUTP002CBHV010");
    QTest::newRow("RCBV") << QByteArray("RCBV 1") << QByteArray("OUTP001CBVV010");
    QTest::newRow("SHOT") << QByteArray("SHOT 23") << QByteArray("HOTK023");
    QTest::newRow("SMNC") << QByteArray("SMNC 3 2 2") << QByteArray("MNCM002");
    QTest::newRow("SCO") << QByteArray("SCO 2 4") << QByteArray("COCH002");
    QTest::newRow("SCO position 0") << QByteArray("SCO 1 0") << QByteArray("COCH001");
    QTest::newRow("SWDE") << QByteArray("SWDE") << QByteArray("WDEF000");
    QTest::newRow("RCHS") << QByteArray("RCHS 1") << QByteArray("CHSC001PHSV000");
    QTest::newRow("RCHE") << QByteArray("RCHE 2") << QByteArray("CHEC002PHEV000");
    QTest::newRow("RCVS") << QByteArray("RCVS 3") << QByteArray("CVSC003PVSV000");
    QTest::newRow("RCVE") << QByteArray("RCVE 4") << QByteArray("CVEC004PVEV000");
    QTest::newRow("RFAVE") << QByteArray("RFAVE 5") << QByteArray("RFAV005");
    QTest::newRow("RRES") << QByteArray("RRES") << QByteArray("RESO006");
    QTest::newRow("ROSDD") << QByteArray("ROSDD") << QByteArray("OSDD000");
    QTest::newRow("ROSDT") << QByteArray("ROSDT") << QByteArray("OSDT002");
    QTest::newRow("ROSDH") << QByteArray("ROSDH") << QByteArray("OSDH005");
    QTest::newRow("ROSDV") << QByteArray("ROSDV") << QByteArray("OSDV005");
    QTest::newRow("ROSDG") << QByteArray("ROSDG") << QByteArray("OSDG002");
    QTest::newRow("RMUTE") << QByteArray("RMUTE") << QByteArray("MUTE000");
    QTest::newRow("SOSDR") << QByteArray("SOSDR") << QByteArray("OSDR000");
    QTest::newRow("RBRI") << QByteArray("RBRI 1") << QByteArray("OUTP001BRIV050");
    QTest::newRow("RCON") << QByteArray("RCON 2") << QByteArray("OUTP002CONV050");
    QTest::newRow("RSAT") << QByteArray("RSAT 3") << QByteArray("OUTP003SATV050");
    QTest::newRow("RHUE") << QByteArray("RHUE 4") << QByteArray("OUTP004HUEV050");
    QTest::newRow("SIMRE") << QByteArray("SIMRE 2") << QByteArray("IMRE002");
    QTest::newRow("SPIRE") << QByteArray("SPIRE") << QByteArray("PIRE000");
    QTest::newRow("RIPM") << QByteArray("RIPM") << QByteArray("IPMD001");
    QTest::newRow("RLINK") << QByteArray("RLINK")
                           << QByteArray("IP00127IP01000IP02000IP03002MA00255MA01255MA02255MA03000"
                                         "GA00127GA01000GA02000GA03001");
    QTest::newRow("SIPM 0") << QByteArray("SIPM 0") << QByteArray("IPMD000");
    QTest::newRow("SIPA") << QByteArray("SIPA 127.000.000.020") << QByteArray("IPA0000");
    QTest::newRow("SMAA") << QByteArray("SMAA 255.255.0.0") << QByteArray("MAA0000");
    QTest::newRow("SGAA") << QByteArray("SGAA 127.0.0.1") << QByteArray("GAA0000");
}

void TestZarnSim::commandReplies()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    Bench b(1);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    c.send(command + "\r\n");
    QCOMPARE(c.waitLines(1), reply + "\r\n");
    QVERIFY(c.silentFor(30));
}

void TestZarnSim::commandsThatChangeState()
{
    Bench b(1);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    // Commands that expect no reply change state silently; reads show it.
    c.send("SMDN 3\r\nSBY 1\r\nSBEZ 1\r\nSRES 16\r\nSOSDD 1\r\nSOSDT 50\r\nSOSDH 07\r\nSOSDV 20\r\nSOSDG 10\r\n"
           "SMUTE 1\r\nSBRI 2 60\r\nSHUE 4 050\r\nSMCHS  2 12\r\nSPCHE  3 255\r\nSMCVE  4 255\r\nSOSDI\r\n");
    QVERIFY(c.silentFor(50));
    Controller *d = b.sim->controller(0);
    QCOMPARE(d->unitNumber(), 3);
    QCOMPARE(d->bypass(), 1);
    QCOMPARE(d->bezelOn(), 1);
    QCOMPARE(d->resolution(), 16);
    QCOMPARE(d->osd("SOSDH"), 7);
    QCOMPARE(d->mute(), 1);
    QCOMPARE(d->image("BRI", 2), 60);
    QCOMPARE(d->image("HUE", 4), 50);
    QCOMPARE(d->windowOffset(1), -12);
    QCOMPARE(d->windowOffset(6), 255);
    QCOMPARE(d->windowOffset(15), -255);
    QCOMPARE(d->state().osdInfoShown, 1);

    c.send("RMDN\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("MODN003\r\n"));
    c.send("RBY\r\nRBEZ\r\nRRES\r\nROSDD\r\nROSDT\r\nROSDH\r\nROSDV\r\nROSDG\r\nRMUTE\r\n");
    QCOMPARE(c.waitLines(9),
        QByteArray("BYPA001\r\nBEZE001\r\nRESO016\r\nOSDD001\r\nOSDT050\r\nOSDH007\r\n"
                   "OSDV020\r\nOSDG010\r\nMUTE001\r\n"));
    c.send("RBRI 2\r\nRCHS 2\r\nRCHE 3\r\nRCVE 4\r\n");
    QCOMPARE(c.waitLines(4), QByteArray("OUTP002BRIV060\r\nCHSC002MHSV012\r\nCHEC003PHEV255\r\nCVEC004MVEV255\r\n"));

    // Presets lay out all four outputs; the manual layout one output.
    c.send("SHOT 1\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("HOTK001\r\n"));
    for (int o = 1; o <= 4; ++o)
        QCOMPARE(d->state().wall.layout[o - 1], (OutputLayout { 2, 2, o }));
    c.send("SMNC 3 2 2\r\nSCO 2 4\r\n");
    QCOMPARE(c.waitLines(2), QByteArray("MNCM002\r\nCOCH002\r\n"));
    QCOMPARE(d->layout(), (QList<int> { 3, 2, 2, 2, 4 }));
    QCOMPARE(d->state().wall.layout[1], (OutputLayout { 3, 2, 4 }));

    // Resets restore their own group only.
    c.send("SCBH 1 99\r\nSWDE\r\nSIMRE 1\r\nSOSDR\r\n");
    QCOMPARE(c.waitLines(4), QByteArray("CBHC001\r\nWDEF000\r\nIMRE001\r\nOSDR000\r\n"));
    QCOMPARE(d->bezelH(1), 10);
    QCOMPARE(d->bypass(), 0);
    QCOMPARE(d->image("BRI", 2), 50);
    QCOMPARE(d->image("CON", 1), 50);
    QCOMPARE(d->resolution(), 6);
    QCOMPARE(d->osd("SOSDT"), 2);
    QCOMPARE(d->mute(), 0);
    QCOMPARE(d->unitNumber(), 3);
    QCOMPARE(d->windowOffset(1), -12);
}

void TestZarnSim::typedValuesAsTheToolSendsThem()
{
    Bench b(1);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    // The tool sends a typed value exactly as typed once it reads as a
    // number in range: signs, leading zeros and blanks included.
    c.send("SOSDH +7\r\nSOSDV  12 \r\nSOSDG -0\r\nSCON 3 +75\r\nSHUE 4 050\r\n");
    QVERIFY(c.silentFor(30));
    c.send("ROSDH\r\nROSDV\r\nROSDG\r\nRCON 3\r\nRHUE 4\r\n");
    QCOMPARE(c.waitLines(5), QByteArray("OSDH007\r\nOSDV012\r\nOSDG000\r\nOUTP003CONV075\r\nOUTP004HUEV050\r\n"));
}

void TestZarnSim::malformedCommandsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("command");
    for (const char *c : { "rpow", "RPOW 1", "SPOW", "SPOW 2", "SPOW -1", "SMDN", "SMDN 256", "SMDN x", "SBY 5",
             "SCBH 1", "SCBH 5 10", "SCBH 1 256", "SCBH 1 -1", "SHOT 24", "SMNC 0 1 1", "SMNC 16 1 1", "SMNC 1 1 5",
             "SCO 1 226", "SMCHS  5 1", "SMCHS  1 256", "SBRI 1 101", "SBRI 0 5", "SOSDT 1", "SOSDT 51", "SOSDH 21",
             "SOSDG 11", "SRES 17", "SFAVE 0", "SFAVE 6", "RFAVE 0", "SIMRE 5", "SIPA 1.2.3", "SIPA 256.1.1.1",
             "SIPA 0.0.0.0", "SIPA 1.2.3.4.5", "SIPA +1.2.3.4", "SOSDH -5", "SMAA 255.0.255.0", "XYZ", "SOSDD 5.5",
             "RBRI", "RCBH 9", "SDEF 1", "SPOW 1 1" })
        QTest::newRow(c) << QByteArray(c);
}

void TestZarnSim::malformedCommandsChangeNothing()
{
    QFETCH(QByteArray, command);
    Bench b(1);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    const DeviceState before = b.sim->controller(0)->state();
    const ControllerConfig config = b.sim->controller(0)->config();
    c.send(command + "\r\n");
    QVERIFY(c.silentFor(50));
    const DeviceState &after = b.sim->controller(0)->state();
    QCOMPARE(after.power, before.power);
    QCOMPARE(after.unitNumber, before.unitNumber);
    QVERIFY(after.wall == before.wall);
    QVERIFY(after.favourites == before.favourites);
    QCOMPARE(after.resolution, before.resolution);
    QCOMPARE(after.osdTimeout, before.osdTimeout);
    QVERIFY(after.image == before.image);
    QCOMPARE(after.pending.mode, -1);
    QVERIFY(after.pending.ip.isNull() && after.pending.mask.isNull());
    QCOMPARE(b.sim->controller(0)->config().ip, config.ip);
    // And the connection still works.
    c.send("RPOW\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("POWE001\r\n"));
}

void TestZarnSim::favouriteRecallRestoresWhatASaveStored()
{
    Bench b(1);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    c.send("SHOT 2\r\nSBY 1\r\nSBEZ 1\r\nSCBH 1 11\r\nSCBH 2 22\r\nSCBV 3 33\r\nSCBV 4 44\r\nSPCHS  1 40\r\n");
    QCOMPARE(c.waitLines(5), QByteArray("HOTK002\r\nCBHC001\r\nCBHC002\r\nCBVC003\r\nCBVC004\r\n"));
    c.send("SFAVE 2\r\n");
    QVERIFY(c.silentFor(30));

    // Change everything, then recall.
    c.send("SWDE\r\nSBEZ 0\r\nSMCHS  1 40\r\nSBRI 1 7\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("WDEF000\r\n"));
    c.send("RFAVE 2\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("RFAV002\r\n"));
    c.send("RBY\r\nRBEZ\r\nRCBH 1\r\nRCBH 2\r\nRCBH 3\r\nRCBV 3\r\nRCBV 4\r\nRCHS 1\r\n");
    QCOMPARE(c.waitLines(8),
        QByteArray("BYPA001\r\nBEZE001\r\nOUTP001CBHV011\r\nOUTP002CBHV022\r\n"
                   "OUTP003CBHV010\r\nOUTP003CBVV033\r\nOUTP004CBVV044\r\nCHSC001PHSV040\r\n"));
    QCOMPARE(b.sim->controller(0)->wallPreset(), 2);
    // Image settings are not part of a favourite.
    QCOMPARE(b.sim->controller(0)->image("BRI", 1), 7);

    // A preset never saved holds the factory wall.
    c.send("RFAVE 4\r\nRBY\r\nRCBH 1\r\n");
    QCOMPARE(c.waitLines(3), QByteArray("RFAV004\r\nBYPA000\r\nOUTP001CBHV010\r\n"));
}

void TestZarnSim::factoryResetRestoresDefaults()
{
    Bench b(1);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    c.send("SPOW 0\r\nSMDN 9\r\nSBY 1\r\nSCBH 2 1\r\nSFAVE 1\r\nSRES 1\r\nSBRI 3 1\r\nSMCVS  2 5\r\nSIPM 0\r\n");
    QCOMPARE(c.waitLines(3), QByteArray("POWE000\r\nCBHC002\r\nIPMD000\r\n"));
    const ControllerConfig config = b.sim->controller(0)->config();
    c.send("SDEF\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("DEFA000\r\n"));
    const DeviceState &s = b.sim->controller(0)->state();
    const DeviceState fresh;
    QCOMPARE(s.power, 1);
    QCOMPARE(s.unitNumber, 0);
    QVERIFY(s.wall == fresh.wall);
    QVERIFY(s.favourites == fresh.favourites);
    QCOMPARE(s.resolution, 6);
    QVERIFY(s.image == fresh.image);
    QCOMPARE(s.pending.mode, -1);
    // The network settings stay, so the controller stays reachable.
    QCOMPARE(b.sim->controller(0)->config().ip, config.ip);
    c.send("RVER\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("VERS110\r\n"));
}

void TestZarnSim::networkSettingsOverControlChannel()
{
    Bench b(1);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    QSignalSpy gone(&c.socket, &QTcpSocket::disconnected);
    c.send("SIPM 1\r\nSIPA 127.000.003.020\r\nSMAA 255.255.0.0\r\nSGAA 127.0.3.1\r\n");
    QCOMPARE(c.waitLines(4), QByteArray("IPMD001\r\nIPA0000\r\nMAA0000\r\nGAA0000\r\n"));
    // Nothing moves before the re-link.
    c.send("RLINK\r\n");
    QVERIFY(c.waitLines(1).startsWith("IP00127IP01000IP02000IP03002"));
    c.send("SREL\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("RELI000\r\n"));
    QTRY_VERIFY(!gone.isEmpty());

    Controller *d = b.sim->controller(0);
    QCOMPARE(d->config().ip, QHostAddress(QStringLiteral("127.0.3.20")));
    QCOMPARE(d->config().ipMode, int(discovery::IpModeStatic));
    Client moved;
    QVERIFY(moved.open(*b.sim, 0));
    moved.send("RLINK\r\nRIPM\r\n");
    QCOMPARE(moved.waitLines(2),
        QByteArray("IP00127IP01000IP02003IP03020MA00255MA01255MA02000MA03000"
                   "GA00127GA01000GA02003GA03001\r\nIPMD001\r\n"));

    // DHCP keeps the address (no server to ask) and reports the mode.
    moved.send("SIPM 0\r\nSREL\r\n");
    QCOMPARE(moved.waitLines(2), QByteArray("IPMD000\r\nRELI000\r\n"));
    QTRY_COMPARE(d->config().ipMode, int(discovery::IpModeDhcp));
    QCOMPARE(d->config().ip, QHostAddress(QStringLiteral("127.0.3.20")));
    Client third;
    QVERIFY(third.open(*b.sim, 0));
    third.send("RIPM\r\n");
    QCOMPARE(third.waitLines(1), QByteArray("IPMD000\r\n"));
}

void TestZarnSim::lineEndsAndCoalescedCommands()
{
    Bench b(1);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    // A command split over writes is joined; bare LF or CR end a line too;
    // an overlong line is dropped whole.
    c.send("RP");
    QVERIFY(c.silentFor(30));
    c.send("OW\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("POWE001\r\n"));
    c.send("RMDN\nRBY\r" + QByteArray(2000, 'R') + "POW\r\nRBEZ\r\n");
    QCOMPARE(c.waitLines(3), QByteArray("MODN000\r\nBYPA000\r\nBEZE000\r\n"));
}

void TestZarnSim::faultSilentMnemonic()
{
    Bench b(1);
    Faults f;
    f.silentMnemonics = { QStringLiteral("RVER") };
    b.sim->controller(0)->setFaults(f);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    c.send("RVER\r\nRPOW\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("POWE001\r\n"));
    QVERIFY(c.silentFor(50));
}

void TestZarnSim::faultLateAndSplitReplies()
{
    Bench b(1, [](Options o) {
        o.splitGapMs = 100; // two arrivals even on a busy machine
        return o;
    });
    Faults f;
    f.replyDelayMs = 200;
    b.sim->controller(0)->setFaults(f);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    QElapsedTimer t;
    t.start();
    c.send("RPOW\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("POWE001\r\n"));
    QVERIFY(t.elapsed() >= 190);

    f = {};
    f.splitReplies = true;
    b.sim->controller(0)->setFaults(f);
    QList<QByteArray> arrivals;
    QObject::disconnect(&c.socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(&c.socket, &QTcpSocket::readyRead, [&] { arrivals.append(c.socket.readAll()); });
    c.send("RBRI 3\r\n");
    QTRY_COMPARE(arrivals.size(), 2);
    QCOMPARE(arrivals.join(), QByteArray("OUTP003BRIV050\r\n"));
    QCOMPARE(arrivals[0], QByteArray("OUTP003B"));
}

void TestZarnSim::faultCoalesceAndOmitCrLf()
{
    Bench b(1);
    Faults f;
    f.coalesceReplies = true;
    b.sim->controller(0)->setFaults(f);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    QList<QByteArray> arrivals;
    QObject::disconnect(&c.socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(&c.socket, &QTcpSocket::readyRead, [&] { arrivals.append(c.socket.readAll()); });
    c.send("RPOW\r\n");
    QTest::qWait(100);
    QVERIFY(arrivals.isEmpty());
    c.send("RMDN\r\n");
    QTRY_COMPARE(arrivals.size(), 1);
    QCOMPARE(arrivals[0], QByteArray("POWE001\r\nMODN000\r\n"));

    f = {};
    f.omitCrLf = true;
    b.sim->controller(0)->setFaults(f);
    arrivals.clear();
    c.send("RPOW\r\n");
    QTRY_COMPARE(arrivals.size(), 1);
    QCOMPARE(arrivals[0], QByteArray("POWE001"));

    // A reply held back for company still leaves before a re-link ends the connection.
    f = {};
    f.coalesceReplies = true;
    b.sim->controller(0)->setFaults(f);
    arrivals.clear();
    QSignalSpy gone(&c.socket, &QTcpSocket::disconnected);
    c.send("SREL\r\n");
    QVERIFY(gone.wait(2000));
    arrivals.append(c.socket.readAll());
    QCOMPARE(arrivals.join(), QByteArray("RELI000\r\n"));
}

void TestZarnSim::faultPauseAtAChosenPoint()
{
    Bench b(1);
    Faults f;
    f.splitReplies = true;
    f.splitAt = 4;
    f.splitGapMs = 150;
    f.splitMnemonics = { QStringLiteral("RPOW") };
    b.sim->controller(0)->setFaults(f);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    QList<QByteArray> arrivals;
    QElapsedTimer t;
    QList<qint64> at;
    QObject::disconnect(&c.socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(&c.socket, &QTcpSocket::readyRead, [&] {
        arrivals.append(c.socket.readAll());
        at.append(t.elapsed());
    });
    t.start();
    c.send("RPOW\r\n");
    QTRY_COMPARE(arrivals.size(), 2);
    QCOMPARE(arrivals, (QList<QByteArray> { "POWE", "001\r\n" }));
    QVERIFY2(at[1] - at[0] >= 140, QByteArray::number(at[1] - at[0]));
    // Other replies come whole.
    arrivals.clear();
    c.send("RBRI 3\r\n");
    QTRY_COMPARE(arrivals.size(), 1);
    QCOMPARE(arrivals[0], QByteArray("OUTP003BRIV050\r\n"));
    // A point beyond the reply leaves its last byte for the second write.
    f.splitAt = 100;
    f.splitGapMs = 50;
    b.sim->controller(0)->setFaults(f);
    arrivals.clear();
    c.send("RPOW\r\n");
    QTRY_COMPARE(arrivals.size(), 2);
    QCOMPARE(arrivals, (QList<QByteArray> { "POWE001\r", "\n" }));
}

void TestZarnSim::faultReplyValues()
{
    Bench b(1);
    Faults f;
    // An exact line wins over its mnemonic; a unit of its own, or the last.
    f.replyValues.insert(QStringLiteral("RCVE 1"), { 0, "2x5" });
    f.replyValues.insert(QStringLiteral("RCVE"), { 0, "777" });
    f.replyValues.insert(QStringLiteral("RBRI"), { 1, "x" });
    f.replyValues.insert(QStringLiteral("RLINK"), { 5, "abc" });
    b.sim->controller(0)->setFaults(f);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    c.send("RCVE 1\r\nRCVE  2\r\nRBRI 2\r\nRPOW\r\nRLINK\r\n");
    const QByteArray ip = "IP00127IP01000IP02000IP03002";
    QCOMPARE(c.waitLines(5),
        "CVEC001PVEV2x5\r\nCVEC002PVEV777\r\nOUTPxBRIV050\r\nPOWE001\r\n" + ip
            + "MA00abcMA01255MA02255MA03000GA00127GA01000GA02000GA03001\r\n");
}

void TestZarnSim::faultUnaskedLines()
{
    Bench b(1);
    Faults f;
    f.unaskedLines = { QStringLiteral("POWE001"), QStringLiteral("junk ~") };
    f.unaskedIntervalMs = 20;
    b.sim->controller(0)->setFaults(f);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    // One line per tick, in turn, and the answers still come between them.
    QTRY_VERIFY(c.in.count("\r\n") >= 3);
    c.send("RMDN\r\n");
    QTRY_VERIFY(c.in.contains("MODN000\r\n"));
    QByteArray in = c.in.replace("MODN000\r\n", "");
    QVERIFY2(QByteArray("POWE001\r\njunk ~\r\n").repeated(in.size()).startsWith(in), in.constData());

    // Nonstop: far more than any backlog, as fast as it is read.
    f.unaskedIntervalMs = 0;
    b.sim->controller(0)->setFaults(f);
    QTRY_VERIFY_WITH_TIMEOUT(c.in.size() > 4 << 20, 20000);
    c.send("RPOW\r\n");
    QTRY_VERIFY(c.in.contains("\r\nPOWE001\r\njunk ~\r\n"));

    // Switched off: what was on its way still comes, then nothing.
    b.sim->controller(0)->setFaults({});
    QTRY_VERIFY_WITH_TIMEOUT((c.in.clear(), c.silentFor(100)), 10000);
}

void TestZarnSim::faultCloseAfterCommands()
{
    Bench b(1);
    Faults f;
    f.closeAfterCommands = 2;
    b.sim->controller(0)->setFaults(f);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    QSignalSpy gone(&c.socket, &QTcpSocket::disconnected);
    c.send("RPOW\r\nSMDN 4\r\nRMDN\r\n");
    QVERIFY(gone.wait(2000));
    QCOMPARE(c.in, QByteArray("POWE001\r\n"));
    // The third command came after the close: not run.
    QCOMPARE(b.sim->controller(0)->unitNumber(), 4);
    QTRY_COMPARE(b.sim->controller(0)->connectionCount(), 0);
}

void TestZarnSim::faultRefuseConnections()
{
    Bench b(2);
    Faults f;
    f.refuseConnections = true;
    b.sim->controller(1)->setFaults(f);
    QTcpSocket probe;
    QSignalSpy err(&probe, &QTcpSocket::errorOccurred);
    probe.connectToHost(b.sim->controller(1)->config().ip, b.sim->controlPort());
    QVERIFY(err.wait(2000));
    QCOMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
    Client ok;
    QVERIFY(ok.open(*b.sim, 0));
    b.sim->controller(1)->setFaults({});
    Client back;
    QVERIFY(back.open(*b.sim, 1));
}

void TestZarnSim::recordHoldsExactBytes()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("record.jsonl"));
    static QString recordPath;
    recordPath = file;
    Bench b(2, [](Options o) {
        o.recordFile = recordPath;
        return o;
    });
    Client c0, c1;
    QVERIFY(c0.open(*b.sim, 0));
    QVERIFY(c1.open(*b.sim, 1));
    c0.send("RPOW\r\n");
    QCOMPARE(c0.waitLines(1), QByteArray("POWE001\r\n"));
    c1.send("SMCHS  2 12\r\n");
    QTRY_COMPARE(b.sim->receivedText(1), QByteArray("SMCHS  2 12\r\n"));
    c0.send("SBRI 2 60\r\n");
    QTRY_COMPARE(b.sim->receivedText(0), QByteArray("RPOW\r\nSBRI 2 60\r\n"));
    b.send(bytes(discovery::rebootRequest(b.sim->controller(1)->config().mac)));
    QTRY_COMPARE(b.sim->received(1, RecordEntry::Udp).size(), 1);

    const QList<RecordEntry> r = b.sim->record();
    QCOMPARE(r.size(), 4);
    QCOMPARE(r[0].controller, 0);
    QCOMPARE(r[1].controller, 1);
    QCOMPARE(r[1].bytes, QByteArray("SMCHS  2 12\r\n"));
    QCOMPARE(r[3].kind, RecordEntry::Udp);
    QCOMPARE(r[3].bytes, bytes(discovery::rebootRequest(b.sim->controller(1)->config().mac)));

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 4);
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(second.value(QStringLiteral("kind")).toString(), QStringLiteral("tcp"));
    QCOMPARE(second.value(QStringLiteral("controller")).toInt(), 1);
    QCOMPARE(
        QByteArray::fromHex(second.value(QStringLiteral("hex")).toString().toLatin1()), QByteArray("SMCHS  2 12\r\n"));
    QCOMPARE(second.value(QStringLiteral("text")).toString(), QStringLiteral("SMCHS  2 12\r\n"));
}

void TestZarnSim::recordStaysBoundedUnderAFlood_data()
{
    QTest::addColumn<qsizetype>("cap");
    QTest::newRow("many reads fit") << qsizetype(64 * 1024);
    QTest::newRow("one read is over the cap") << qsizetype(1000);
}

void TestZarnSim::recordStaysBoundedUnderAFlood()
{
    QFETCH(qsizetype, cap);
    static qsizetype capBytes;
    capBytes = cap;
    Bench b(1, [](Options o) {
        o.recordCapBytes = capBytes;
        return o;
    });
    // Every arrival, as the signal reports it in full.
    QList<QByteArray> arrivals;
    QObject::connect(b.sim.get(), &Simulator::recorded, [&](const RecordEntry &e) { arrivals.append(e.bytes); });
    // What should be kept: the newest arrivals that fit, an arrival heavier
    // than the cap cut to its last bytes.
    auto newestThatFit = [&] {
        QList<QByteArray> out;
        qsizetype left = cap;
        for (qsizetype i = arrivals.size() - 1; i >= 0; --i) {
            const QByteArray one = arrivals[i].right(cap - kRecordEntryOverhead);
            if (one.size() + kRecordEntryOverhead > left)
                break;
            left -= one.size() + kRecordEntryOverhead;
            out.prepend(one);
        }
        return out;
    };

    // 1 MiB of lines no controller understands, each one numbered.
    QByteArray sent;
    for (int i = 0; sent.size() < (1 << 20); ++i)
        sent += "flood " + QByteArray::number(i).rightJustified(6, '0') + "\r\n";
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    for (qsizetype at = 0; at < sent.size(); at += 4096)
        c.send(sent.mid(at, 4096));
    QTRY_COMPARE_WITH_TIMEOUT(arrivals.join().size(), sent.size(), 10000);
    QVERIFY2(b.sim->recordBytes() <= cap, QByteArray::number(b.sim->recordBytes()).constData());
    QCOMPARE(b.sim->received(0, RecordEntry::Tcp), newestThatFit());
    const QByteArray kept = b.sim->receivedText(0);
    QVERIFY(kept.endsWith(sent.right(14)));
    QVERIFY(sent.endsWith(kept)); // in one piece
    QVERIFY(c.silentFor(50));

    // Empty datagrams weigh something too: enough of them push out all TCP bytes.
    QUdpSocket out;
    for (int i = 0; i < 4000; ++i) {
        out.writeDatagram(QByteArray(), QHostAddress::LocalHost, b.sim->discoveryPort());
        if (i % 50 == 49)
            QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(b.sim->receivedText(0).isEmpty(), 10000);
    QVERIFY(b.sim->recordBytes() <= cap);
    QCOMPARE(b.sim->record().size(), newestThatFit().size());

    b.sim->clearRecord();
    QCOMPARE(b.sim->recordBytes(), 0);
    QVERIFY(b.sim->record().isEmpty());
}

void TestZarnSim::recordOffKeepsNothingButStillSignals()
{
    QCOMPARE(Options {}.keepRecord, false);
    Bench b(1, [](Options o) {
        o.keepRecord = false;
        return o;
    });
    QSignalSpy recorded(b.sim.get(), &Simulator::recorded);
    Client c;
    QVERIFY(c.open(*b.sim, 0));
    c.send("RPOW\r\n");
    QCOMPARE(c.waitLines(1), QByteArray("POWE001\r\n"));
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded[0][0].value<RecordEntry>().bytes, QByteArray("RPOW\r\n"));
    QVERIFY(b.sim->record().isEmpty());
    QVERIFY(b.sim->receivedText(0).isEmpty());
    QCOMPARE(b.sim->recordBytes(), 0);
}

void TestZarnSim::autoControlPortMovesWhenTaken()
{
    Simulator sim(loopbackOptions(9));
    QVERIFY(sim.start());
    QVERIFY(sim.addControllers(1, kFirst));
    const quint16 first = sim.controlPort();
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress(QStringLiteral("127.0.0.3")), first));
    QString error;
    QVERIFY2(sim.addControllers(1, QHostAddress(QStringLiteral("127.0.0.3")), &error), qPrintable(error));
    QVERIFY(sim.controlPort() != first);
    Client a, b;
    QVERIFY(a.open(sim, 0));
    QVERIFY(b.open(sim, 1));

    // A fixed port that is taken is an error, not a silent move.
    Options fixed = loopbackOptions(9);
    fixed.controlPort = first;
    Simulator strict(fixed);
    QVERIFY(strict.start());
    QVERIFY(!strict.addController(defaultConfig(0, QHostAddress(QStringLiteral("127.0.0.3"))), &error));
    QVERIFY(error.contains(QStringLiteral("127.0.0.3")));
}

void TestZarnSim::hostKeepsToLoopback()
{
    qunsetenv("TESSELLAN_NETNS");
    QString error;
    Simulator lan; // the real ports and the group: only inside scripts/netns
    QVERIFY(!lan.start(&error));
    QVERIFY2(error.contains(QStringLiteral("outside scripts/netns")), qPrintable(error));

    Options toGroup = loopbackOptions(9);
    toGroup.replyAddress = QHostAddress(QString::fromLatin1(discovery::kGroupAddress));
    Simulator group(toGroup);
    QVERIFY(!group.start(&error));

    Simulator host(loopbackOptions(9));
    QVERIFY(host.start(&error));
    QVERIFY(!host.addController(defaultConfig(0, QHostAddress(QStringLiteral("10.77.0.10"))), &error));
    QVERIFY(error.contains(QStringLiteral("loopback")));
}

void TestZarnSim::controllerAddressesSkipNetworkAndBroadcast()
{
    const QHostAddress first(QStringLiteral("10.77.0.10"));
    QCOMPARE(controllerAddress(first, 0), first);
    QCOMPARE(controllerAddress(first, 244), QHostAddress(QStringLiteral("10.77.0.254")));
    QCOMPARE(controllerAddress(first, 245), QHostAddress(QStringLiteral("10.77.1.1")));
    QCOMPARE(controllerAddress(first, 254), QHostAddress(QStringLiteral("10.77.1.10")));
    // Defaults differ from controller to controller.
    const ControllerConfig a = defaultConfig(0, first), b = defaultConfig(1, controllerAddress(first, 1));
    QVERIFY(a.mac != b.mac);
    QVERIFY(a.serialNumber != b.serialNumber);
    QVERIFY(a.productId != b.productId);
    QVERIFY(a.description != b.description);
}

void TestZarnSim::controllersFile()
{
    SimFile file;
    QString error;
    QVERIFY2(parseSimFile(R"({"count": 3, "first": "127.0.0.20",
        "all": {"faults": {"replyDelayMs": 20}, "firmwareCode": 205, "firmwareVersion": "2.05"},
        "controllers": [{"index": 1, "mac": "00:11:22:33:44:55", "description": "Lobby", "ipMode": 1,
                         "webPort": 8080, "productId": "01020304",
                         "faults": {"silentMnemonics": ["RVER"], "splitReplies": true, "splitAt": 4,
                                    "splitGapMs": 300, "splitMnemonics": ["RPOW"],
                                    "replyValues": {"RCVE 1": "2x5", "RLINK": {"unit": 5, "text": "abc"}},
                                    "unaskedLines": ["POWE001", "junk"], "unaskedIntervalMs": 5}}]})",
                 file, &error),
        qPrintable(error));
    QList<ControllerSpec> specs;
    QVERIFY2(buildControllers(file, kFirst, specs, &error), qPrintable(error));
    QCOMPARE(specs.size(), 3);
    QCOMPARE(specs[2].config.ip, QHostAddress(QStringLiteral("127.0.0.22")));
    QCOMPARE(specs[0].config.firmwareCode, 205);
    QCOMPARE(specs[0].faults.replyDelayMs, 20);
    const ControllerSpec &s = specs[1];
    QCOMPARE(s.config.mac, (discovery::MacBytes { 0x00, 0x11, 0x22, 0x33, 0x44, 0x55 }));
    QCOMPARE(s.config.description, QStringLiteral("Lobby"));
    QCOMPARE(s.config.ipMode, 1);
    QCOMPARE(s.config.webPort, quint16(8080));
    QCOMPARE(s.config.productId, QByteArray::fromHex("01020304"));
    QCOMPARE(s.faults.silentMnemonics, QSet<QString> { QStringLiteral("RVER") });
    QVERIFY(s.faults.splitReplies);
    QCOMPARE(s.faults.splitAt, 4);
    QCOMPARE(s.faults.splitGapMs, 300);
    QCOMPARE(s.faults.splitMnemonics, QSet<QString> { QStringLiteral("RPOW") });
    QCOMPARE(s.faults.replyValues.value(QStringLiteral("RCVE 1")), (ValueOverride { 0, "2x5" }));
    QCOMPARE(s.faults.replyValues.value(QStringLiteral("RLINK")), (ValueOverride { 5, "abc" }));
    QCOMPARE(s.faults.unaskedLines, (QStringList { "POWE001", "junk" }));
    QCOMPARE(s.faults.unaskedIntervalMs, 5);
    QCOMPARE(s.faults.replyDelayMs, 20);
    QCOMPARE(s.config.firmwareVersion, QStringLiteral("2.05"));
}

void TestZarnSim::controllersFileErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("not json") << QByteArray("{") << "not JSON";
    QTest::newRow("array") << QByteArray("[]") << "one JSON object";
    QTest::newRow("count 0") << QByteArray(R"({"count": 0})") << "\"count\" must be 1 to 300";
    QTest::newRow("count 301") << QByteArray(R"({"count": 301})") << "\"count\" must be 1 to 300";
    QTest::newRow("count 1e30") << QByteArray(R"({"count": 1e30})") << "\"count\" must be 1 to 300";
    QTest::newRow("count 2.5") << QByteArray(R"({"count": 2.5})") << "\"count\" must be 1 to 300";
    QTest::newRow("unknown key") << QByteArray(R"({"cuont": 3})") << "unknown key \"cuont\"";
    QTest::newRow("bad first") << QByteArray(R"({"first": "::1"})") << "\"first\" must be an IPv4 address";
    QTest::newRow("no index") << QByteArray(R"({"controllers": [{}]})") << "needs an \"index\"";
    QTest::newRow("index past count") << QByteArray(R"({"count": 2, "controllers": [{"index": 2}]})")
                                      << "beyond \"count\"";
    QTest::newRow("bad mac") << QByteArray(R"({"controllers": [{"index": 0, "mac": "00:11:22"}]})")
                             << "bad value for \"mac\"";
    QTest::newRow("bad port") << QByteArray(R"({"controllers": [{"index": 0, "webPort": 65536}]})")
                              << "bad value for \"webPort\"";
    QTest::newRow("unknown fault") << QByteArray(R"({"all": {"faults": {"slow": true}}})") << "unknown fault \"slow\"";
    QTest::newRow("bad fault") << QByteArray(R"({"all": {"faults": {"omitCrLf": 1}}})") << "bad value for fault";
    QTest::newRow("value not text") << QByteArray(R"({"all": {"faults": {"replyValues": {"RCVE": 5}}}})")
                                    << "bad value for fault \"replyValues\"";
    QTest::newRow("value with a stray key")
        << QByteArray(R"({"all": {"faults": {"replyValues": {"RCVE": {"unit": 1, "txt": "x"}}}}})")
        << "bad value for fault \"replyValues\"";
    QTest::newRow("unasked line not text")
        << QByteArray(R"({"all": {"faults": {"unaskedLines": [1]}}})") << "bad value for fault \"unaskedLines\"";
    QTest::newRow("wide text") << QByteArray(R"({"all": {"description": "\u20ac"}})")
                               << "bad value for \"description\"";
    QTest::newRow("too long") << QByteArray(R"({"all": {"description": ")" + QByteArray(200, 'x') + R"("}})")
                              << "do not fit one device reply";
}

void TestZarnSim::controllersFileErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    SimFile file;
    QList<ControllerSpec> specs;
    QString error;
    const bool ok = parseSimFile(json, file, &error) && buildControllers(file, kFirst, specs, &error);
    QVERIFY(!ok);
    QVERIFY2(error.contains(message), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestZarnSim)
#include "tst_zarn_sim.moc"
