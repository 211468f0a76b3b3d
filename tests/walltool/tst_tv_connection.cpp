// The connection layer on loopback: framing of replies, the dispatch order,
// the "ALL IP" fan-out, replies on sockets that are not selected, and the
// bounded waits.
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "connection.h"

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

} // namespace

class TestConnection : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void streamWithoutLineEndIsHandedOnInPieces();
    void dispatchOrder();
    void fanOutSkipsSocketsThatAreDown();
    void repliesOfOtherDevicesAreDropped();
    void waits();
};

void TestConnection::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::newRow("one") << QList<QByteArray> { "POWE001\r\n" } << QList<QByteArray> { "POWE001\r\n" };
    QTest::newRow("coalesced") << QList<QByteArray> { "POWE001\r\nMODN002\r\n" }
                               << QList<QByteArray> { "POWE001\r\n", "MODN002\r\n" };
    QTest::newRow("split") << QList<QByteArray> { "PO", "WE0", "01\r\n" } << QList<QByteArray> { "POWE001\r\n" };
    QTest::newRow("split at CR LF") << QList<QByteArray> { "POWE001\r", "\nMODN" }
                                    << QList<QByteArray> { "POWE001\r\n", "MODN" };
    QTest::newRow("no CR LF: after a quiet gap") << QList<QByteArray> { "VERS110" } << QList<QByteArray> { "VERS110" };
    QTest::newRow("two units in one reply stay one")
        << QList<QByteArray> { "OUTP001CBHV007\r\n" } << QList<QByteArray> { "OUTP001CBHV007\r\n" };
}

void TestConnection::framing()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, replies);
    Peers peers;
    QVERIFY(peers.open(1));
    Connection c(peers.port);
    c.setIpList(peers.addresses());
    c.setSelected(0);
    QList<QByteArray> seen;
    c.addParser(1, 0, [&](std::string_view r) {
        seen << QByteArray(r.data(), qsizetype(r.size()));
        return false;
    });
    c.connectSocket(0);
    QVERIFY(c.waitConnected(0, 2000));
    QVERIFY(peers.accept(0));
    for (const QByteArray &chunk : chunks) {
        peers.accepted[0]->write(chunk);
        peers.accepted[0]->flush();
        // Each chunk its own arrival.
        QSignalSpy arrived(c.wsk_client(0), &QTcpSocket::readyRead);
        QVERIFY(arrived.wait(2000));
    }
    QTRY_COMPARE(seen, replies);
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
    c.addParser(1, 0, [&](std::string_view r) {
        seen << QByteArray(r.data(), qsizetype(r.size()));
        return false;
    });
    c.connectSocket(0);
    QVERIFY(c.waitConnected(0, 2000));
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
        QVERIFY2(r.size() <= Connection::kMaxReplyBytes + chunk.size(), QByteArray::number(r.size()));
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
    // Registered out of order; run by slot, then rank. In slot 4 the first
    // parser that takes the reply ends the slot; other slots still run.
    c.addParser(12, 0, parser("window", false));
    c.addParser(4, 30, parser("reset", true));
    c.addParser(1, 0, parser("system", true));
    c.addParser(4, 0, parser("net set", false));
    c.addParser(4, 10, parser("relink", true));
    c.addParser(2, 0, parser("io", false));
    QSignalSpy received(&c, &Connection::replyReceived);
    QSignalSpy dispatched(&c, &Connection::dispatched);
    c.dispatch("IPMD001\r\n");
    QCOMPARE(calls, (QStringList { "system", "io", "net set", "relink", "window" }));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("IPMD001\r\n"));
    QCOMPARE(dispatched.count(), 1);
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
    QVERIFY(c.waitConnected(0, 2000));
    QVERIFY(c.waitConnected(2, 2000));
    QVERIFY(!c.waitConnected(1, 2000));
    QVERIFY(peers.accept(0));
    QVERIFY(peers.accept(1)); // device 2
    QCOMPARE(c.writeAll("SPOW 0\r\n", 3), 2);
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
    c.addParser(1, 0, [&](std::string_view r) {
        seen << QByteArray(r.data(), qsizetype(r.size()));
        return true;
    });
    c.connectSocket(0);
    c.connectSocket(1);
    QVERIFY(c.waitConnected(0, 2000));
    QVERIFY(c.waitConnected(1, 2000));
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

void TestConnection::waits()
{
    Peers peers;
    QVERIFY(peers.open(1));
    Connection c(peers.port);
    c.setIpList(QStringList { peers.addresses().first(), QStringLiteral("0.0.0.0x"), QStringLiteral("0.0.0.0"),
        QStringLiteral("255.255.255.255"), QStringLiteral("225.12.13.14") });
    c.setSelected(0);
    quint8 step = 1;
    c.addParser(1, 0, [&](std::string_view r) {
        if (step == 1 && control::hasTag(r, 1, "POWE"))
            step = 2;
        return false;
    });
    // Nothing to connect to: no attempt, no wait.
    for (int i = 1; i <= 4; ++i) {
        c.connectSocket(i);
        QCOMPARE(c.wsk_client(i)->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!c.waitConnected(i, 5000));
    }

    QCOMPARE(c.waitUntil([&] { return step == 2; }, 50), Connection::WaitResult::Lost);
    c.connectSocket(0);
    QVERIFY(c.waitConnected(0, 2000));
    QVERIFY(peers.accept(0));
    QCOMPARE(c.waitUntil([&] { return step == 2; }, 50), Connection::WaitResult::TimedOut);
    QVERIFY(!c.waiting());
    peers.accepted[0]->write("POWE001\r\n");
    QCOMPARE(c.waitUntil([&] { return step == 2; }, 5000), Connection::WaitResult::Done);
    step = 1;
    // The device hangs up while we wait: the wait ends at once.
    QTimer::singleShot(20, peers.accepted[0], [&] { peers.accepted[0]->disconnectFromHost(); });
    QElapsedTimer t;
    t.start();
    QCOMPARE(c.waitUntil([&] { return step == 2; }, 5000), Connection::WaitResult::Lost);
    QVERIFY(t.elapsed() < 4000);
}

QTEST_MAIN(TestConnection)
#include "tst_tv_connection.moc"
