// One link per controller and the link set on loopback, against plain TCP
// peers: framing of replies, floods, the dispatch order, one parser per
// family, the "ALL IP" fan-out, step bytes per link, and the bounded
// exchange every job runs on (answers, silence, hang-ups, early and split
// replies, greetings), the queue of jobs, a link that dies mid-job, and the
// bounded connect.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "../hanging_listener.h"
#include "../link_testing.h"
#include "control_protocol.h"
#include "link_set.h"

using namespace tv;

namespace {

QByteArray bytes(std::string_view v)
{
    return QByteArray(v.data(), qsizetype(v.size()));
}

// A piece of an answer, written `pauseMs` after the piece before it.
// Empty bytes: the peer hangs up instead.
struct Piece {
    int pauseMs = 0;
    QByteArray bytes;
    bool operator==(const Piece &) const = default;
};
using Answer = QList<Piece>;
using Script = QMap<QByteArray, Answer>; // command line -> its answer

Answer now(const QByteArray &b)
{
    return { { 0, b } };
}

// Plain controllers: one listening server per address (127.0.0.2, ...),
// all on one port. Each records the bytes it got and answers command
// lines from its script.
class Peers {
public:
    bool open(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto d = std::make_unique<Device>();
            d->server = std::make_unique<QTcpServer>();
            if (!d->server->listen(QHostAddress(address(i)), m_port))
                return false;
            m_port = d->server->serverPort();
            m_devices.push_back(std::move(d));
        }
        return true;
    }
    quint16 port() const { return m_port; }
    static QString address(int i) { return QStringLiteral("127.0.0.%1").arg(2 + i); }
    QList<LinkSet::Controller> controllers() const
    {
        QList<LinkSet::Controller> out;
        for (int i = 0; i < int(m_devices.size()); ++i)
            out.append({ QStringLiteral("02:5A:52:4E:00:%1").arg(i, 2, 10, QLatin1Char('0')), address(i) });
        return out;
    }
    // A controller that is down: its connects are refused.
    void down(int i) { m_devices[std::size_t(i)]->server.reset(); }
    bool accept(int i)
    {
        Device *d = m_devices[std::size_t(i)].get();
        if (!QTest::qWaitFor([d] { return d->server->hasPendingConnections(); }, 5000))
            return false;
        QTcpSocket *s = d->server->nextPendingConnection();
        d->socket = s;
        QObject::connect(s, &QTcpSocket::readyRead, s, [d, s] {
            const QByteArray in = s->readAll();
            d->got += in;
            d->pending += in;
            qsizetype end;
            while ((end = d->pending.indexOf("\r\n")) >= 0) {
                const QByteArray line = d->pending.left(end + 2);
                d->pending.remove(0, end + 2);
                if (d->script.contains(line))
                    play(s, d->script.value(line));
            }
        });
        return true;
    }
    QTcpSocket *socket(int i) const { return m_devices[std::size_t(i)]->socket; }
    QByteArray got(int i) const { return m_devices[std::size_t(i)]->got; }
    void setScript(int i, const Script &s) { m_devices[std::size_t(i)]->script = s; }

    // Writes the pieces in turn, each after its pause.
    static void play(QTcpSocket *s, Answer answer)
    {
        if (answer.isEmpty())
            return;
        const Piece p = answer.takeFirst();
        auto go = [s, p, answer] {
            if (p.bytes.isEmpty()) {
                s->disconnectFromHost();
                return;
            }
            s->write(p.bytes);
            s->flush();
            play(s, answer);
        };
        if (p.pauseMs > 0)
            QTimer::singleShot(p.pauseMs, s, go);
        else
            go();
    }

private:
    struct Device {
        std::unique_ptr<QTcpServer> server;
        QTcpSocket *socket = nullptr; // the server's child
        QByteArray got, pending;
        Script script;
    };
    std::vector<std::unique_ptr<Device>> m_devices;
    quint16 m_port = 0;
};

// Connects `link` to peer `i` and takes the connection on the peer's side.
bool connectPeer(DeviceLink &link, Peers &peers, int i)
{
    link.connectTo(Peers::address(i));
    return QTest::qWaitFor([&] { return link.isConnected(); }, 5000) && peers.accept(i);
}

} // namespace

Q_DECLARE_METATYPE(tv::Plan)
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(tv::LinkFailure)

class TestLink : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void streamWithoutLineEndIsHandedOnInPieces();
    void floodLeavesRoomForOtherEvents();
    void dispatchOrder();
    void oneParserPerFamily();
    void fanOutSkipsLinksThatAreDown();
    void stepsArePerLink();
    void exchanges_data();
    void exchanges();
    void jobsQueueOneAtATime();
    void linkDestroyedMidJob();
    void boundedConnectTellsOnce_data();
    void boundedConnectTellsOnce();
};

void TestLink::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks"); // "" = the next chunk comes after 5 quiet gaps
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

void TestLink::framing()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, noise);
    // Long enough that back-to-back chunks never look like a pause, even
    // on a loaded machine.
    const int quietGapMs = 200;
    Peers peers;
    QVERIFY(peers.open(1));
    DeviceLink link(0, peers.port());
    link.setQuietGapMs(quietGapMs);
    QList<QByteArray> seen, received;
    link.setParser(Family::System, [&](std::string_view r) {
        seen << bytes(r);
        return false;
    });
    QByteArray shown;
    connect(&link, &DeviceLink::noiseReceived, this, [&](const QByteArray &t) { shown += t; });
    connect(&link, &DeviceLink::replyReceived, this, [&](const QByteArray &r) { received << r; });
    QVERIFY(connectPeer(link, peers, 0));
    int pauseMs = 0;
    for (const QByteArray &chunk : chunks) {
        if (chunk.isEmpty()) {
            // A pause well beyond the quiet gap (a retransmission, a slow controller).
            pauseMs = 5 * quietGapMs;
            continue;
        }
        // Each chunk its own arrival.
        QSignalSpy arrived(DeviceLinkTesting::socket(link), &QTcpSocket::readyRead);
        Peers::play(peers.socket(0), { { pauseMs, chunk } });
        QVERIFY(arrived.wait(pauseMs + 5000));
        pauseMs = 0;
    }
    QTRY_COMPARE(seen, replies);
    // Every reply reaches the parsers unchanged, and is then told as it came.
    QCOMPARE(received, replies);
    QCOMPARE(shown, noise);
}

void TestLink::streamWithoutLineEndIsHandedOnInPieces()
{
    // A controller that never sends CR LF and never pauses must not pile up
    // text without end: it is handed on once it outgrows any reply.
    Peers peers;
    QVERIFY(peers.open(1));
    DeviceLink link(0, peers.port());
    QList<QByteArray> seen;
    link.setParser(Family::System, [&](std::string_view r) {
        seen << bytes(r);
        return false;
    });
    QVERIFY(connectPeer(link, peers, 0));
    const QByteArray chunk(600, 'A');
    const int chunks = 20;
    for (int i = 0; i < chunks; ++i) {
        QSignalSpy arrived(DeviceLinkTesting::socket(link), &QTcpSocket::readyRead);
        Peers::play(peers.socket(0), now(chunk));
        QVERIFY(arrived.wait(5000));
    }
    QTRY_COMPARE(seen.join().size(), chunks * chunk.size());
    QCOMPARE(seen.join(), QByteArray(chunks * chunk.size(), 'A'));
    for (const QByteArray &r : seen)
        QVERIFY2(r.size() <= 2 * DeviceLink::kMaxReplyBytes, QByteArray::number(r.size()));
}

void TestLink::floodLeavesRoomForOtherEvents()
{
    // 4 MB without CR LF, written at once: reading it must not hold the
    // event loop until the last byte, and no piece may outgrow the cap.
    Peers peers;
    QVERIFY(peers.open(1));
    DeviceLink link(0, peers.port());
    qint64 total = 0;
    qsizetype largest = 0;
    link.setParser(Family::System, [&](std::string_view r) {
        total += qint64(r.size());
        largest = std::max(largest, qsizetype(r.size()));
        return false;
    });
    QVERIFY(connectPeer(link, peers, 0));
    QTcpSocket *peer = peers.socket(0);
    const qint64 flood = 4 << 20;
    const QByteArray block(64 * 1024, 'Z');
    qint64 written = 0;
    // Ticks of a timer, and how much had been read at each.
    QList<qint64> readAtTick;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { readAtTick << total; });
    tick.start(0);
    connect(peer, &QTcpSocket::bytesWritten, this, [&] {
        if (written < flood && peer->bytesToWrite() < 256 * 1024) {
            peer->write(block);
            written += block.size();
        }
    });
    peer->write(block);
    written += block.size();
    QTRY_VERIFY_WITH_TIMEOUT(total == flood, 30000);
    tick.stop();
    QVERIFY2(largest <= 2 * DeviceLink::kMaxReplyBytes, QByteArray::number(largest));
    // The timer ran while the flood was being read, not only after it.
    const auto during
        = std::count_if(readAtTick.begin(), readAtTick.end(), [&](qint64 r) { return r > 0 && r < flood; });
    QVERIFY2(during > 10, QByteArray::number(qlonglong(during)));
}

void TestLink::dispatchOrder()
{
    {
        DeviceLink link(0);
        QStringList calls;
        auto parser = [&](const QString &name, bool takes) {
            return [&calls, name, takes](std::string_view) {
                calls << name;
                return takes;
            };
        };
        // Set out of order; run in the reception order. At the network set /
        // re-link / factory reset position the first parser that takes the
        // reply ends that position; later positions still run.
        link.setParser(Family::WindowRead, parser("window", false));
        link.setParser(Family::Reset, parser("reset", true));
        link.setParser(Family::System, parser("system", true));
        link.setParser(Family::NetSet, parser("net set", false));
        link.setParser(Family::Relink, parser("relink", true));
        link.setParser(Family::Io, parser("io", false));
        link.setParser(Family::Preset, parser("preset", false));
        link.setParser(Family::WallReset, parser("wall reset", true));
        link.setParser(Family::Recall, parser("recall", true));
        link.setParser(Family::Layout, parser("layout", true));
        QSignalSpy received(&link, &DeviceLink::replyReceived);
        link.dispatch("IPMD001\r\n");
        QCOMPARE(
            calls, (QStringList { "system", "io", "net set", "relink", "layout", "recall", "wall reset", "window" }));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toByteArray(), QByteArray("IPMD001\r\n"));
    }
    {
        // The engine's own parsers in the same order: "IPMD" answers the
        // network read and, in the first-match position, the network set
        // only; the re-link, listed after it, keeps waiting.
        DeviceLink link(0);
        StepBytes &s = DeviceLinkTesting::steps(link);
        s.step_net_read = 1;
        s.step_net_set = 1;
        s.step_relink = 1;
        link.dispatch("IPMD001\r\n");
        QCOMPARE(s.step_net_read, 2);
        QCOMPARE(s.step_net_set, 2);
        QCOMPARE(s.step_relink, 1);
        QCOMPARE(link.model().number(Value::NetMode), std::optional<int>(1));
    }
}

void TestLink::oneParserPerFamily()
{
    // A view's parser takes the family's place: one parser per family runs,
    // the last one set, and not the engine's beside it.
    DeviceLink link(0);
    DeviceLinkTesting::steps(link).step_img = 1;
    QStringList calls;
    link.setParser(Family::Image, [&](std::string_view) {
        calls << "first";
        return false;
    });
    link.setParser(Family::Image, [&](std::string_view) {
        calls << "second";
        return false;
    });
    link.dispatch("BRIV001BRIV050\r\n");
    QCOMPARE(calls, QStringList { "second" });
    QCOMPARE(link.steps().step_img, 1);
    QVERIFY(!link.model().reading(Value::BrightnessA).known());
    // Cleared, the engine's parser is back.
    link.setParser(Family::Image, {});
    link.dispatch("BRIV001BRIV050\r\n");
    QCOMPARE(calls, QStringList { "second" });
    QCOMPARE(link.steps().step_img, 2);
    QCOMPARE(link.model().number(Value::BrightnessA), std::optional<int>(50));
}

void TestLink::fanOutSkipsLinksThatAreDown()
{
    Peers peers;
    QVERIFY(peers.open(3));
    peers.down(1);
    LinkSet links(peers.port());
    links.setControllers(peers.controllers());
    for (int i = 0; i < 3; ++i)
        links.connectLink(i);
    QVERIFY(links.link(1)->state() != QAbstractSocket::UnconnectedState); // it was tried
    QTRY_VERIFY(links.isConnected(0) && links.isConnected(2));
    QTRY_COMPARE(links.link(1)->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(peers.accept(0));
    QVERIFY(peers.accept(2));

    // In index order, back to back; the one that is down is reported.
    QList<QPair<int, QByteArray>> sent;
    connect(&links, &LinkSet::lineSent, this, [&](int i, const QByteArray &l) { sent.append({ i, l }); });
    Step off;
    off.line = "SPOW 0\r\n";
    off.fanOut = true;
    QCOMPARE(links.fanOut(off), QList<int> { 1 });
    QCOMPARE(sent, (QList<QPair<int, QByteArray>> { { 0, "SPOW 0\r\n" }, { 2, "SPOW 0\r\n" } }));
    QSignalSpy downEnded(links.link(1), &DeviceLink::jobFinished);
    links.run(1, LinkSet::lineJob(seq::command("SPOW 0\r\n")));
    QVERIFY(downEnded.wait(5000));
    QCOMPARE(downEnded.at(0).at(1).value<JobResult>().outcome, Outcome::Lost);
    QVERIFY(downEnded.at(0).at(1).value<JobResult>().unconnected);
    QTRY_COMPARE(peers.got(0), QByteArray("SPOW 0\r\n"));
    QTRY_COMPARE(peers.got(2), QByteArray("SPOW 0\r\n"));

    // A job's fan-out line: every listed controller gets it, the job awaits
    // its own controller's answer and names the ones it could not reach.
    peers.setScript(2, { { "SPOW 1\r\n", now("POWE001\r\n") } });
    QSignalSpy ended(&links, &LinkSet::jobFinished);
    links.run(2, seq::power(true, true));
    // Controller 0 gets the line as a job of its own, ended at once.
    QTRY_COMPARE(ended.count(), 2);
    QCOMPARE(ended.at(0).at(0).toInt(), 0);
    QCOMPARE(ended.at(0).at(2).value<JobResult>().outcome, Outcome::Done);
    QCOMPARE(ended.at(1).at(0).toInt(), 2);
    const JobResult r = ended.at(1).at(2).value<JobResult>();
    QCOMPARE(r.outcome, Outcome::Done);
    QCOMPARE(r.notConnected, QList<int> { 1 });
    QCOMPARE(links.names(r.notConnected), QStringLiteral("02:5A:52:4E:00:01"));
    QTRY_COMPARE(peers.got(0), QByteArray("SPOW 0\r\nSPOW 1\r\n"));
    QCOMPARE(peers.got(2), QByteArray("SPOW 0\r\nSPOW 1\r\n"));
    QCOMPARE(links.link(2)->model().number(Value::Power), std::optional<int>(1));

    // A line written just before the links close still goes out.
    links.run(0, LinkSet::lineJob(seq::command("SDEF\r\n")));
    links.abortAll();
    QTRY_COMPARE(peers.got(0), QByteArray("SPOW 0\r\nSPOW 1\r\nSDEF\r\n"));
}

void TestLink::stepsArePerLink()
{
    // Every link parses its own controller's replies, at its own step bytes:
    // a reply on B moves nothing on A, and B's model only changes when B
    // has a job at that step.
    Peers peers;
    QVERIFY(peers.open(2));
    LinkSet links(peers.port());
    links.setControllers(peers.controllers());
    links.connectLink(0);
    links.connectLink(1);
    QTRY_VERIFY(links.isConnected(0) && links.isConnected(1));
    QVERIFY(peers.accept(0));
    QVERIFY(peers.accept(1));
    DeviceLink &a = *links.link(0);
    DeviceLink &b = *links.link(1);
    QSignalSpy endedA(&a, &DeviceLink::jobFinished);
    QSignalSpy endedB(&b, &DeviceLink::jobFinished);
    QSignalSpy replies(&links, &LinkSet::replyReceived);

    const JobId onA = a.run(seq::power(true, false));
    QTRY_COMPARE(peers.got(0), QByteArray("SPOW 1\r\n"));
    QCOMPARE(a.steps().step_status, 1);

    // B speaks while only A has a job: read, dispatched on B, taken by nobody.
    Peers::play(peers.socket(1), now("POWE000\r\n"));
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(replies.at(0).at(0).toInt(), 1);
    QCOMPARE(replies.at(0).at(1).toByteArray(), QByteArray("POWE000\r\n"));
    QCOMPARE(DeviceLinkTesting::socket(b)->bytesAvailable(), 0);
    QCOMPARE(b.traffic().entries().back().direction, TrafficLog::Direction::Unasked);
    QVERIFY(b.steps().allIdle());
    QVERIFY(!b.model().reading(Value::Power).known());
    QCOMPARE(a.steps().step_status, 1);
    QCOMPARE(a.currentJob(), onA);
    QVERIFY(!a.model().reading(Value::Power).known());
    QCOMPARE(endedA.count(), 0);

    // B's own job at step 1: a reply for a step it has not reached moves
    // nothing, the one it awaits does; the stale one above was not kept.
    peers.setScript(1, { { "RPOW\r\n", now("MODN005\r\nPOWE001\r\n") } });
    b.run(seq::read(Family::System, 1, 1));
    QVERIFY(endedB.wait(5000));
    QCOMPARE(endedB.at(0).at(1).value<JobResult>().outcome, Outcome::Done);
    QCOMPARE(b.model().reading(Value::Power).raw, QByteArray("001"));
    QCOMPARE(b.model().number(Value::Power), std::optional<int>(1));
    QVERIFY(!b.model().reading(Value::UnitNumber).known());
    QVERIFY(b.steps().allIdle());
    // A did not move meanwhile.
    QCOMPARE(a.steps().step_status, 1);
    QCOMPARE(endedA.count(), 0);
    QVERIFY(!a.model().reading(Value::Power).known());

    // A's own answer ends A's job.
    Peers::play(peers.socket(0), now("POWE001\r\n"));
    QVERIFY(endedA.wait(5000));
    QCOMPARE(endedA.at(0).at(0).value<JobId>(), onA);
    QCOMPARE(endedA.at(0).at(1).value<JobResult>().outcome, Outcome::Done);
    QCOMPARE(a.model().number(Value::Power), std::optional<int>(1));
    QVERIFY(a.steps().allIdle());
    QCOMPARE(peers.got(1), QByteArray("RPOW\r\n"));
}

void TestLink::exchanges_data()
{
    QTest::addColumn<Plan>("plan");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("greeting"); // written once connected, before the job
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("awaited");
    QTest::addColumn<QByteArray>("got"); // every byte the peer received
    QTest::addColumn<QList<QByteArray>>("replies"); // every reply the link handed on
    QTest::addColumn<QByteArray>("noise");
    QTest::addColumn<int>("value"); // -1: none checked
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("minMs"); // the job took at least (-1: not checked)
    QTest::addColumn<int>("maxMs"); // and less than

    using L = QList<QByteArray>;
    const int done = int(Outcome::Done);
    const Plan twoReads = seq::read(Family::System, 1, 2);
    const Plan oneRead = seq::read(Family::System, 1, 1);
    const QByteArray addresses = "IP00127IP01000IP02000IP03002MA00255MA01000MA02000MA03000GA00127GA01000GA02000GA03001";

    QTest::newRow("answered") << Plan(seq::power(false, false)) << Script { { "SPOW 0\r\n", now("POWE000\r\n") } }
                              << QByteArray() << 5000 << done << "" << QByteArray("SPOW 0\r\n") << L { "POWE000\r\n" }
                              << QByteArray() << int(Value::Power) << QByteArray("000") << -1 << -1;
    // Told once, at the bound; the later line of the job is never sent.
    QTest::newRow("unanswered") << twoReads << Script {} << QByteArray() << 300 << int(Outcome::NoReply) << "RPOW"
                                << QByteArray("RPOW\r\n") << L {} << QByteArray() << -1 << QByteArray() << 300 << -1;
    // The wait ends when the connection does, not at the bound.
    QTest::newRow("hung up while awaited")
        << twoReads << Script { { "RPOW\r\n", { { 20, {} } } } } << QByteArray() << 5000 << int(Outcome::Lost) << "RPOW"
        << QByteArray("RPOW\r\n") << L {} << QByteArray() << -1 << QByteArray() << -1 << 4000;
    // Each answer takes 40 % of the bound, the whole job more than one.
    QTest::newRow("every exchange its own bound")
        << Plan(seq::read(Family::System, 1, 3))
        << Script { { "RPOW\r\n", { { 800, "POWE001\r\n" } } }, { "RMDN\r\n", { { 800, "MODN004\r\n" } } },
               { "RBY\r\n", { { 800, "BYPA000\r\n" } } } }
        << QByteArray() << 2000 << done << "" << QByteArray("RPOW\r\nRMDN\r\nRBY\r\n")
        << L { "POWE001\r\n", "MODN004\r\n", "BYPA000\r\n" } << QByteArray() << int(Value::Bypass) << QByteArray("000")
        << 2000 << -1;
    // A step reached is reached: the early second reply of one arrival
    // answers the next line, which still goes out from the dispatch.
    QTest::newRow("two replies in one arrival, the second answered again")
        << twoReads << Script { { "RPOW\r\n", now("POWE001\r\nMODN003\r\n") }, { "RMDN\r\n", now("MODN003\r\n") } }
        << QByteArray() << 5000 << done << "" << QByteArray("RPOW\r\nRMDN\r\n")
        << L { "POWE001\r\n", "MODN003\r\n", "MODN003\r\n" } << QByteArray() << int(Value::UnitNumber)
        << QByteArray("003") << -1 << -1;
    QTest::newRow("two replies in one arrival, the second never again")
        << twoReads << Script { { "RPOW\r\n", now("POWE001\r\nMODN003\r\n") } } << QByteArray() << 5000 << done << ""
        << QByteArray("RPOW\r\nRMDN\r\n") << L { "POWE001\r\n", "MODN003\r\n" } << QByteArray()
        << int(Value::UnitNumber) << QByteArray("003") << -1 << 4000;
    QTest::newRow("two replies in one arrival, the second for the next sequence")
        << Plan(seq::read(Family::System, 5, 1)).then(seq::read(Family::NetRead, 1, 1))
        << Script { { "RVER\r\n", now("VERS110\r\nIPMD001\r\n") } } << QByteArray() << 5000 << done << ""
        << QByteArray("RVER\r\nRIPM\r\n") << L { "VERS110\r\n", "IPMD001\r\n" } << QByteArray() << int(Value::NetMode)
        << QByteArray("001") << -1 << 4000;
    // The quiet gap never hands on less than the awaited reply: the first
    // reply of a connection, paused inside, is joined.
    for (int pause : { 150, 300 })
        QTest::addRow("first reply split by %d ms", pause)
            << oneRead << Script { { "RPOW\r\n", { { 0, "POWE" }, { pause, "001\r\n" } } } } << QByteArray() << 5000
            << done << "" << QByteArray("RPOW\r\n") << L { "POWE001\r\n" } << QByteArray() << int(Value::Power)
            << QByteArray("001") << -1 << -1;
    // ... and the bound still ends the wait: what is there is handed on.
    QTest::newRow("first reply cut short")
        << oneRead << Script { { "RPOW\r\n", now("POWE") } } << QByteArray() << 600 << int(Outcome::NoReply) << "RPOW"
        << QByteArray("RPOW\r\n") << L { "POWE" } << QByteArray() << -1 << QByteArray() << 600 << -1;
    // Without CR LF the awaited length is the step's: twelve units here.
    QTest::newRow("no CR LF, twelve units split by a pause")
        << Plan(seq::networkRead())
        << Script { { "RIPM\r\n", now("IPMD000") },
               { "RLINK\r\n", { { 0, addresses.left(40) }, { 300, addresses.mid(40) } } } }
        << QByteArray() << 5000 << done << "" << QByteArray("RIPM\r\nRLINK\r\n") << L { "IPMD000", addresses }
        << QByteArray() << int(Value::NetAddress) << QByteArray("127.000.000.002") << -1 << -1;
    // A window edge is two units: a pause after the first never cuts it.
    const Sequence edge = seq::read(Family::WindowRead, 1, 1);
    QTest::newRow("no CR LF, a window edge paused after its first unit")
        << Plan(edge) << Script { { edge.steps.front().line, { { 0, "CHSC001" }, { 300, "PHSV012" } } } }
        << QByteArray() << 5000 << done << "" << edge.steps.front().line << L { "CHSC001PHSV012" } << QByteArray()
        << int(Value::HStartA) << QByteArray("+012") << -1 << -1;
    QTest::newRow("greeting before the first reply")
        << oneRead << Script { { "RPOW\r\n", now("POWE001\r\n") } } << QByteArray("login: ") << 5000 << done << ""
        << QByteArray("RPOW\r\n") << L { "POWE001\r\n" } << QByteArray("login: ") << int(Value::Power)
        << QByteArray("001") << -1 << -1;
    QTest::newRow("greeting joined to the first reply")
        << oneRead << Script { { "RPOW\r\n", now("login: POWE001\r\n") } } << QByteArray() << 5000 << done << ""
        << QByteArray("RPOW\r\n") << L { "POWE001\r\n" } << QByteArray("login: ") << int(Value::Power)
        << QByteArray("001") << -1 << -1;
    QTest::newRow("greeting joined to a first reply split by a pause")
        << oneRead << Script { { "RPOW\r\n", { { 0, "login: POWE" }, { 300, "001\r\n" } } } } << QByteArray() << 5000
        << done << "" << QByteArray("RPOW\r\n") << L { "POWE001\r\n" } << QByteArray("login: ") << int(Value::Power)
        << QByteArray("001") << -1 << -1;
}

void TestLink::exchanges()
{
    QFETCH(Plan, plan);
    QFETCH(Script, script);
    QFETCH(QByteArray, greeting);
    QFETCH(int, boundMs);
    QFETCH(int, outcome);
    QFETCH(QString, awaited);
    QFETCH(QByteArray, got);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QByteArray, noise);
    QFETCH(int, value);
    QFETCH(QByteArray, raw);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    Peers peers;
    QVERIFY(peers.open(1));
    DeviceLink link(0, peers.port());
    link.setReplyTimeoutMs(boundMs);
    QList<QByteArray> received;
    QByteArray shown;
    connect(&link, &DeviceLink::replyReceived, this, [&](const QByteArray &r) { received << r; });
    connect(&link, &DeviceLink::noiseReceived, this, [&](const QByteArray &t) { shown += t; });
    QVERIFY(connectPeer(link, peers, 0));
    peers.setScript(0, script);
    if (!greeting.isEmpty()) {
        Peers::play(peers.socket(0), now(greeting));
        QTRY_COMPARE(shown, greeting);
    }

    QSignalSpy finished(&link, &DeviceLink::jobFinished);
    QElapsedTimer clock;
    clock.start();
    const JobId id = link.run(plan);
    QVERIFY(link.busy());
    QVERIFY(finished.wait(3 * boundMs + 10000));
    const qint64 took = clock.elapsed();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<JobId>(), id);
    const JobResult r = finished.at(0).at(1).value<JobResult>();
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.awaited, awaited);
    QVERIFY(!link.busy());
    QVERIFY(link.steps().allIdle());
    QTRY_COMPARE(peers.got(0), got);
    QTRY_COMPARE(received, replies);
    QCOMPARE(shown, noise);
    QCOMPARE(finished.count(), 1);
    if (value >= 0) {
        const Reading &v = link.model().reading(Value(value));
        QCOMPARE(v.state, Reading::State::Read);
        QCOMPARE(v.raw, raw);
    }
    if (minMs >= 0)
        QVERIFY2(took >= minMs, QByteArray::number(took));
    if (maxMs >= 0)
        QVERIFY2(took < maxMs, QByteArray::number(took));
}

void TestLink::jobsQueueOneAtATime()
{
    // A second job waits for the first: its line is not sent and its step
    // byte not set until the first has ended.
    Peers peers;
    QVERIFY(peers.open(1));
    DeviceLink link(0, peers.port());
    QVERIFY(connectPeer(link, peers, 0));
    QStringList events;
    connect(&link, &DeviceLink::jobStarted, this, [&](JobId id) { events << QStringLiteral("start %1").arg(id); });
    connect(&link, &DeviceLink::jobFinished, this,
        [&](JobId id, const JobResult &r) { events << QStringLiteral("end %1 %2").arg(id).arg(int(r.outcome)); });
    connect(&link, &DeviceLink::lineSent, this, [&](const QByteArray &l) {
        events << QStringLiteral("sent %1 at status %2 reset %3")
                      .arg(QString::fromLatin1(l.trimmed()))
                      .arg(link.steps().step_status)
                      .arg(link.steps().step_reset);
    });
    const JobId first = link.run(seq::power(true, false));
    const JobId second = link.run(seq::factoryReset(false));
    QCOMPARE(second, first + 1);
    QTRY_COMPARE(peers.got(0), QByteArray("SPOW 1\r\n"));
    QCOMPARE(link.currentJob(), first);
    QCOMPARE(link.steps().step_reset, 0);

    peers.setScript(0, { { "SDEF\r\n", now("DEFA000\r\n") } });
    Peers::play(peers.socket(0), now("POWE001\r\n"));
    QTRY_COMPARE(events.size(), 6);
    const int done = int(Outcome::Done);
    QCOMPARE(events,
        (QStringList { QStringLiteral("start %1").arg(first), "sent SPOW 1 at status 1 reset 0",
            QStringLiteral("end %1 %2").arg(first).arg(done), QStringLiteral("start %1").arg(second),
            "sent SDEF at status 0 reset 1", QStringLiteral("end %1 %2").arg(second).arg(done) }));
    QCOMPARE(peers.got(0), QByteArray("SPOW 1\r\nSDEF\r\n"));
    QVERIFY(link.steps().allIdle());
}

void TestLink::linkDestroyedMidJob()
{
    // Nobody waits on a stack: a link that goes while its job awaits a
    // reply (and another is queued) tells nothing and leaves nothing behind.
    Peers peers;
    QVERIFY(peers.open(1));
    auto link = std::make_unique<DeviceLink>(0, peers.port());
    QVERIFY(connectPeer(*link, peers, 0));
    QSignalSpy finished(link.get(), &DeviceLink::jobFinished);
    link->run(seq::read(Family::System, 1, 2));
    link->run(seq::ioRead());
    QTRY_COMPARE(peers.got(0), QByteArray("RPOW\r\n"));
    QSignalSpy hungUp(peers.socket(0), &QTcpSocket::disconnected);
    link.reset();
    QVERIFY(hungUp.wait(5000));
    QCOMPARE(finished.count(), 0);

    // Gone right after its job started (on a link never connected, whose
    // end is told from the event loop): that end is never told. Watched on
    // the link set, which outlives the link, with a new link in its place
    // whose first job has the same id: only the new one's end is heard.
    peers.down(0);
    LinkSet links(peers.port());
    links.setControllers(peers.controllers());
    QSignalSpy ended(&links, &LinkSet::jobFinished);
    QCOMPARE(links.run(0, seq::refresh()), JobId(1));
    links.setControllers(peers.controllers());
    QCOMPARE(links.run(0, seq::power(true, false)), JobId(1));
    QVERIFY(ended.wait(5000));
    QCoreApplication::processEvents();
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(2).value<JobResult>().awaited, QStringLiteral("SPOW"));
}

void TestLink::boundedConnectTellsOnce_data()
{
    QTest::addColumn<bool>("listening"); // else bound only: the connect is refused
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<LinkFailure>("failure");
    QTest::newRow("never accepted") << true << 300 << LinkFailure::TimedOut;
    // A wide bound: the refusal must come before it, and be told as such.
    QTest::newRow("refused") << false << 5000 << LinkFailure::Refused;
}

void TestLink::boundedConnectTellsOnce()
{
    QFETCH(bool, listening);
    QFETCH(int, boundMs);
    QFETCH(LinkFailure, failure);
    HangingListener peer;
    QVERIFY(peer.open(QHostAddress::LocalHost, listening));

    DeviceLink link(0, peer.port());
    QSignalSpy failed(&link, &DeviceLink::connectionFailed);
    QList<QAbstractSocket::SocketState> states;
    connect(&link, &DeviceLink::stateChanged, this, [&](QAbstractSocket::SocketState s) { states << s; });
    connect(&link, &DeviceLink::connectionFailed, this, [&] {
        // Told after the state change that ended it, and already recorded.
        QCOMPARE(states.value(states.size() - 1), QAbstractSocket::UnconnectedState);
        QCOMPARE(link.lastFailure(), failure);
    });
    QElapsedTimer clock;
    clock.start();
    link.connectTo(QStringLiteral("127.0.0.1"), boundMs);
    QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty() || link.isConnected(), boundMs + 10000);
    const qint64 took = clock.elapsed();
    if (link.isConnected())
        QSKIP("this system accepted the connect in spite of the full queue");
    QCOMPARE(failed.at(0).at(0).value<LinkFailure>(), failure);
    QCOMPARE(link.state(), QAbstractSocket::UnconnectedState);
    if (failure == LinkFailure::TimedOut)
        QVERIFY2(took >= boundMs && took < boundMs + 5000, qPrintable(QString::number(took)));
    else
        QVERIFY2(took < boundMs, qPrintable(QString::number(took)));
    // Once: nothing more is on its way from the event loop.
    bool drained = false;
    QTimer::singleShot(0, this, [&] { drained = true; });
    QTRY_VERIFY(drained);
    QCOMPARE(failed.count(), 1);

    // A connect that we abort ourselves is no failure.
    link.connectTo(QStringLiteral("127.0.0.1"), boundMs);
    link.abort();
    drained = false;
    QTimer::singleShot(0, this, [&] { drained = true; });
    QTRY_VERIFY(drained);
    QCOMPARE(failed.count(), 1);
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_tv_link.moc"
