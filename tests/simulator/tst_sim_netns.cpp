// Runs inside scripts/netns: the private network delivers broadcast and
// multicast to local sockets, and the zarn-sim program answers on the real
// ports with 255 controllers.
#include "discovery_protocol.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <set>

namespace {

const QHostAddress kGroup(QStringLiteral("225.12.13.14"));
const QHostAddress kBroadcast(QStringLiteral("255.255.255.255"));

QByteArray search()
{
    const discovery::Bytes b = discovery::searchRequest();
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

// Everything that arrives until `quietMs` pass without a datagram.
QList<QNetworkDatagram> drain(QUdpSocket &s, int quietMs = 300)
{
    QList<QNetworkDatagram> got;
    while (true) {
        while (s.hasPendingDatagrams())
            got.append(s.receiveDatagram());
        if (!s.waitForReadyRead(quietMs))
            return got;
    }
}

} // namespace

class TestSimNetns : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // ctest runs this only through scripts/netns, so under CI a missing
        // private network is a fault, never a skip.
        if (qEnvironmentVariable("TESSELLAN_NETNS") != QLatin1String("1")) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL("needs scripts/netns, and CI is set");
            QSKIP("needs scripts/netns");
        }
    }

    void broadcastAndMulticastLoopBack()
    {
        QUdpSocket plain, grouped, sender;
        QVERIFY(plain.bind(
            QHostAddress::AnyIPv4, 31001, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        QVERIFY(grouped.bind(
            QHostAddress::AnyIPv4, 31001, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        QVERIFY(grouped.joinMulticastGroup(kGroup));
        QVERIFY(sender.bind(QHostAddress::AnyIPv4, 0));
        sender.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);

        QCOMPARE(sender.writeDatagram("bcast", kBroadcast, 31001), qint64(5));
        QCOMPARE(sender.writeDatagram("mcast", kGroup, 31001), qint64(5));

        auto payloads = [](const QList<QNetworkDatagram> &l) {
            QStringList out;
            for (const QNetworkDatagram &d : l)
                out << QString::fromLatin1(d.data());
            out.sort();
            return out;
        };
        // Each copy exactly once: the far end of the veth pair must not
        // hand a second copy back in. (Linux hands group traffic to every
        // socket on the port once any socket joined.)
        const QStringList both { QStringLiteral("bcast"), QStringLiteral("mcast") };
        QCOMPARE(payloads(drain(grouped)), both);
        QCOMPARE(payloads(drain(plain)), both);
    }

    void controlPortIsOurs()
    {
        const QHostAddress device(qEnvironmentVariable("TESSELLAN_NETNS_FIRST"));
        QTcpServer server;
        QVERIFY2(server.listen(device, 23), qPrintable(server.errorString()));
        QTcpSocket client;
        client.connectToHost(device, 23);
        QVERIFY(server.waitForNewConnection(2000));
    }

    void zarnSimAnswersOnTheRealPorts()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::AnyIPv4, discovery::kReplyPort, QAbstractSocket::DontShareAddress));
        QVERIFY(receiver.joinMulticastGroup(kGroup));
        receiver.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 2 << 20);

        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QStringLiteral(ZARN_SIM_PATH), { QStringLiteral("--devices"), QStringLiteral("255") });
        QVERIFY(sim.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine() || sim.state() != QProcess::Running, 5000);
        const QByteArray ready = sim.readLine();
        QVERIFY2(ready.startsWith("zarn-sim: ready count=255 first=10.77.0.10 discovery=0.0.0.0:31001 control=23"),
            ready.constData());

        // As the discovery service searches: broadcast copy, then multicast copy.
        // Both from one socket, as one search sends them.
        QUdpSocket out;
        QVERIFY(out.bind(QHostAddress::AnyIPv4, 0));
        out.setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        QCOMPARE(out.writeDatagram(search(), kBroadcast, discovery::kRequestPort), qint64(4));
        QCOMPARE(out.writeDatagram(search(), kGroup, discovery::kRequestPort), qint64(4));

        const QList<QNetworkDatagram> replies = drain(receiver, 500);
        QCOMPARE(replies.size(), 255);
        std::vector<discovery::DeviceRecord> accepted;
        std::set<std::string> ips;
        for (const QNetworkDatagram &d : replies) {
            const QByteArray b = d.data();
            discovery::DeviceRecord r;
            QCOMPARE(discovery::decodeReply(
                         { reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size()) }, accepted, r),
                discovery::DecodeResult::Valid);
            ips.insert(r.ipAddress);
            accepted.push_back(r);
        }
        QCOMPARE(ips.size(), std::size_t(255));
        QVERIFY(ips.count("010.077.000.010"));
        QVERIFY(ips.count("010.077.001.010")); // the 255th, past .254 and .255

        for (const char *ip : { "10.77.0.10", "10.77.1.10" }) {
            QTcpSocket c;
            c.connectToHost(QString::fromLatin1(ip), 23);
            QVERIFY(c.waitForConnected(2000));
            c.write("RVER\r\n");
            QVERIFY(c.waitForReadyRead(2000));
            QCOMPARE(c.readAll(), QByteArray("VERS110\r\n"));
        }
        sim.terminate();
        QVERIFY(sim.waitForFinished(3000));
        QCOMPARE(sim.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSimNetns)
#include "tst_sim_netns.moc"
