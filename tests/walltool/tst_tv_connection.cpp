// The connection layer on loopback: framing of replies, the dispatch order,
// the "ALL IP" fan-out, replies on sockets that are not selected, and the
// exchange that every sequence runs on.
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "connection.h"
#include "exchange.h"

using namespace tv;

namespace {

// Plain devices: one listening server per address, sharing one port.
struct Peers {
    QList<QTcpServer *> servers;
    QList<QTcpSocket *> accepted; // by device index, once connected
    quint16 port = 0;

    bool open(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto *s = new QTcpServer;
            if (!s->listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i)), port))
                return false;
            port = s->serverPort();
            servers << s;
            accepted << nullptr;
        }
        return true;
    }
    QStringList addresses() const
    {
        QStringList out;
        for (int i = 0; i < servers.size(); ++i)
            out << QStringLiteral("127.0.0.%1").arg(2 + i);
        return out;
    }
    bool accept(int i)
    {
        if (!servers[i]->hasPendingConnections() && !servers[i]->waitForNewConnection(2000))
            return false;
        accepted[i] = servers[i]->nextPendingConnection();
        return accepted[i] != nullptr;
    }
    QByteArray read(int i, int bytes)
    {
        QByteArray got;
        while (got.size() < bytes && (accepted[i]->bytesAvailable() || accepted[i]->waitForReadyRead(2000)))
            got += accepted[i]->readAll();
        return got;
    }
    ~Peers() { qDeleteAll(servers); }
};

// The connect wait, as the window runs it.
bool connectNow(Connection &c, int index)
{
    Exchange x(c, 1000);
    return x.waitConnected(index, 2000);
}

QByteArray bytes(std::string_view v)
{
    return QByteArray(v.data(), qsizetype(v.size()));
}

} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void streamWithoutLineEndIsHandedOnInPieces();
    void floodLeavesRoomForOtherEvents();
    void dispatchOrder();
    void familyRegisteredTwice();
    void fanOutSkipsSocketsThatAreDown();
    void repliesOfOtherDevicesAreDropped();
    void exchangeRequest();
    void exchangeRunsATable();
    void exchangeRefusesASecond();
    void exchangeOutlivesTheConnection();
};

void TestConnection::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks"); // "" = a pause of 5 quiet gaps
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QByteArray>("noise");
    using L = QList<QByteArray>;
    QTest::newRow("one") << L { "POWE001\r\n" } << L { "POWE001\r\n" } << QByteArray();
    QTest::newRow("coalesced") << L { "POWE001\r\nMODN002\r\n" } << L { "POWE001\r\n", "MODN002\r\n" } << QByteArray();
    QTest::newRow("split") << L { "PO", "WE0", "01\r\n" } << L { "POWE001\r\n" } << QByteArray();
    QTest::newRow("split at CR LF") << L { "POWE001\r", "\nMODN" } << L { "POWE001\r\n" } << QByteArray();
    QTest::newRow("no CR LF: after a quiet gap") << L { "VERS110" } << L { "VERS110" } << QByteArray();
    QTest::newRow("two units in one reply stay one")
        << L { "OUTP001CBHV007\r\n" } << L { "OUTP001CBHV007\r\n" } << QByteArray();
    QTest::newRow("pause inside a reply once a line has ended")
        << L { "POWE001\r\nMO", "", "DN002\r\n" } << L { "POWE001\r\n", "MODN002\r\n" } << QByteArray();
    QTest::newRow("greeting without CR LF, apart")
        << L { "login: ", "", "POWE001\r\n" } << L { "POWE001\r\n" } << QByteArray("login: ");
    QTest::newRow("greeting without CR LF, joined")
        << L { "login: ", "POWE001\r\n" } << L { "POWE001\r\n" } << QByteArray("login: ");
    QTest::newRow("greeting and reply in one arrival")
        << L { "login: POWE001\r\n" } << L { "POWE001\r\n" } << QByteArray("login: ");
    QTest::newRow("greeting with CR LF") << L { "login: \r\n", "POWE001\r\n" } << L { "POWE001\r\n" }
                                         << QByteArray("login: \r\n");
}

void TestConnection::framing()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, noise);
    const int quietGapMs = 20;
    Peers peers;
    QVERIFY(peers.open(1));
    Connection c(peers.port);
    c.setQuietGapMs(quietGapMs);
    c.setIpList(peers.addresses());
    c.setSelected(0);
    QList<QByteArray> seen;
    c.registerParser(Family::System, [&](std::string_view r) {
        seen << bytes(r);
        return false;
    });
    QByteArray shown;
    connect(&c, &Connection::noiseReceived, this, [&](const QByteArray &t) { shown += t; });
    c.connectSocket(0);
    QVERIFY(connectNow(c, 0));
    QVERIFY(peers.accept(0));
    for (const QByteArray &chunk : chunks) {
        if (chunk.isEmpty()) {
            // A pause well beyond the quiet gap (a retransmission, a slow device).
            QTest::qWait(5 * quietGapMs);
            continue;
        }
        peers.accepted[0]->write(chunk);
        peers.accepted[0]->flush();
        // Each chunk its own arrival.
        QSignalSpy arrived(c.wsk_client(0), &QTcpSocket::readyRead);
        QVERIFY(arrived.wait(2000));
    }
    QTRY_COMPARE(seen, replies);
    QCOMPARE(shown, noise);
}

void TestConnection::streamWithoutLineEndIsHandedOnInPieces()
{
    // A device that never sends CR LF and never pauses must not pile up
    // text without end: it is handed on once it outgrows any reply.
    Peers peers;
    QVERIFY(peers.open(1));
    Connection c(peers.port);
    c.setIpList(peers.addresses());
    c.setSelected(0);
    QList<QByteArray> seen;
    c.registerParser(Family::System, [&](std::string_view r) {
        seen << bytes(r);
        return false;
    });
    c.connectSocket(0);
    QVERIFY(connectNow(c, 0));
    QVERIFY(peers.accept(0));
    const QByteArray chunk(600, 'A');
    const int chunks = 20;
    for (int i = 0; i < chunks; ++i) {
        QSignalSpy arrived(c.wsk_client(0), &QTcpSocket::readyRead);
        peers.accepted[0]->write(chunk);
        peers.accepted[0]->flush();
        QVERIFY(arrived.wait(2000));
    }
    QTRY_COMPARE(seen.join().size(), chunks * chunk.size());
    for (const QByteArray &r : seen)
        QVERIFY2(r.size() <= 2 * Connection::kMaxReplyBytes, QByteArray::number(r.size()));
}

void TestConnection::floodLeavesRoomForOtherEvents()
{
    // 4 MB without CR LF, written at once: reading it must not hold the
    // event loop until the last byte, and no piece may outgrow the cap.
    Peers peers;
    QVERIFY(peers.open(1));
    Connection c(peers.port);
    c.setIpList(peers.addresses());
    c.setSelected(0);
    qint64 total = 0;
    qsizetype largest = 0;
    c.registerParser(Family::System, [&](std::string_view r) {
        total += qint64(r.size());
        largest = std::max(largest, qsizetype(r.size()));
        return false;
    });
    c.connectSocket(0);
    QVERIFY(connectNow(c, 0));
    QVERIFY(peers.accept(0));
    const qint64 flood = 4 << 20;
    QByteArray block(64 * 1024, 'Z');
    qint64 written = 0;
    // Ticks of a timer, and how much had been read at each.
    QList<qint64> readAtTick;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { readAtTick << total; });
    tick.start(0);
    connect(peers.accepted[0], &QTcpSocket::bytesWritten, this, [&] {
        if (written < flood && peers.accepted[0]->bytesToWrite() < 256 * 1024) {
            peers.accepted[0]->write(block);
            written += block.size();
        }
    });
    peers.accepted[0]->write(block);
    written += block.size();
    QTRY_VERIFY_WITH_TIMEOUT(total == flood, 20000);
    tick.stop();
    QVERIFY2(largest <= 2 * Connection::kMaxReplyBytes, QByteArray::number(largest));
    // The timer ran while the flood was being read, not only after it.
    const auto during
        = std::count_if(readAtTick.begin(), readAtTick.end(), [&](qint64 r) { return r > 0 && r < flood; });
    QVERIFY2(during > 10, QByteArray::number(qlonglong(during)));
}

void TestConnection::dispatchOrder()
{
    Connection c;
    QStringList calls;
    auto parser = [&](const QString &name, bool takes) {
        return [&calls, name, takes](std::string_view) {
            calls << name;
            return takes;
        };
    };
    // Registered out of order; run in the reception order. At the network
    // set / re-link / factory reset position the first parser that takes the
    // reply ends that position; later positions still run.
    c.registerParser(Family::WindowRead, parser("window", false));
    c.registerParser(Family::Reset, parser("reset", true));
    c.registerParser(Family::System, parser("system", true));
    c.registerParser(Family::NetSet, parser("net set", false));
    c.registerParser(Family::Relink, parser("relink", true));
    c.registerParser(Family::Io, parser("io", false));
    c.registerParser(Family::Preset, parser("preset", false));
    c.registerParser(Family::WallReset, parser("wall reset", true));
    c.registerParser(Family::Recall, parser("recall", true));
    c.registerParser(Family::Layout, parser("layout", true));
    QSignalSpy received(&c, &Connection::replyReceived);
    QSignalSpy dispatched(&c, &Connection::dispatched);
    c.dispatch("IPMD001\r\n");
    QCOMPARE(calls, (QStringList { "system", "io", "net set", "relink", "layout", "recall", "wall reset", "window" }));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("IPMD001\r\n"));
    QCOMPARE(dispatched.count(), 1);
}

void TestConnection::familyRegisteredTwice()
{
    Connection c;
    c.registerParser(Family::Image, [](std::string_view) { return false; });
    QVERIFY_THROWS_EXCEPTION(std::logic_error, c.registerParser(Family::Image, [](std::string_view) { return true; }));
    QCOMPARE(c.registeredFamilies(), QList<Family> { Family::Image });
}

void TestConnection::fanOutSkipsSocketsThatAreDown()
{
    Peers peers;
    QVERIFY(peers.open(3));
    Connection c(peers.port);
    QStringList ips = peers.addresses();
    delete peers.servers.takeAt(1); // device 1 is down
    peers.accepted.removeAt(1);
    c.setIpList(ips);
    c.setSelected(0);
    for (int i = 0; i < 3; ++i)
        c.connectSocket(i);
    QVERIFY(connectNow(c, 0));
    QVERIFY(connectNow(c, 2));
    QVERIFY(!connectNow(c, 1));
    QVERIFY(peers.accept(0));
    QVERIFY(peers.accept(1)); // device 2
    QCOMPARE(c.writeAll("SPOW 0\r\n"), 2);
    QVERIFY(!c.write(1, "SPOW 0\r\n"));
    QCOMPARE(peers.read(0, 8), QByteArray("SPOW 0\r\n"));
    QCOMPARE(peers.read(1, 8), QByteArray("SPOW 0\r\n"));
    // A line written just before the sockets close still goes out.
    QVERIFY(c.write(0, "SDEF\r\n"));
    c.closeSockets(3);
    QCOMPARE(peers.read(0, 6), QByteArray("SDEF\r\n"));
}

void TestConnection::repliesOfOtherDevicesAreDropped()
{
    Peers peers;
    QVERIFY(peers.open(2));
    Connection c(peers.port);
    c.setIpList(peers.addresses());
    c.setSelected(0);
    QList<QByteArray> seen;
    c.registerParser(Family::System, [&](std::string_view r) {
        seen << bytes(r);
        return true;
    });
    c.connectSocket(0);
    c.connectSocket(1);
    QVERIFY(connectNow(c, 0));
    QVERIFY(connectNow(c, 1));
    QVERIFY(peers.accept(0));
    QVERIFY(peers.accept(1));

    peers.accepted[1]->write("POWE000\r\n");
    QSignalSpy arrived(c.wsk_client(1), &QTcpSocket::readyRead);
    QVERIFY(arrived.wait(2000));
    // Read and thrown away: not parsed now, not taken for a reply later.
    QCOMPARE(c.wsk_client(1)->bytesAvailable(), 0);
    QVERIFY(seen.isEmpty());
    c.setSelected(1);
    peers.accepted[1]->write("POWE001\r\n");
    QTRY_COMPARE(seen, QList<QByteArray> { "POWE001\r\n" });
}

namespace {

// A peer that answers each command line from a script, and a parser for
// the system family that counts POWE and MODN at steps 1 and 2.
struct Rig {
    Peers peers;
    std::unique_ptr<Connection> c;
    QMap<QByteArray, QByteArray> answers; // command line -> reply bytes

    bool open()
    {
        if (!peers.open(1))
            return false;
        c = std::make_unique<Connection>(peers.port);
        c->setIpList(peers.addresses());
        c->setSelected(0);
        c->registerParser(Family::System, [this](std::string_view r) {
            quint8 &step = c->steps().step_status;
            if ((step == 1 && control::hasTag(r, 1, "POWE")) || (step == 2 && control::hasTag(r, 1, "MODN"))) {
                ++step;
                return true;
            }
            return false;
        });
        c->connectSocket(0);
        if (!connectNow(*c, 0) || !peers.accept(0))
            return false;
        QTcpSocket *s = peers.accepted[0];
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
            const QByteArray got = s->readAll();
            answered += got;
            pending += got;
            qsizetype end;
            while ((end = pending.indexOf("\r\n")) >= 0) {
                const QByteArray line = pending.left(end + 2);
                pending.remove(0, end + 2);
                if (answers.contains(line))
                    s->write(answers.value(line));
            }
        });
        return true;
    }
    QByteArray pending;
    QByteArray answered; // every byte the peer got
};

} // namespace

void TestConnection::exchangeRequest()
{
    Rig rig;
    QVERIFY(rig.open());
    Connection &c = *rig.c;
    QStringList told;
    auto tell
        = [&](Exchange::Result r, const QString &awaited) { told << QStringLiteral("%1 %2").arg(int(r)).arg(awaited); };
    {
        // Answered: the step byte is back to 0 when the request returns.
        rig.answers["SPOW 0\r\n"] = "POWE000\r\n";
        Exchange x(c, 2000, tell);
        QVERIFY(x.isOpen());
        QVERIFY(c.busy());
        QCOMPARE(x.request(Family::System, 1, "SPOW 0\r\n", false, 2), Exchange::Result::Done);
        QCOMPARE(c.steps().step_status, 0);
    }
    QVERIFY(!c.busy());
    {
        // Not answered: told once; later requests of the sequence send nothing.
        Exchange x(c, 50, tell);
        QCOMPARE(x.request(Family::System, 1, "RPOW\r\n", false, 2), Exchange::Result::NoReply);
        QCOMPARE(c.steps().step_status, 0);
        QCOMPARE(x.request(Family::System, 1, "RMDN\r\n", false, 2), Exchange::Result::NoReply);
    }
    QCOMPARE(told, QStringList { "1 RPOW" });
    QTRY_COMPARE(rig.answered, QByteArray("SPOW 0\r\nRPOW\r\n"));
    told.clear();
    {
        // The device hangs up while we wait: the wait ends at once.
        Exchange x(c, 5000, tell);
        QTimer::singleShot(20, rig.peers.accepted[0], [&] { rig.peers.accepted[0]->disconnectFromHost(); });
        QElapsedTimer t;
        t.start();
        QCOMPARE(x.request(Family::System, 1, "RPOW\r\n", false, 2), Exchange::Result::Lost);
        QVERIFY(t.elapsed() < 4000);
        QCOMPARE(c.steps().step_status, 0);
    }
    QCOMPARE(told, QStringList { "2 RPOW" });
}

void TestConnection::exchangeRunsATable()
{
    Rig rig;
    QVERIFY(rig.open());
    static constexpr ReadRow rows[] = { { "RPOW", "POWE", 1, 1 }, { "RMDN", "MODN", 1, 2 } };
    const ReadTable table(Family::System, rows);
    // Two replies in one arrival, the second one early: the step it reached
    // counts, and the sequence completes.
    rig.answers["RPOW\r\n"] = "POWE001\r\nMODN003\r\n";
    rig.answers["RMDN\r\n"] = "MODN003\r\n";
    QStringList told;
    Exchange x(*rig.c, 2000, [&](Exchange::Result, const QString &a) { told << a; });
    QCOMPARE(x.run(table), Exchange::Result::Done);
    QCOMPARE(rig.c->steps().step_status, 0);
    QVERIFY(told.isEmpty());
    // The next command went out from within the reply's dispatch.
    QTRY_COMPARE(rig.answered, QByteArray("RPOW\r\nRMDN\r\n"));
}

void TestConnection::exchangeRefusesASecond()
{
    Connection c;
    Exchange first(c, 100);
    Exchange second(c, 100);
    QVERIFY(first.isOpen());
    QVERIFY(!second.isOpen());
    QCOMPARE(second.request(Family::Reset, 1, "SDEF\r\n", false, 2), Exchange::Result::Gone);
    QCOMPARE(c.steps().step_reset, 0);
}

void TestConnection::exchangeOutlivesTheConnection()
{
    Rig rig;
    QVERIFY(rig.open());
    QStringList told;
    Exchange x(*rig.c, 5000, [&](Exchange::Result, const QString &a) { told << a; });
    QTimer::singleShot(20, this, [&] { rig.c.reset(); });
    QCOMPARE(x.request(Family::System, 1, "RPOW\r\n", false, 2), Exchange::Result::Gone);
    QVERIFY(x.gone());
    QVERIFY(told.isEmpty());
}

QTEST_MAIN(TestConnection)
#include "tst_tv_connection.moc"
