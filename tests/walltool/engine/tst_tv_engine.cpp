// The wall tool's engine without widgets: the parsers on the value table,
// and links to simulated controllers on real loopback sockets, one and ten
// side by side, with faults on one of them.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

#include "../sim_wall.h"
#include "link_set.h"
#include "reply_parsers.h"
#include "restore_outcome.h"
#include "sequences.h"
#include "session.h"
#include "wall_file.h"
#include "zarn_sim.h"

using namespace tv;

namespace {

const QByteArray kRefresh = "RPOW\r\nRMDN\r\nRBY\r\nRBEZ\r\nRVER\r\n"
                            "RIPM\r\nRLINK\r\n"
                            "RCBH 1\r\nRCBH 2\r\nRCBH 3\r\nRCBH 4\r\nRCBV 1\r\nRCBV 2\r\nRCBV 3\r\nRCBV 4\r\n"
                            "RRES\r\nROSDD\r\nROSDT\r\nROSDH\r\nROSDV\r\nROSDG\r\nRMUTE\r\n";

QByteArray joined(const Plan &p)
{
    QByteArray out;
    for (const QByteArray &l : p.lines())
        out += l;
    return out;
}

using Wall = SimWall;

} // namespace

class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<QMap<int, tv::JobResult>>(); }
    void valueTable();
    void parsers_data();
    void parsers();
    void refreshLinesAreTheSystemOrder();
    void refreshFillsTheModel();
    void tenSideBySideGetWhatOneGetsAlone();
    void faultOnOneOfTen_data();
    void faultOnOneOfTen();
    void cancelLossAndDestruction();
    void fanOutReportsUnconnected();
    void fanOutWaitsForTheExchangeUnderWay();
    void lossAtEveryLineOfARestore_data();
    void lossAtEveryLineOfARestore();
    void restoreStopsWhereTheBezelGoesUnanswered();
    void trafficRecordIsBounded();
};

void TestEngine::valueTable()
{
    // Keys are unique and name their section first.
    QSet<QString> keys;
    for (const ValueRow &r : kValues) {
        const QString key = QString::fromLatin1(r.key.data(), qsizetype(r.key.size()));
        QVERIFY2(!keys.contains(key), qPrintable(key));
        keys << key;
        QVERIFY2(
            key.startsWith(QString::fromLatin1(sectionName(r.section).data()) + QLatin1Char('.')), qPrintable(key));
        QCOMPARE(valueByKey(r.key), std::optional<Value>(r.id));
    }
    // Set lines as the pages write them.
    QCOMPARE(setLine(Value::BrightnessB, 60), std::string("SBRI 2 60\r\n"));
    QCOMPARE(setLine(Value::BezelVD, 12), std::string("SCBV 4 12\r\n"));
    QCOMPARE(setLine(Value::VEndC, -7), std::string("SMCVE  3 7\r\n"));
    QCOMPARE(setLine(Value::HStartA, 0), std::string("SPCHS  1 0\r\n"));
    QCOMPARE(setLine(Value::OsdTimeout, 5), std::string("SOSDT 5\r\n"));
}

void TestEngine::parsers_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("value"); // -1: none checked
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("outOfRange");
    QTest::addColumn<int>("number"); // expected number, INT_MIN: none

    const int none = INT_MIN;
    auto row = [&](const char *name, Family f, int step, const char *reply, bool taken, int value = -1,
                   const char *raw = "", bool oor = false, int number = INT_MIN) {
        QTest::newRow(name) << int(f) << step << QByteArray(reply) << taken << value << QByteArray(raw) << oor
                            << number;
    };
    row("power off", Family::System, 1, "POWE000\r\n", true, int(Value::Power), "000", false, 0);
    row("power other text is on", Family::System, 1, "POWEx1z", true, int(Value::Power), "x1z", false, 1);
    row("power at wrong step", Family::System, 2, "POWE001", false);
    row("unit number", Family::System, 2, "MODN007", true, int(Value::UnitNumber), "007", false, 7);
    row("firmware", Family::System, 5, "VERS205", true, int(Value::Firmware), "205", false, 205);
    row("unit cut short", Family::System, 2, "MODN07", false);
    row("bezel value in unit 2", Family::BezelRead, 6, "CBVV002CBVV033", true, int(Value::BezelVB), "033", false, 33);
    row("bezel value beyond its range", Family::BezelRead, 1, "CBHV001CBHV300", true, int(Value::BezelHA), "300", true,
        300);
    row("bezel value not digits", Family::BezelRead, 1, "CBHV001CBHV3x0", true, int(Value::BezelHA), "3x0", true, none);
    row("image tag in unit 1 only", Family::Image, 1, "BRIV050", false);
    row("image", Family::Image, 14, "HUEV002HUEV099", true, int(Value::HueB), "099", false, 99);
    row("mute only 001 is on", Family::Io, 7, "MUTE002", true, int(Value::Mute), "002", false, 0);
    row("timeout below its list", Family::Io, 3, "OSDT001", true, int(Value::OsdTimeout), "001", true, 1);
    row("window edge positive", Family::WindowRead, 2, "CHSC002PHSV012", true, int(Value::HStartB), "+012", false, 12);
    row("window edge negative", Family::WindowRead, 16, "CVEC004MVEV200", true, int(Value::VEndD), "-200", false, -200);
    row("window magnitude not digits", Family::WindowRead, 13, "CVEC001PVEV2x5", true, int(Value::VEndA), "+2x5", true,
        none);
    row("window cut short of its magnitude", Family::WindowRead, 1, "CHSC001", false);
    row("network mode", Family::NetRead, 1, "IPMD001", true, int(Value::NetMode), "001", false, 1);
    row("addresses", Family::NetRead, 2,
        "IP00192IP01168IP02001IP03010MA00255MA01255MA02255MA03000GA00192GA01168GA02001GA03001", true,
        int(Value::NetMask), "255.255.255.000", false);
    row("addresses cut short", Family::NetRead, 2, "IP00192IP01168", true, int(Value::NetAddress), "", true);
    // One unit short of the twelve: none of the three is read.
    const std::pair<const char *, Value> cut[]
        = { { "address", Value::NetAddress }, { "mask", Value::NetMask }, { "gateway", Value::NetGateway } };
    for (const auto &[name, v] : cut)
        row(qPrintable(QStringLiteral("addresses cut to 11 units, the %1").arg(QLatin1String(name))), Family::NetRead,
            2, "IP00192IP01168IP02001IP03010MA00255MA01255MA02255MA03000GA00192GA01168GA02001", true, int(v), "", true);
    row("recall of preset 5", Family::Recall, 1, "RFAV005", true);
    row("recall of preset 6", Family::Recall, 1, "RFAV006", false);
    row("bezel ack for its output", Family::BezelSend, 6, "CBVC002", true);
    row("bezel ack for another output", Family::BezelSend, 6, "CBVC003", false);
    row("image reset either ack", Family::ImageReset, 1, "PIRE000", true);
    row("network set ack in order", Family::NetSet, 3, "MAA0000", true);
    row("network set ack out of order", Family::NetSet, 3, "IPA0000", false);
}

void TestEngine::parsers()
{
    QFETCH(int, family);
    QFETCH(int, step);
    QFETCH(QByteArray, reply);
    QFETCH(bool, taken);
    QFETCH(int, value);
    QFETCH(QByteArray, raw);
    QFETCH(bool, outOfRange);
    QFETCH(int, number);

    StepBytes steps;
    steps.of(Family(family)) = quint8(step);
    ControllerModel model;
    QSignalSpy changed(&model, &ControllerModel::changed);
    const bool took
        = parseReply(Family(family), std::string_view(reply.constData(), std::size_t(reply.size())), steps, model);
    QCOMPARE(took, taken);
    QCOMPARE(int(steps.of(Family(family))), taken ? step + 1 : step);
    if (!taken) {
        QCOMPARE(changed.count(), 0);
        return;
    }
    if (value < 0)
        return;
    const Reading &r = model.reading(Value(value));
    QCOMPARE(r.state, Reading::State::Read);
    QCOMPARE(r.raw, raw);
    QCOMPARE(r.outOfRange, outOfRange);
    QCOMPARE(r.number, number == INT_MIN ? std::nullopt : std::optional<int>(number));
}

void TestEngine::refreshLinesAreTheSystemOrder()
{
    QCOMPARE(joined(seq::refresh()), kRefresh);
    QCOMPARE(joined(Plan().then(seq::imageRead())),
        QByteArray("RBRI 1\r\nRBRI 2\r\nRBRI 3\r\nRBRI 4\r\nRCON 1\r\nRCON 2\r\nRCON 3\r\nRCON 4\r\n"
                   "RSAT 1\r\nRSAT 2\r\nRSAT 3\r\nRSAT 4\r\nRHUE 1\r\nRHUE 2\r\nRHUE 3\r\nRHUE 4\r\n"));
    QCOMPARE(joined(seq::windowsRead()).left(32), QByteArray("RCHS 1\r\nRCHS 2\r\nRCHS 3\r\nRCHS 4\r\n"));
    QCOMPARE(joined(Plan().then(seq::layout(4, 3, 2, 7))), QByteArray("SMNC 4 3 2\r\nSCO 2 7\r\n"));
}

void TestEngine::refreshFillsTheModel()
{
    Wall w;
    QVERIFY(w.open(1));
    sim::DeviceState s = w.sim->controller(0)->state();
    s.unitNumber = 3;
    s.wall.bezelH = { 1, 2, 3, 300 }; // the last beyond what a control can show
    s.resolution = 4;
    w.sim->controller(0)->setState(s);

    const auto results = w.runEach({ 0 }, seq::refresh());
    QCOMPARE(w.got(0), kRefresh);
    QCOMPARE(results.value(0).awaited, QString());
    QCOMPARE(results.value(0).outcome, Outcome::Done);
    QCOMPARE(w.got(0), kRefresh);
    const ControllerModel &m = w.links->link(0)->model();
    QCOMPARE(m.number(Value::UnitNumber), std::optional<int>(3));
    QCOMPARE(m.number(Value::BezelHC), std::optional<int>(3));
    QCOMPARE(m.number(Value::Resolution), std::optional<int>(4));
    // Kept raw and flagged, never dropped.
    QCOMPARE(m.reading(Value::BezelHD).raw, QByteArray("300"));
    QVERIFY(m.reading(Value::BezelHD).outOfRange);
    QCOMPARE(m.number(Value::BezelHD), std::nullopt);
    QCOMPARE(m.reading(Value::NetAddress).raw, QByteArray("127.000.000.002"));
    QVERIFY(w.links->link(0)->steps().allIdle());
}

void TestEngine::tenSideBySideGetWhatOneGetsAlone()
{
    Wall w;
    QVERIFY(w.open(10));
    Plan plan = seq::refresh();
    plan.then(seq::imageRead()).then(seq::layout(5, 2, 3, 9)).then(seq::bezelSend({ 1, 2, 3, 4, 5, 6, 7, 8 }));
    const QByteArray expected = joined(plan);

    QList<int> all;
    for (int i = 0; i < 10; ++i)
        all << i;
    QSignalSpy progress(w.links.get(), &LinkSet::batchProgress);
    const auto results = w.runEach(all, plan);
    QCOMPARE(results.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(results.value(i).outcome, Outcome::Done);
        QCOMPARE(w.got(i), expected);
        QCOMPARE(w.sim->controller(i)->bezelV(4), 8);
        QCOMPARE(w.links->link(i)->model().reading(Value::PositionC).state, Reading::State::Sent);
    }
    // Progress per controller: 30, 60, 85 and 100 from each.
    QCOMPARE(progress.count(), 10 * 4);
}

void TestEngine::faultOnOneOfTen_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("awaited");
    QTest::newRow("silent") << "silent" << int(Outcome::NoReply) << "RBEZ";
    QTest::newRow("slow") << "slow" << int(Outcome::Done) << "";
    QTest::newRow("dropped in the middle") << "drop" << int(Outcome::Lost) << "RBY";
    QTest::newRow("split replies") << "split" << int(Outcome::Done) << "";
    QTest::newRow("no line ends") << "nocrlf" << int(Outcome::Done) << "";
    QTest::newRow("a pause inside every reply") << "pause" << int(Outcome::Done) << "";
    QTest::newRow("unasked lines between the replies") << "unasked" << int(Outcome::Done) << "";
    // Behind a flood its own replies may or may not make their bounds.
    QTest::newRow("a byte flood") << "flood" << -1 << "";
}

void TestEngine::faultOnOneOfTen()
{
    QFETCH(QString, fault);
    QFETCH(int, outcome);
    QFETCH(QString, awaited);

    const int bound = 600;
    Wall w;
    QVERIFY(w.open(10, bound));
    sim::Faults f;
    if (fault == "silent")
        f.silentMnemonics = { QStringLiteral("RBEZ") };
    else if (fault == "slow")
        f.replyDelayMs = bound / 4;
    else if (fault == "drop")
        f.closeAfterCommands = 2;
    else if (fault == "split")
        f.splitReplies = true;
    else if (fault == "nocrlf")
        f.omitCrLf = true;
    else if (fault == "pause") {
        f.splitReplies = true;
        f.splitAt = 4;
        f.splitGapMs = 150;
    } else if (fault == "unasked") {
        // A greeting and a stray reply now and then.
        f.unaskedLines = { QStringLiteral("login: "), QStringLiteral("MODN009") };
        f.unaskedIntervalMs = 5;
    } else if (fault == "flood") {
        f.unaskedLines = { QString(200, QLatin1Char('x')), QStringLiteral("BEZE001") };
    }
    w.sim->controller(4)->setFaults(f);

    QList<int> all;
    for (int i = 0; i < 10; ++i)
        all << i;
    QMap<int, qint64> endedAt;
    QElapsedTimer clock;
    clock.start();
    connect(w.links.get(), &LinkSet::controllerFinished, this,
        [&](LinkSet::BatchId, int i, const JobResult &) { endedAt[i] = clock.elapsed(); });
    const auto results = w.runEach(all, seq::refresh());
    QCOMPARE(results.size(), 10);
    if (outcome >= 0) {
        QCOMPARE(int(results.value(4).outcome), outcome);
        QCOMPARE(results.value(4).awaited, awaited);
    } else {
        const Outcome o = results.value(4).outcome;
        QVERIFY(o == Outcome::Done || o == Outcome::NoReply);
        const TrafficLog &log = w.links->link(4)->traffic();
        QVERIFY(log.bytes() <= log.capBytes());
    }
    for (int i = 0; i < 10; ++i) {
        if (i == 4)
            continue;
        QCOMPARE(results.value(i).outcome, Outcome::Done);
        QCOMPARE(w.got(i), kRefresh);
    }
    if (fault == "silent") {
        // It cost its own bound and nothing else: the others did not wait.
        for (int i = 0; i < 10; ++i)
            if (i != 4)
                QVERIFY2(endedAt.value(i) < endedAt.value(4), qPrintable(QString::number(i)));
        QVERIFY(endedAt.value(4) >= bound);
    }
    QVERIFY(w.links->link(4)->steps().allIdle());
}

void TestEngine::cancelLossAndDestruction()
{
    Wall w;
    QVERIFY(w.open(3, 2000));
    sim::Faults silent;
    silent.silentMnemonics = { QStringLiteral("RMDN") };
    for (int i = 0; i < 3; ++i)
        w.sim->controller(i)->setFaults(silent);

    // Cancel: no further command goes out, the step bytes are idle again.
    DeviceLink *l0 = w.links->link(0);
    QSignalSpy ended0(l0, &DeviceLink::jobFinished);
    const JobId a = l0->run(seq::refresh());
    const JobId queued = l0->run(seq::ioRead());
    QTRY_COMPARE(w.got(0), QByteArray("RPOW\r\nRMDN\r\n"));
    l0->cancel(a);
    QTRY_COMPARE(ended0.count(), 2); // the queued job runs next
    QCOMPARE(ended0.at(0).at(0).value<JobId>(), a);
    QCOMPARE(ended0.at(0).at(1).value<JobResult>().outcome, Outcome::Cancelled);
    QCOMPARE(ended0.at(1).at(0).value<JobId>(), queued);
    QCOMPARE(ended0.at(1).at(1).value<JobResult>().outcome, Outcome::Done);
    QCOMPARE(
        w.got(0), QByteArray("RPOW\r\nRMDN\r\n") + "RRES\r\nROSDD\r\nROSDT\r\nROSDH\r\nROSDV\r\nROSDG\r\nRMUTE\r\n");
    QVERIFY(l0->steps().allIdle());

    // Loss: the connection drops while a reply is awaited.
    DeviceLink *l1 = w.links->link(1);
    QSignalSpy ended1(l1, &DeviceLink::jobFinished);
    l1->run(seq::refresh());
    QTRY_COMPARE(w.got(1), QByteArray("RPOW\r\nRMDN\r\n"));
    l1->abort();
    QTRY_COMPARE(ended1.count(), 1);
    const JobResult lost = ended1.at(0).at(1).value<JobResult>();
    QCOMPARE(lost.outcome, Outcome::Lost);
    QCOMPARE(lost.awaited, QStringLiteral("RMDN"));
    // A job on a link that is not connected ends at once, naming its first line.
    l1->run(seq::power(true, false));
    QTRY_COMPARE(ended1.count(), 2);
    QCOMPARE(ended1.at(1).at(1).value<JobResult>().awaited, QStringLiteral("SPOW"));

    // Destruction in the middle of a batch (controller 2 awaits a reply,
    // and another job is queued): nothing is told, nothing more is sent,
    // and the controller sees the connection go.
    QCOMPARE(w.sim->controller(2)->connectionCount(), 1);
    LinkSet *links = w.links.get();
    std::vector<std::unique_ptr<QSignalSpy>> told;
    told.push_back(std::make_unique<QSignalSpy>(links, &LinkSet::jobFinished));
    told.push_back(std::make_unique<QSignalSpy>(links, &LinkSet::controllerFinished));
    told.push_back(std::make_unique<QSignalSpy>(links, &LinkSet::batchFinished));
    told.push_back(std::make_unique<QSignalSpy>(links, &LinkSet::progress));
    told.push_back(std::make_unique<QSignalSpy>(links, &LinkSet::stateChanged));
    told.push_back(std::make_unique<QSignalSpy>(links, &LinkSet::lineSent));
    told.push_back(std::make_unique<QSignalSpy>(links, &LinkSet::replyReceived));
    links->runEach({ 2 }, [](int) { return Plan(seq::refresh()); });
    links->run(2, seq::ioRead());
    QTRY_COMPARE(w.got(2), QByteArray("RPOW\r\nRMDN\r\n"));
    for (auto &spy : told)
        spy->clear();
    w.links.reset();
    QTRY_COMPARE(w.sim->controller(2)->connectionCount(), 0);
    // Whatever the destruction posted has had its turn.
    bool turned = false;
    QMetaObject::invokeMethod(
        this, [&] { turned = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(turned);
    for (auto &spy : told)
        QCOMPARE(spy->count(), 0);
    QCOMPARE(w.got(2), QByteArray("RPOW\r\nRMDN\r\n"));
}

void TestEngine::fanOutReportsUnconnected()
{
    Wall w;
    QVERIFY(w.open(3));
    w.links->abort(1);
    QTRY_VERIFY(!w.links->isConnected(1));
    QSignalSpy ended(w.links.get(), &LinkSet::jobFinished);
    const JobId id = w.links->run(0, Plan().then(seq::wallPreset(7, true)));
    // The line is a job on every other connected controller too: each ends
    // once, and the one not connected gets none.
    QTRY_COMPARE(ended.count(), 2);
    QList<int> endedOn;
    for (const QList<QVariant> &e : ended)
        endedOn << e.at(0).toInt();
    std::sort(endedOn.begin(), endedOn.end());
    QCOMPARE(endedOn, (QList<int> { 0, 2 }));
    const auto own
        = std::find_if(ended.begin(), ended.end(), [](const QList<QVariant> &e) { return e.at(0).toInt() == 0; });
    QCOMPARE(own->at(1).value<JobId>(), id);
    const JobResult r = own->at(2).value<JobResult>();
    QCOMPARE(r.outcome, Outcome::Done);
    QCOMPARE(r.notConnected, QList<int> { 1 });
    QCOMPARE(w.links->names(r.notConnected), QStringLiteral("02:5A:52:4E:00:01"));
    QCOMPARE(w.got(0), QByteArray("SHOT 7\r\n"));
    QCOMPARE(w.got(1), QByteArray());
    QTRY_COMPARE(w.got(2), QByteArray("SHOT 7\r\n"));
    QCOMPARE(w.sim->controller(2)->wallPreset(), 7);
}

void TestEngine::fanOutWaitsForTheExchangeUnderWay()
{
    // "ALL IP" from controller 9 while controller 0 awaits a slow reply to
    // another job's command: 0 gets the line after that reply, never
    // between; the one not connected is named; the rest get it at once.
    Wall w;
    QVERIFY(w.open(10, 5000));
    sim::Faults slow;
    slow.replyDelayMs = 3000;
    w.sim->controller(0)->setFaults(slow);
    w.links->abort(4);
    QTRY_VERIFY(!w.links->isConnected(4));
    QSignalSpy readEnded(w.links->link(0), &DeviceLink::jobFinished);
    w.links->run(0, seq::read(Family::System, 1, 1));
    QTRY_COMPARE(w.got(0), QByteArray("RPOW\r\n"));
    QSignalSpy ended(w.links->link(9), &DeviceLink::jobFinished);
    w.links->run(9, Plan().then(seq::wallPreset(7, true)));
    QVERIFY(ended.wait(5000));
    const JobResult r = ended.at(0).at(1).value<JobResult>();
    QCOMPARE(r.outcome, Outcome::Done);
    QCOMPARE(r.notConnected, QList<int> { 4 });
    QCOMPARE(Session::notSentText(*w.links, r.notConnected),
        QStringLiteral(" Not sent to 02:5A:52:4E:00:04 (not connected) !"));
    for (int i = 1; i < 10; ++i)
        QTRY_COMPARE(w.got(i), i == 4 ? QByteArray() : QByteArray("SHOT 7\r\n"));
    QCOMPARE(w.got(0), QByteArray("RPOW\r\n"));
    QCOMPARE(readEnded.count(), 0); // else the look came too late to tell
    QVERIFY(readEnded.wait(5000));
    QCOMPARE(readEnded.at(0).at(1).value<JobResult>().outcome, Outcome::Done);
    QTRY_COMPARE(w.got(0), QByteArray("RPOW\r\nSHOT 7\r\n"));
    QCOMPARE(w.sim->controller(0)->wallPreset(), 7);
    QCOMPARE(w.links->link(0)->model().number(Value::Power), std::optional<int>(1));
}

void TestEngine::trafficRecordIsBounded()
{
    TrafficLog log(4096);
    const QByteArray line = "POWE001\r\n";
    for (int i = 0; i < 1000; ++i)
        log.add(TrafficLog::Direction::Received, line);
    QVERIFY(log.bytes() <= 4096);
    QVERIFY(log.dropped() > 0);
    QCOMPARE(qint64(log.entries().size()) + log.dropped(), qint64(1000));
    QCOMPARE(log.droppedMarker(), QStringLiteral("(%1 lines dropped)").arg(log.dropped()));
    const TrafficLog::Entry sent { 0, TrafficLog::Direction::Sent, "RPOW\r\n" };
    QVERIFY(TrafficLog::format(sent, QStringLiteral("02:5A:52:4E:00:03")).endsWith(" 02:5A:52:4E:00:03 > RPOW"));
    QCOMPARE(TrafficLog::visible("A\x01\x7f\r\n"), QString::fromUtf8("A\u2401\u2421"));
}

namespace {

// Every setting a controller reports, with a layout on each output: a
// restore of it sends every line a restore can (the network aside).
Plan fullRestore(SimWall &w)
{
    const auto read = w.runEach({ 0 }, seq::readAll());
    if (read.value(0).outcome != Outcome::Done)
        return {};
    WallEntry e = entryFromModel(w.links->link(0)->model());
    for (std::size_t o = 0; o < 4; ++o) {
        e.set(kLayoutColumns[o], 2);
        e.set(kLayoutRows[o], 2);
        e.set(kLayoutPositions[o], int(o) + 1);
    }
    return restorePlan(e, SectionSet::settings());
}

} // namespace

void TestEngine::lossAtEveryLineOfARestore_data()
{
    QTest::addColumn<int>("controllers");
    QTest::addColumn<bool>("byPeer"); // the controller closes; else a slot of lineSent aborts
    QTest::addColumn<int>("at"); // after this many lines (1-based)
    // The plan's length, from a plan made the same way.
    WallEntry e;
    for (const ValueRow &r : kValues)
        if (r.section != Section::Network && r.section != Section::Power && r.section != Section::Layout)
            e.set(r.id, 0);
    for (std::size_t o = 0; o < 4; ++o) {
        e.set(kLayoutColumns[o], 2);
        e.set(kLayoutRows[o], 2);
        e.set(kLayoutPositions[o], int(o) + 1);
    }
    const int lines = int(restorePlan(e, SectionSet::settings()).lines().size());
    for (int n : { 1, 10 })
        for (bool byPeer : { true, false })
            for (int at = 1; at <= lines; ++at)
                QTest::addRow(
                    "%s after line %d, %d controller%s", byPeer ? "closed" : "aborted", at, n, n == 1 ? "" : "s")
                    << n << byPeer << at;
}

void TestEngine::lossAtEveryLineOfARestore()
{
    // A loss at any line ends that job once, as lost, and leaves every
    // other controller's restore as it would be alone (the sanitizer build
    // sees any touch of the ended job).
    QFETCH(int, controllers);
    QFETCH(bool, byPeer);
    QFETCH(int, at);

    Wall w;
    QVERIFY(w.open(controllers, 10000));
    const Plan plan = fullRestore(w);
    QVERIFY(!plan.empty());
    const std::vector<QByteArray> lines = plan.lines();
    QVERIFY(at <= int(lines.size()));
    QByteArray all;
    for (const QByteArray &l : lines)
        all += l;
    std::vector<bool> acked;
    for (const Sequence &s : plan.sequences)
        for (const Step &st : s.steps)
            acked.push_back(st.until != 0);
    QVERIFY(acked.back()); // ends in an answered line

    const int hit = controllers == 1 ? 0 : 4;
    DeviceLink *link = w.links->link(hit);
    int sent = 0;
    if (byPeer) {
        sim::Faults f;
        // Counted from the connection's start: controller 0 was read first.
        f.closeAfterCommands = at + (hit == 0 ? int(seq::readAll().lines().size()) : 0);
        w.sim->controller(hit)->setFaults(f);
    } else {
        connect(link, &DeviceLink::lineSent, this, [&, link](const QByteArray &) {
            if (++sent == at)
                link->abort();
        });
    }
    w.sim->clearRecord();
    QSignalSpy ended(link, &DeviceLink::jobFinished);
    QList<int> indexes;
    for (int i = 0; i < controllers; ++i)
        indexes << i;
    const auto results = w.runEach(indexes, plan);
    QCOMPARE(results.size(), controllers);
    QTest::qWait(20); // a second end would be told by now
    QCOMPARE(ended.count(), 1);
    const JobResult r = results.value(hit);
    const RestoreOutcome o = restoreOutcome(plan, r);
    const int total = int(lines.size());
    // The line after which the controller answers nothing more: the
    // answered line at or before `at` is the last one it answered.
    QByteArray lastAnswered;
    for (int k = 0; k < at; ++k)
        if (acked[std::size_t(k)])
            lastAnswered = lines[std::size_t(k)].chopped(2);
    if (byPeer && at == total) {
        // It answered the last line before it closed: confirmed.
        QCOMPARE(r.outcome, Outcome::Done);
        QCOMPARE(o.state, RestoreOutcome::State::Restored);
        QCOMPARE(o.text, QStringLiteral("restored"));
    } else {
        QCOMPARE(r.outcome, Outcome::Lost);
        QVERIFY(o.state != RestoreOutcome::State::Restored);
        QCOMPARE(o.state == RestoreOutcome::State::Nothing, r.written <= 1);
        // The controller took `at` lines, so at least that many went; no
        // more than up to the next line that awaits an answer.
        int bound = at;
        while (bound < total && !acked[std::size_t(bound)])
            ++bound;
        if (byPeer && acked[std::size_t(at - 1)] && bound < total)
            ++bound; // its answer came: the lines up to the next answered one went
        QVERIFY2(r.written >= (byPeer ? at : at - 1) && r.written <= std::min(total, bound + 1),
            qPrintable(QStringLiteral("%1 written").arg(r.written)));
        if (byPeer)
            QCOMPARE(r.answered, lastAnswered);
        if (o.state == RestoreOutcome::State::Partly)
            QVERIFY2(o.text.contains(QStringLiteral(" after %1 of %2 lines, ").arg(r.written).arg(total))
                    && o.text.endsWith(QStringLiteral(": partly restored")),
                qPrintable(o.text));
    }
    QVERIFY(link->steps().allIdle());
    for (int i = 0; i < controllers; ++i) {
        if (i == hit)
            continue;
        QCOMPARE(results.value(i).outcome, Outcome::Done);
        QCOMPARE(w.got(i), all);
    }
}

void TestEngine::restoreStopsWhereTheBezelGoesUnanswered()
{
    // The last bezel value unanswered (its reply carries no value): the
    // restore ends there, and SBEZ and the settings after it never go out.
    Wall w;
    QVERIFY(w.open(1, 600));
    const Plan plan = fullRestore(w);
    QVERIFY(!plan.empty());
    QByteArray upTo;
    for (const QByteArray &l : plan.lines()) {
        upTo += l;
        if (l.startsWith("SCBV 4 "))
            break;
    }
    QVERIFY(upTo.endsWith("\r\n") && upTo.contains("SCBV 4 "));
    sim::Faults f;
    f.replyValues.insert(QString::fromLatin1(upTo.mid(upTo.lastIndexOf("SCBV 4 ")).chopped(2)), sim::ValueOverride {});
    w.sim->controller(0)->setFaults(f);
    w.sim->clearRecord();
    QSignalSpy ended(w.links->link(0), &DeviceLink::jobFinished);
    const JobResult r = w.runEach({ 0 }, plan).value(0);
    QCOMPARE(r.outcome, Outcome::NoReply);
    QCOMPARE(r.awaited, QStringLiteral("SCBV"));
    const RestoreOutcome o = restoreOutcome(plan, r);
    QCOMPARE(o.state, RestoreOutcome::State::Partly);
    QVERIFY2(o.text.startsWith(QStringLiteral("no reply to SCBV within 600 ms after ")), qPrintable(o.text));
    QTest::qWait(50);
    QCOMPARE(w.got(0), upTo);
    QVERIFY(!w.got(0).contains("SBEZ"));
    QCOMPARE(ended.count(), 1);
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_tv_engine.moc"
