// The session without widgets, on simulated controllers on loopback: each
// work ends with one finished() telling its outcome and the controllers not
// reached, and every line is a job, so a write waits for another window's
// exchange on the same controller.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "../hanging_listener.h"
#include "../sim_wall.h"
#include "session.h"
#include "zarn_sim.h"

using namespace tv;

namespace {

const QByteArray kQuery = "RPOW\r\nRMDN\r\nRBY\r\nRBEZ\r\nRVER\r\n";
const QByteArray kRefresh = kQuery
    + "RIPM\r\nRLINK\r\n"
      "RCBH 1\r\nRCBH 2\r\nRCBH 3\r\nRCBH 4\r\nRCBV 1\r\nRCBV 2\r\nRCBV 3\r\nRCBV 4\r\n"
      "RRES\r\nROSDD\r\nROSDT\r\nROSDH\r\nROSDV\r\nROSDG\r\nRMUTE\r\n";

} // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<tv::SessionResult>(); }
    void eachWorkEndsWithOneSignal();
    void writeWaitsForAnotherWindowsExchange_data();
    void writeWaitsForAnotherWindowsExchange();
    void allIpToTenNamesTheOneNotConnected();
    void connectThatHangsIsLostWithinTheBound();

private:
    // `n` simulated controllers, a fake ZARN listing them, and a session.
    bool open(int n, int replyTimeoutMs = 1000);
    // The one finished() of the work `start` begins.
    SessionResult await(const std::function<bool()> &start);

    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Session> m_session;
};

bool TestSession::open(int n, int replyTimeoutMs)
{
    m_session.reset();
    m_sim = std::make_unique<sim::Simulator>(sim::loopbackOptions(0));
    if (!m_sim->addControllers(n, QHostAddress(QStringLiteral("127.0.0.2"))))
        return false;
    m_dir = std::make_unique<QTemporaryDir>();
    QByteArray mac, ip;
    for (int i = 0; i < n; ++i) {
        mac += simMac(i).toLatin1() + "\\r\\n";
        ip += QStringLiteral("127.000.000.%1").arg(2 + i, 3, 10, QLatin1Char('0')).toLatin1();
    }
    QFile script(m_dir->filePath("ZARN"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(
        "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nprintf '" + mac + "' > MAC.txt\nprintf '" + ip + "\\r\\n' > IP.txt\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    Session::Options o;
    o.controlPort = m_sim->controlPort();
    o.zarnFolder = m_dir->path();
    o.replyTimeoutMs = replyTimeoutMs;
    o.connectTimeoutMs = 5000;
    m_session = std::make_unique<Session>(o);
    return true;
}

SessionResult TestSession::await(const std::function<bool()> &start)
{
    QSignalSpy done(m_session.get(), &Session::finished);
    if (!start() || !done.wait(20000)) {
        SessionResult none;
        none.awaited = QStringLiteral("never ended");
        none.outcome = Outcome::Cancelled;
        return none;
    }
    // One signal, and no second one after it.
    QTest::qWait(0);
    if (done.count() != 1) {
        SessionResult twice;
        twice.awaited = QStringLiteral("ended %1 times").arg(done.count());
        twice.outcome = Outcome::Cancelled;
        return twice;
    }
    return done.at(0).at(0).value<SessionResult>();
}

void TestSession::eachWorkEndsWithOneSignal()
{
    QVERIFY(open(3));
    SessionResult r = await([&] { return m_session->search(); });
    QCOMPARE(r.work, Work::Search);
    QCOMPARE(r.outcome, Outcome::Done);
    QCOMPARE(r.found, 3);
    QCOMPARE(m_session->count(), 3);
    QVERIFY(m_session->afterSearch());
    QCOMPARE(m_session->links().link(2)->model().mac(), simMac(2));

    // Nothing selected: nothing to wait for.
    r = await([&] { return m_session->connectAll(-1); });
    QCOMPARE(r.work, Work::Connect);
    QCOMPARE(r.outcome, Outcome::Cancelled);
    QVERIFY(!m_session->isConnected());

    r = await([&] { return m_session->connectAll(1); });
    QCOMPARE(r.outcome, Outcome::Done);
    QVERIFY(r.notReached.isEmpty());
    QVERIFY(m_session->isConnected());
    QCOMPARE(m_sim->receivedText(1), QByteArray("SOSDI\r\n"));
    // While it runs, a second work is refused, not queued.
    QVERIFY(m_session->refresh());
    QVERIFY(!m_session->run(seq::bezelRead()));
    QVERIFY(m_session->busy());
    QSignalSpy values(m_session.get(), &Session::valueChanged);
    r = await([] { return true; });
    QCOMPARE(r.work, Work::Refresh);
    QCOMPARE(r.outcome, Outcome::Done);
    QCOMPARE(m_sim->receivedText(1), "SOSDI\r\n" + kRefresh);
    QVERIFY(!values.isEmpty()); // the selected one's values, for the views
    QCOMPARE(m_session->selectedModel()->reading(Value::UnitNumber).state, Reading::State::Read);

    // Another selection, connected again, and "SOSDI" to it.
    r = await([&] { return m_session->select(2); });
    QCOMPARE(r.work, Work::Select);
    QCOMPARE(r.outcome, Outcome::Done);
    QTRY_COMPARE(m_sim->receivedText(2), QByteArray("SOSDI\r\n"));

    // A read that goes unanswered names what went unanswered.
    sim::Faults silent;
    silent.silentMnemonics = { QStringLiteral("RCBH") };
    m_sim->controller(2)->setFaults(silent);
    r = await([&] { return m_session->run(seq::bezelRead()); });
    QCOMPARE(r.work, Work::Run);
    QCOMPARE(r.outcome, Outcome::NoReply);
    QCOMPARE(r.awaited, QStringLiteral("RCBH"));

    // A selection that cannot connect is Lost, within the bound.
    sim::Faults refuse;
    refuse.refuseConnections = true;
    m_sim->controller(0)->setFaults(refuse);
    m_session->disconnectAll();
    QVERIFY(!m_session->isConnected());
    r = await([&] { return m_session->select(0); });
    QCOMPARE(r.outcome, Outcome::Lost);
}

void TestSession::writeWaitsForAnotherWindowsExchange_data()
{
    QTest::addColumn<bool>("allIp");
    QTest::addColumn<bool>("connect"); // the "SOSDI" after a selection, else a page's send
    QTest::newRow("send") << false << false;
    QTest::newRow("ALL IP") << true << false;
}

void TestSession::writeWaitsForAnotherWindowsExchange()
{
    QFETCH(bool, allIp);
    QFETCH(bool, connect);
    QVERIFY(open(2, 3000));
    QVERIFY(await([&] { return m_session->search(); }).outcome == Outcome::Done);
    if (!connect)
        QVERIFY(await([&] { return m_session->connectAll(0); }).outcome == Outcome::Done);
    else
        QVERIFY(await([&] { return m_session->select(0); }).outcome == Outcome::Done);
    QTRY_VERIFY(m_session->links().isConnected(0));
    m_sim->clearRecord();
    // Another window reads the selected controller, slowly: each reply late.
    sim::Faults slow;
    slow.replyDelayMs = 150;
    m_sim->controller(0)->setFaults(slow);
    QSignalSpy other(&m_session->links(), &LinkSet::jobFinished);
    m_session->links().run(0, Plan(seq::systemQuery()));
    QTRY_COMPARE(m_sim->receivedText(0), QByteArray("RPOW\r\n"));
    SessionResult r;
    if (connect)
        r = await([&] { return m_session->connectAll(0); });
    else
        r = await([&] {
            m_session->send(seq::set(Value::BezelSwitch, 1), allIp);
            return true;
        });
    QCOMPARE(r.outcome, Outcome::Done);
    QVERIFY(!other.isEmpty());
    QCOMPARE(other.at(0).at(2).value<JobResult>().outcome, Outcome::Done);
    // After the whole exchange, never between a command and its reply.
    const QByteArray line = connect ? "SOSDI\r\n" : "SBEZ 1\r\n";
    QCOMPARE(m_sim->receivedText(0), kQuery + line);
    if (allIp)
        QTRY_COMPARE(m_sim->receivedText(1), line);
}

void TestSession::allIpToTenNamesTheOneNotConnected()
{
    QVERIFY(open(10));
    QVERIFY(await([&] { return m_session->search(); }).outcome == Outcome::Done);
    QVERIFY(await([&] { return m_session->connectAll(0); }).outcome == Outcome::Done);
    QTRY_VERIFY([&] {
        for (int i = 0; i < 10; ++i)
            if (!m_session->links().isConnected(i))
                return false;
        return true;
    }());
    m_session->links().abort(6);
    m_sim->clearRecord();
    const SessionResult r = await([&] {
        m_session->send(QByteArrayLiteral("SFAVE 2\r\n"), true);
        return true;
    });
    QCOMPARE(r.work, Work::Send);
    QCOMPARE(r.notReached, QList<int> { 6 });
    QCOMPARE(Session::notSentText(m_session->links(), r.notReached),
        QStringLiteral(" Not sent to %1 (not connected) !").arg(simMac(6)));
    for (int i = 0; i < 10; ++i)
        QTRY_COMPARE(m_sim->receivedText(i), i == 6 ? QByteArray() : QByteArray("SFAVE 2\r\n"));

    // Inside a run, the fan-out rows reach the others as jobs too, and the
    // one not connected is told with the run's end.
    m_sim->clearRecord();
    const SessionResult p = await([&] { return m_session->run(seq::power(false, true)); });
    QCOMPARE(p.outcome, Outcome::Done);
    QCOMPARE(p.notReached, QList<int> { 6 });
    for (int i = 0; i < 10; ++i)
        QTRY_COMPARE(m_sim->receivedText(i), i == 6 ? QByteArray() : QByteArray("SPOW 0\r\n"));
}

void TestSession::connectThatHangsIsLostWithinTheBound()
{
    // The listed controller's port never accepts: Connect and a selection
    // each end Lost once the link's bound has passed, and not before.
    QVERIFY(open(1));
    HangingListener hanging;
    QVERIFY(hanging.open(QHostAddress(QStringLiteral("127.0.0.2"))));
    Session::Options o = m_session->options();
    o.controlPort = hanging.port();
    o.connectTimeoutMs = 300;
    m_session = std::make_unique<Session>(o);
    QCOMPARE(await([&] { return m_session->search(); }).outcome, Outcome::Done);
    QCOMPARE(m_session->count(), 1);
    for (const bool select : { false, true }) {
        QElapsedTimer clock;
        clock.start();
        const SessionResult r = await([&] { return select ? m_session->select(0) : m_session->connectAll(0); });
        const qint64 took = clock.elapsed();
        if (m_session->selectedConnected())
            QSKIP("this system accepted the connect in spite of the full queue");
        QCOMPARE(r.work, select ? Work::Select : Work::Connect);
        QCOMPARE(r.outcome, Outcome::Lost);
        QVERIFY2(took >= o.connectTimeoutMs && took < o.connectTimeoutMs + 5000, qPrintable(QString::number(took)));
        QVERIFY(!m_session->isConnected());
        QCOMPARE(m_session->links().link(0)->lastFailure(), LinkFailure::TimedOut);
    }
}

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
