// The wall status without widgets, on simulated controllers on loopback:
// rows that say which controller is silent, refused or on old firmware;
// a periodic refresh that waits its turn behind another window's exchange;
// "Identify" to one controller alone.
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../sim_wall.h"
#include "session.h"
#include "wall_status.h"
#include "zarn_sim.h"

using namespace tv;

namespace {

const QByteArray kStatusRead = "RPOW\r\nRMDN\r\nRVER\r\nRRES\r\n";

// Controllers listed, none connected yet; of ten, 3 is silent, 5 refuses
// and 7 runs firmware 1.05.
struct TenWall {
    std::unique_ptr<sim::Simulator> sim;
    std::unique_ptr<LinkSet> links;

    bool open(int n = 10)
    {
        sim = std::make_unique<sim::Simulator>(sim::loopbackOptions(0));
        if (!sim->addControllers(n, QHostAddress(QStringLiteral("127.0.0.2"))))
            return false;
        QList<LinkSet::Controller> list;
        for (int i = 0; i < n; ++i) {
            sim::DeviceState s = sim->controller(i)->state();
            s.unitNumber = 3 + i;
            sim->controller(i)->setState(s);
            list.append({ simMac(i), QStringLiteral("127.0.0.%1").arg(2 + i) });
        }
        if (n < 10) {
            links = std::make_unique<LinkSet>(sim->controlPort());
            links->setControllers(list);
            return true;
        }
        sim::Faults silent;
        silent.silentMnemonics
            = { QStringLiteral("RPOW"), QStringLiteral("RMDN"), QStringLiteral("RVER"), QStringLiteral("RRES") };
        sim->controller(3)->setFaults(silent);
        sim::Faults refuse;
        refuse.refuseConnections = true;
        sim->controller(5)->setFaults(refuse);
        sim::ControllerConfig old = sim->controller(7)->config();
        old.firmwareCode = 105;
        sim->controller(7)->setConfig(old);
        links = std::make_unique<LinkSet>(sim->controlPort());
        links->setReplyTimeoutMs(500);
        links->setControllers(list);
        return true;
    }
};

} // namespace

class TestWallStatus : public QObject {
    Q_OBJECT
private slots:
    void rowsSayWhichIsSilentRefusedOrOld();
    void periodicRefreshWaitsForARunningRefresh();
    void identifyGoesToOneControllerAlone();
    void periodBounds();
    void connectThatNeverCompletesTimesOut();
};

void TestWallStatus::rowsSayWhichIsSilentRefusedOrOld()
{
    TenWall w;
    QVERIFY(w.open());
    WallStatus status(*w.links, 3000);
    QCOMPARE(status.count(), 10);
    for (const StatusRow &r : status.rows())
        QCOMPARE(r.connection, Connection::NotTried);

    QSignalSpy done(&status, &WallStatus::refreshed);
    QVERIFY(status.refresh());
    QVERIFY(!status.refresh()); // one at a time
    QVERIFY(done.wait(20000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).value<QList<int>>(), (QList<int> { 3, 5 }));

    for (int i = 0; i < 10; ++i) {
        const StatusRow r = status.row(i);
        QCOMPARE(r.mac, simMac(i));
        QCOMPARE(r.address, QStringLiteral("127.0.0.%1").arg(2 + i));
        QVERIFY(!r.reading);
        if (i == 3) {
            QCOMPARE(r.connection, Connection::Connected);
            QVERIFY(!r.answered);
            QCOMPARE(r.lastFailure, QStringLiteral("no reply to RPOW"));
            QVERIFY(r.power.isEmpty());
            QVERIFY(!r.lastReply.isValid());
            QCOMPARE(w.sim->receivedText(i), QByteArray("RPOW\r\n"));
        } else if (i == 5) {
            QCOMPARE(r.connection, Connection::Refused);
            QVERIFY(!r.answered);
            QCOMPARE(r.lastFailure, QStringLiteral("refused"));
            QVERIFY(r.firmware.isEmpty());
            QCOMPARE(w.sim->receivedText(i), QByteArray());
        } else {
            QCOMPARE(r.connection, Connection::Connected);
            QVERIFY(r.answered);
            QCOMPARE(r.lastFailure, QString());
            QCOMPARE(r.power, QStringLiteral("ON"));
            QCOMPARE(r.unitNumber, QString::number(3 + i));
            QCOMPARE(r.firmware, i == 7 ? QStringLiteral("1.05") : QStringLiteral("1.10"));
            QCOMPARE(r.resolution, QStringLiteral("1080p60"));
            QVERIFY(r.lastReply.isValid());
            QCOMPARE(w.sim->receivedText(i), kStatusRead);
        }
    }

    // The simulator's state changes, a second refresh shows it; the refused
    // one is tried again, and still refused.
    sim::DeviceState s = w.sim->controller(1)->state();
    s.power = 0;
    s.resolution = 16;
    w.sim->controller(1)->setState(s);
    QVERIFY(status.refresh());
    QVERIFY(done.wait(20000));
    QCOMPARE(done.at(1).at(0).value<QList<int>>(), (QList<int> { 3, 5 }));
    QCOMPARE(status.row(1).power, QStringLiteral("OFF"));
    QCOMPARE(status.row(1).resolution, QStringLiteral("Native"));
    QCOMPARE(status.row(5).connection, Connection::Refused);
    QCOMPARE(w.sim->receivedText(1), kStatusRead + kStatusRead);

    // A connection the controller ends is lost.
    sim::Faults closing;
    closing.closeAfterCommands = 1;
    w.sim->controller(2)->setFaults(closing);
    w.links->abort(2);
    QVERIFY(status.refresh());
    QVERIFY(done.wait(20000));
    QVERIFY(done.at(2).at(0).value<QList<int>>().contains(2));
    QTRY_COMPARE(status.row(2).connection, Connection::Lost);
    QVERIFY(!status.row(2).lastFailure.isEmpty());
}

void TestWallStatus::periodicRefreshWaitsForARunningRefresh()
{
    // The selected controller answers slowly: its Refresh outlasts the
    // first tick of a 5 s period.
    std::unique_ptr<sim::Simulator> sim = std::make_unique<sim::Simulator>(sim::loopbackOptions(0));
    QVERIFY(sim->addControllers(2, QHostAddress(QStringLiteral("127.0.0.2"))));
    sim::Faults slow;
    slow.replyDelayMs = 300;
    sim->controller(0)->setFaults(slow);
    Session::Options o;
    o.controlPort = sim->controlPort();
    o.replyTimeoutMs = 5000;
    Session session(o);
    session.links().setControllers(
        { { simMac(0), QStringLiteral("127.0.0.2") }, { simMac(1), QStringLiteral("127.0.0.3") } });
    WallStatus status(session);
    session.links().connectLink(0);
    session.links().connectLink(1);
    QTRY_VERIFY_WITH_TIMEOUT(session.links().isConnected(0) && session.links().isConnected(1), 10000);
    session.setSelected(0);

    const QByteArray refresh = [] {
        QByteArray all;
        for (const QByteArray &l : seq::refresh().lines())
            all += l;
        return all;
    }();
    QSignalSpy sessionDone(&session, &Session::finished);
    QSignalSpy statusDone(&status, &WallStatus::refreshed);
    status.setPeriodSeconds(5);
    QVERIFY(session.refresh());
    // The tick came while the Refresh still ran: the other controller was read...
    QTRY_VERIFY_WITH_TIMEOUT(sim->receivedText(1) == kStatusRead, 15000);
    QVERIFY(sessionDone.isEmpty());
    const QByteArray soFar = sim->receivedText(0);
    QVERIFY(soFar.size() < refresh.size() && refresh.startsWith(soFar));
    // ...and the selected one only once its Refresh had ended.
    QVERIFY(sessionDone.wait(20000));
    QCOMPARE(sessionDone.at(0).at(0).value<SessionResult>().outcome, Outcome::Done);
    QTRY_VERIFY_WITH_TIMEOUT(!statusDone.isEmpty(), 15000);
    QCOMPARE(statusDone.at(0).at(0).value<QList<int>>(), QList<int>());
    status.setPeriodSeconds(0);
    QCOMPARE(sim->receivedText(0), refresh + kStatusRead);
}

void TestWallStatus::identifyGoesToOneControllerAlone()
{
    TenWall w;
    QVERIFY(w.open(3));
    WallStatus status(*w.links, 3000);
    QSignalSpy done(&status, &WallStatus::identified);
    // Not connected yet: it connects first.
    QVERIFY(status.identify(1));
    QVERIFY(status.row(1).identifying);
    QVERIFY(done.wait(10000));
    QCOMPARE(done.at(0).at(0).toInt(), 1);
    QCOMPARE(done.at(0).at(1).value<JobResult>().outcome, Outcome::Done);
    QCOMPARE(w.sim->receivedText(1), QByteArray("SOSDI\r\nRPOW\r\n"));
    QCOMPARE(w.sim->controller(1)->state().osdInfoShown, 1);

    // All connected: still that one alone.
    QSignalSpy read(&status, &WallStatus::refreshed);
    QVERIFY(status.refresh());
    QVERIFY(read.wait(10000));
    QVERIFY(status.identify(2));
    QVERIFY(done.wait(10000));
    QCOMPARE(done.at(1).at(0).toInt(), 2);
    QCOMPARE(w.sim->receivedText(2), kStatusRead + "SOSDI\r\nRPOW\r\n");
    QCOMPARE(w.sim->receivedText(1), "SOSDI\r\nRPOW\r\n" + kStatusRead);
    QCOMPARE(w.sim->receivedText(0), kStatusRead);
    QCOMPARE(w.sim->controller(0)->state().osdInfoShown, 0);
    QCOMPARE(w.sim->controller(1)->state().osdInfoShown, 1);
    QCOMPARE(w.sim->controller(2)->state().osdInfoShown, 1);
    QVERIFY(!status.row(0).identifying);
    // The marks go after a few seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!status.row(1).identifying && !status.row(2).identifying, 15000);
    QVERIFY(!status.identify(7));
}

void TestWallStatus::periodBounds()
{
    LinkSet links;
    WallStatus status(links, 1000);
    QCOMPARE(status.periodSeconds(), 0);
    const QList<QPair<int, int>> cases { { 1, 5 }, { 5, 5 }, { 60, 60 }, { 300, 300 }, { 301, 300 }, { 0, 0 },
        { -3, 0 } };
    for (const auto &[given, kept] : cases) {
        status.setPeriodSeconds(given);
        QCOMPARE(status.periodSeconds(), kept);
    }
    // Nothing listed: a refresh ends at once, with nobody missing.
    QSignalSpy done(&status, &WallStatus::refreshed);
    QVERIFY(status.refresh());
    QVERIFY(done.wait(5000));
    QCOMPARE(done.at(0).at(0).value<QList<int>>(), QList<int>());
}

void TestWallStatus::connectThatNeverCompletesTimesOut()
{
    // A listener that never accepts, its queue full: the next connect hangs.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0);
    QVERIFY(::listen(fd, 0) == 0);
    QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0);
    const quint16 port = ntohs(a.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> fill;
    for (int i = 0; i < 3; ++i) {
        fill.push_back(std::make_unique<QTcpSocket>());
        fill.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    QTRY_VERIFY(std::any_of(
        fill.begin(), fill.end(), [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }));
    LinkSet links(port);
    links.setControllers({ { simMac(0), QStringLiteral("127.0.0.1") } });
    WallStatus status(links, 300);
    QSignalSpy done(&status, &WallStatus::refreshed);
    QVERIFY(status.refresh());
    QVERIFY(done.wait(10000));
    const StatusRow r = status.row(0);
    if (r.connection == Connection::Connected)
        QSKIP("this system accepted the connect in spite of the full queue");
    QCOMPARE(r.connection, Connection::TimedOut);
    QCOMPARE(r.lastFailure, QStringLiteral("timed out"));
    QCOMPARE(done.at(0).at(0).value<QList<int>>(), QList<int> { 0 });
}

QTEST_GUILESS_MAIN(TestWallStatus)
#include "tst_wall_status.moc"
