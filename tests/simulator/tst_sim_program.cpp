// The zarn-sim program on the host: loopback only, a controllers file,
// the record file and faults reloaded on SIGHUP.
#include "discovery_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <csignal>

namespace {

QProcessEnvironment hostEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TESSELLAN_NETNS"));
    return env;
}

struct Program {
    QProcess p;
    quint16 discoveryPort = 0, controlPort = 0;
    QByteArray err;

    bool start(const QStringList &args)
    {
        p.setProcessEnvironment(hostEnvironment());
        QObject::connect(&p, &QProcess::readyReadStandardError, [this] { err += p.readAllStandardError(); });
        p.start(QStringLiteral(ZARN_SIM_PATH), args);
        if (!p.waitForStarted())
            return false;
        QElapsedTimer t;
        t.start();
        while (!p.canReadLine() && p.state() == QProcess::Running && t.elapsed() < 30000)
            p.waitForReadyRead(100);
        const auto m = QRegularExpression(QStringLiteral("discovery=[0-9.]+:(\\d+) control=(\\d+)"))
                           .match(QString::fromLatin1(p.readLine()));
        discoveryPort = quint16(m.captured(1).toUInt());
        controlPort = quint16(m.captured(2).toUInt());
        return m.hasMatch();
    }

    ~Program()
    {
        if (p.state() != QProcess::NotRunning) {
            p.terminate();
            p.waitForFinished(3000);
        }
    }
};

// The reply to one command, waited for up to `waitMs` (a whole line ends
// the wait at once); for a controller that must stay silent, how long it is
// listened to.
QByteArray ask(quint16 port, const char *ip, const QByteArray &command, int waitMs = 10000)
{
    QTcpSocket c;
    c.connectToHost(QHostAddress(QString::fromLatin1(ip)), port);
    if (!c.waitForConnected(10000))
        return "no connection";
    c.write(command);
    QByteArray in;
    QElapsedTimer t;
    t.start();
    while (!in.endsWith("\r\n") && t.elapsed() < waitMs && c.waitForReadyRead(int(waitMs - t.elapsed())))
        in += c.readAll();
    return in;
}

} // namespace

class TestSimProgram : public QObject {
    Q_OBJECT

private slots:
    void refusesToLeaveLoopback_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("netnsVariable");
        QTest::newRow("no netns") << QStringList {} << "not inside scripts/netns" << false;
        // The variable alone, outside a user namespace, proves nothing.
        QTest::newRow("variable on the host") << QStringList {} << "not inside scripts/netns" << true;
        QTest::newRow("lan controllers") << QStringList { QStringLiteral("--loopback"), QStringLiteral("9"),
            QStringLiteral("--first"), QStringLiteral("10.77.0.10") }
                                         << "controllers live on loopback" << false;
        QTest::newRow("lan replies") << QStringList { QStringLiteral("--loopback"), QStringLiteral("9"),
            QStringLiteral("--reply-address"), QStringLiteral("225.12.13.14") }
                                     << "discovery stays on loopback" << false;
        QTest::newRow("bad count") << QStringList { QStringLiteral("--loopback"), QStringLiteral("9"),
            QStringLiteral("--devices"), QStringLiteral("301") }
                                   << "--devices wants 1 to 300" << false;
    }

    void refusesToLeaveLoopback()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(bool, netnsVariable);
        QProcess p;
        QProcessEnvironment env = hostEnvironment();
        if (netnsVariable) {
            QFile map(QStringLiteral("/proc/self/uid_map"));
            if (!map.open(QIODevice::ReadOnly) || map.readAll().simplified() != "0 0 4294967295")
                QSKIP("this test runs inside a user namespace");
            env.insert(QStringLiteral("TESSELLAN_NETNS"), QStringLiteral("1"));
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZARN_SIM_PATH), args);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        const QString err = QString::fromLatin1(p.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    void controllersFileRecordAndReload()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("sim.json"));
        const QString record = dir.filePath(QStringLiteral("record.jsonl"));
        auto writeConfig = [&](const QByteArray &json) {
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(json);
        };
        writeConfig(R"({"count": 3, "controllers": [{"index": 1, "faults": {"silentMnemonics": ["RVER"]}}]})");

        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        Program sim;
        QVERIFY2(sim.start({ QStringLiteral("--loopback"), QString::number(receiver.localPort()),
                     QStringLiteral("--config"), config, QStringLiteral("--record"), record }),
            sim.err.constData());

        const discovery::Bytes req = discovery::searchRequest();
        QUdpSocket out;
        out.writeDatagram(
            reinterpret_cast<const char *>(req.data()), qint64(req.size()), QHostAddress::LocalHost, sim.discoveryPort);
        int replies = 0;
        auto drain = [&] {
            while (receiver.hasPendingDatagrams()) {
                receiver.receiveDatagram();
                ++replies;
            }
        };
        // The three replies however slowly they come; a fourth would show in the quiet after.
        QElapsedTimer t;
        t.start();
        while (replies < 3 && t.elapsed() < 30000) {
            receiver.waitForReadyRead(100);
            drain();
        }
        while (receiver.waitForReadyRead(300))
            drain();
        QCOMPARE(replies, 3);

        QCOMPARE(ask(sim.controlPort, "127.0.0.3", "RVER\r\n", 300), QByteArray());
        QCOMPARE(ask(sim.controlPort, "127.0.0.2", "RVER\r\n"), QByteArray("VERS110\r\n"));

        writeConfig(R"({"count": 3})");
        ::kill(pid_t(sim.p.processId()), SIGHUP);
        QTRY_VERIFY(sim.err.contains("faults reloaded"));
        QCOMPARE(ask(sim.controlPort, "127.0.0.3", "RVER\r\n"), QByteArray("VERS110\r\n"));

        sim.p.terminate();
        QVERIFY(sim.p.waitForFinished(30000));
        QCOMPARE(sim.p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.p.exitCode(), 0);

        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        // The search once per controller, then the three commands.
        QCOMPARE(lines.size(), 6);
        QStringList seen;
        for (const QByteArray &l : lines) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            seen << QStringLiteral("%1 %2 %3")
                        .arg(o.value(QStringLiteral("kind")).toString())
                        .arg(o.value(QStringLiteral("controller")).toInt())
                        .arg(o.value(QStringLiteral("hex")).toString());
        }
        QCOMPARE(seen,
            (QStringList { QStringLiteral("udp 0 0100ffff"), QStringLiteral("udp 1 0100ffff"),
                QStringLiteral("udp 2 0100ffff"), QStringLiteral("tcp 1 525645520d0a"),
                QStringLiteral("tcp 0 525645520d0a"), QStringLiteral("tcp 1 525645520d0a") }));
    }
};

QTEST_GUILESS_MAIN(TestSimProgram)
#include "tst_sim_program.moc"
