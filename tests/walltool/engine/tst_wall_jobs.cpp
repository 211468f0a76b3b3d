// The wall jobs without widgets: backups and restores on simulated
// controllers, judged on the simulator's state and the file's bytes.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "../sim_wall.h"
#include "file_write.h"
#include "wall_jobs.h"
#include "write_faults.h"

using namespace tv;

namespace {

const QString kOld = QStringLiteral("02:5A:52:4E:00:77");

// What a restore of the settings brings back (a controller cannot report its layout).
QList<int> settings(const sim::DeviceState &s)
{
    QList<int> out { s.unitNumber, s.wall.bypass, s.wall.bezelOn, s.resolution, s.osdDisplay, s.osdTimeout, s.osdH,
        s.osdV, s.osdGain, s.mute };
    for (int i = 0; i < 4; ++i)
        out << s.wall.bezelH[std::size_t(i)] << s.wall.bezelV[std::size_t(i)];
    out += QList<int>(s.wall.window.begin(), s.wall.window.end());
    for (const auto &row : s.image)
        out += QList<int>(row.begin(), row.end());
    return out;
}

void vary(sim::Controller *c, int k)
{
    sim::DeviceState s = c->state();
    s.unitNumber = 20 + k;
    s.wall.bypass = k % 2;
    s.wall.bezelOn = 1;
    s.wall.bezelH = { 11 + k, 12, 13, 14 };
    s.wall.window[std::size_t(2 + k)] = -30 - k;
    s.resolution = 9 + k;
    s.osdGain = 3;
    s.image[2][1] = 60 + k;
    c->setState(s);
}

WallEntry withLayout(const QString &mac, int unit)
{
    WallEntry e;
    e.mac = mac;
    e.address = QStringLiteral("10.77.0.99");
    e.set(Value::UnitNumber, unit);
    for (std::size_t o = 0; o < 4; ++o) {
        e.set(kLayoutColumns[o], 2);
        e.set(kLayoutRows[o], 2);
        e.set(kLayoutPositions[o], int(o) + 1);
    }
    return e;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray joined(const Plan &p)
{
    QByteArray out;
    for (const QByteArray &l : p.lines())
        out += l;
    return out;
}

bool backUp(SimWall &w, BackupJob &job, const QList<int> &indexes)
{
    QSignalSpy done(&job, &BackupJob::finished);
    job.start(*w.links, indexes);
    return done.wait(20000);
}

} // namespace

class TestWallJobs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<QMap<int, tv::JobResult>>(); }
    void matchListed_data();
    void matchListed();
    void backupKeepsWhatControllersCannotReport();
    void backupMovesAReplacedEntry();
    void backupRefusesBeforeAnyRead_data();
    void backupRefusesBeforeAnyRead();
    void failedWriteLeavesTheFile();
    void restoreSideBySideWithAMap();
    void lossAtEveryLine();
};

void TestWallJobs::matchListed_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("inFile");
    QTest::addColumn<QString>("entries"); // listed:entry ...
    QTest::addColumn<QList<int>>("absent");
    QTest::addColumn<QList<int>>("unlisted");
    QTest::addColumn<bool>("replacement");
    const QString a = simMac(0), b = simMac(1), c = simMac(2);
    QTest::newRow("all") << QStringList { a, b } << QStringList { b, a } << "0:1 1:0" << QList<int> {} << QList<int> {}
                         << false;
    QTest::newRow("one swapped") << QStringList { a, b, c } << QStringList { a, kOld, c } << "0:0 2:2"
                                 << QList<int> { 1 } << QList<int> { 1 } << true;
    QTest::newRow("case of the MAC") << QStringList { a.toLower() } << QStringList { a } << "0:0" << QList<int> {}
                                     << QList<int> {} << false;
    QTest::newRow("two unlisted") << QStringList { a, b } << QStringList { a, kOld, c } << "0:0" << QList<int> { 1 }
                                  << QList<int> { 1, 2 } << false;
    QTest::newRow("two absent") << QStringList { a, b, c } << QStringList { a, kOld } << "0:0" << QList<int> { 1, 2 }
                                << QList<int> { 1 } << false;
    QTest::newRow("only absent") << QStringList { a, b } << QStringList { a } << "0:0" << QList<int> { 1 }
                                 << QList<int> {} << false;
    QTest::newRow("none matched, one pair")
        << QStringList { a } << QStringList { kOld } << "" << QList<int> { 0 } << QList<int> { 0 } << true;
    QTest::newRow("no MAC known") << QStringList { QString() } << QStringList { a } << "" << QList<int> { 0 }
                                  << QList<int> { 0 } << false;
}

void TestWallJobs::matchListed()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, inFile);
    QFETCH(QString, entries);
    QFETCH(QList<int>, absent);
    QFETCH(QList<int>, unlisted);
    QFETCH(bool, replacement);
    WallFile file;
    for (const QString &m : inFile)
        file.controllers << withLayout(m, 1);
    const ListedMatch m = tv::matchListed(file, listed);
    QStringList pairs;
    for (auto it = m.entries.begin(); it != m.entries.end(); ++it)
        pairs << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    QCOMPARE(pairs.join(QLatin1Char(' ')), entries);
    QCOMPARE(m.absent, absent);
    QCOMPARE(m.unlisted, unlisted);
    QCOMPARE(m.oneReplacement(), replacement);
}

// Over an earlier file: the wall, the layout and the entries not read now
// stay; a silent controller keeps nothing it did not have; a value out of
// range leaves its section out and is named.
void TestWallJobs::backupKeepsWhatControllersCannotReport()
{
    SimWall w;
    QVERIFY(w.open(3));
    for (int i = 0; i < 3; ++i)
        vary(w.sim->controller(i), i);
    sim::DeviceState s1 = w.sim->controller(1)->state();
    s1.image[0][0] = 140;
    w.sim->controller(1)->setState(s1);
    sim::Faults silent;
    silent.silentMnemonics = { QStringLiteral("RPOW") };
    w.sim->controller(2)->setFaults(silent);

    QTemporaryDir dir;
    const QString path = dir.filePath("wall.json");
    WallFile earlier;
    earlier.wall = WallDesign { 3, 1, {} };
    earlier.wall->screen.activeWidth = 1000;
    earlier.wall->screen.activeHeight = 560;
    earlier.controllers << withLayout(simMac(0), 1) << withLayout(kOld, 9);
    QVERIFY(writeBytes(path, wallFileJson(earlier)));

    BackupJob job;
    QString error;
    QCOMPARE(job.open(path, &error), BackupJob::Refusal::None);
    QVERIFY(job.hadEarlier());
    QVERIFY(backUp(w, job, { 0, 1, 2 }));
    QCOMPARE(job.writeError(), QString());

    const QMap<int, BackupResult> &r = job.results();
    QCOMPARE(r.size(), 3);
    QCOMPARE(r[0].state, BackupResult::State::Read);
    QCOMPARE(r[0].leftOut, QStringList());
    QCOMPARE(r[1].state, BackupResult::State::Read);
    QCOMPARE(r[1].leftOut.size(), 1);
    QVERIFY2(r[1].leftOut.first().contains(QLatin1String("image.brightness_a")), qPrintable(r[1].leftOut.first()));
    QCOMPARE(r[2].state, BackupResult::State::NotRead);
    QCOMPARE(r[2].why, QStringLiteral("no reply to RPOW within 1000 ms"));
    QVERIFY(!r[2].keptEarlier);
    QCOMPARE(job.keptText(), QStringLiteral("the wall, the layout of 1 controller, 1 entry not read now"));

    // The file on disk, read back: exactly what was written, nothing else.
    WallFile got;
    QVERIFY2(readWallFile(path, &got, &error), qPrintable(error));
    QCOMPARE(fileBytes(path), wallFileJson(got));
    QCOMPARE(got, job.written());
    QCOMPARE(got.wall, earlier.wall);
    QCOMPARE(got.controllers.size(), 3);
    QCOMPARE(got.controllers[0].mac, simMac(0));
    QCOMPARE(got.controllers[1].mac, kOld);
    QCOMPARE(got.controllers[1], earlier.controllers[1]);
    QCOMPARE(got.controllers[2].mac, simMac(1));
    QCOMPARE(got.indexOfMac(simMac(2)), -1);
    const WallEntry &e0 = got.controllers[0];
    QVERIFY(e0.hasLayout(1) && e0.hasLayout(4));
    QCOMPARE(e0.number(Value::UnitNumber), std::optional<int>(20)); // read now, not the file's 1
    QCOMPARE(e0.address, QStringLiteral("127.0.0.2"));
    QVERIFY(!got.controllers[2].hasSection(Section::Image));
    QVERIFY(got.controllers[2].hasSection(Section::Io));

    // What it read comes back after a reset, byte for byte the restore plan.
    w.sim->controller(0)->factoryReset();
    w.sim->clearRecord();
    RestoreJob restore;
    restore.add(0, e0, SectionSet::settings());
    QSignalSpy restored(&restore, &RestoreJob::finished);
    restore.start(*w.links);
    QVERIFY(restored.wait(20000));
    QCOMPARE(restore.results().value(0).text, QStringLiteral("restored"));
    sim::DeviceState expect = w.sim->controller(0)->state();
    {
        SimWall fresh;
        QVERIFY(fresh.open(1));
        vary(fresh.sim->controller(0), 0);
        expect = fresh.sim->controller(0)->state();
    }
    QCOMPARE(settings(w.sim->controller(0)->state()), settings(expect));
    QCOMPARE(w.got(0), joined(restorePlan(e0, SectionSet::settings())));
}

// --map OLD=NEW: the old entry's layout goes under the new MAC, the old
// entry goes, so the file stays restorable as a whole.
void TestWallJobs::backupMovesAReplacedEntry()
{
    SimWall w;
    QVERIFY(w.open(2));
    QTemporaryDir dir;
    const QString path = dir.filePath("wall.json");
    WallFile earlier;
    earlier.controllers << withLayout(kOld, 9) << withLayout(simMac(0), 5) << withLayout(simMac(1), 1);
    earlier.controllers[0].set(kLayoutPositions[2], 4);
    QVERIFY(writeBytes(path, wallFileJson(earlier)));

    BackupJob job;
    QString error;
    QCOMPARE(job.open(path, &error), BackupJob::Refusal::None);
    QVERIFY(!job.move({ QStringLiteral("02:5A:52:4E:00:55"), simMac(0), {} }));
    QVERIFY(job.move({ kOld, simMac(0), QStringLiteral("127.0.0.2") }));
    QVERIFY(backUp(w, job, { 0 }));
    WallFile got;
    QVERIFY2(readWallFile(path, &got, &error), qPrintable(error));
    QCOMPARE(got.controllers.size(), 2);
    QCOMPARE(got.indexOfMac(kOld), -1);
    QCOMPARE(got.controllers[0].mac, simMac(0)); // in the old entry's place
    QCOMPARE(got.controllers[0].number(kLayoutPositions[2]), std::optional<int>(4));
    QCOMPARE(got.controllers[0].number(Value::UnitNumber), std::optional<int>(3)); // read now
    QCOMPARE(got.controllers[1], earlier.controllers[2]);
}

void TestWallJobs::backupRefusesBeforeAnyRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // what stands there first; "-": nothing
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("message"); // %1: the path
    QTest::newRow("not a wall file") << "wall.json" << QByteArray(R"({"format": "x"})")
                                     << int(BackupJob::Refusal::Unreadable)
                                     << "%1: format: \"x\" is not \"tessellan-wall\"";
    QTest::newRow("no folder") << "gone/wall.json" << QByteArray("-") << int(BackupJob::Refusal::Unwritable)
                               << "%1: cannot write: No such file or directory; nothing is written";
}

void TestWallJobs::backupRefusesBeforeAnyRead()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, refusal);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (content != "-")
        QVERIFY(writeBytes(path, content));
    const auto before = tessellan::testing::folderBytes(dir.path());
    BackupJob job;
    QString error;
    QCOMPARE(int(job.open(path, &error)), refusal);
    QCOMPARE(error, message.arg(path));
    QCOMPARE(tessellan::testing::folderBytes(dir.path()), before);
}

// A write that fails at any point says why and leaves the earlier file.
void TestWallJobs::failedWriteLeavesTheFile()
{
    SimWall w;
    QVERIFY(w.open(2));
    QTemporaryDir dir;
    const QString path = dir.filePath("wall.json");
    WallFile earlier;
    earlier.controllers << withLayout(simMac(0), 5);
    QVERIFY(writeBytes(path, wallFileJson(earlier)));
    const auto before = tessellan::testing::folderBytes(dir.path());
    for (const auto &p : tessellan::testing::faultPoints({ 1 })) {
        BackupJob job;
        QString error;
        QCOMPARE(job.open(path, &error), BackupJob::Refusal::None);
        const tessellan::ScopedWriteFault seam(p.fault);
        QVERIFY(backUp(w, job, { 0, 1 }));
        QCOMPARE(job.writeError(), path + ": cannot write: No space left on device; " + path + " is left as it was");
        QCOMPARE(job.written(), WallFile());
        QCOMPARE(tessellan::testing::folderBytes(dir.path()), before);
    }
}

// Each controller its entry side by side, one of them the old entry
// mapped to a new controller; one drops mid-plan and one is not
// connected: each is told as it ended, and the state shows it.
void TestWallJobs::restoreSideBySideWithAMap()
{
    SimWall w;
    QVERIFY(w.open(4));
    for (int i = 0; i < 4; ++i)
        vary(w.sim->controller(i), i);
    QTemporaryDir dir;
    const QString path = dir.filePath("wall.json");
    {
        BackupJob job;
        QString error;
        QCOMPARE(job.open(path, &error), BackupJob::Refusal::None);
        QVERIFY(backUp(w, job, { 0, 1, 2, 3 }));
    }
    WallFile file;
    QString error;
    QVERIFY2(readWallFile(path, &file, &error), qPrintable(error));
    // Controller 1's entry under the MAC of the one it replaced.
    file.controllers[1].mac = kOld;
    QList<QList<int>> before;
    for (int i = 0; i < 4; ++i) {
        before << settings(w.sim->controller(i)->state());
        w.sim->controller(i)->factoryReset();
    }
    w.sim->clearRecord();
    sim::Faults drop;
    drop.closeAfterCommands = 12;
    w.sim->controller(2)->setFaults(drop);
    w.links->abort(3);
    QTRY_VERIFY(!w.links->isConnected(3));

    const ListedMatch m = tv::matchListed(file, { simMac(0), simMac(1), simMac(2), simMac(3) });
    QVERIFY(m.oneReplacement());
    RestoreJob job;
    for (auto it = m.entries.begin(); it != m.entries.end(); ++it)
        job.add(it.key(), file.controllers[it.value()], SectionSet::settings());
    job.add(m.absent.first(), file.controllers[m.unlisted.first()], SectionSet::settings());
    QSignalSpy each(&job, &RestoreJob::controllerDone);
    QSignalSpy done(&job, &RestoreJob::finished);
    job.start(*w.links);
    QVERIFY(done.wait(20000));
    QCOMPARE(each.count(), 4);
    QCOMPARE(job.restoredCount(), 2);
    const auto &r = job.results();
    QCOMPARE(r.value(0).text, QStringLiteral("restored"));
    QCOMPARE(r.value(1).text, QStringLiteral("restored"));
    QCOMPARE(r.value(2).state, RestoreOutcome::State::Partly);
    QVERIFY2(r.value(2).text.startsWith(QLatin1String("connection lost")), qPrintable(r.value(2).text));
    QVERIFY2(r.value(2).text.endsWith(QLatin1String(": partly restored")), qPrintable(r.value(2).text));
    QCOMPARE(r.value(3).text, QStringLiteral("not connected: nothing restored"));
    for (int i : { 0, 1 }) {
        QCOMPARE(settings(w.sim->controller(i)->state()), before.at(i));
        QCOMPARE(w.got(i), joined(restorePlan(file.controllers[i], SectionSet::settings())));
    }
    const QByteArray plan2 = joined(restorePlan(file.controllers[2], SectionSet::settings()));
    QVERIFY(plan2.startsWith(w.got(2)) && w.got(2).size() < plan2.size());
    QCOMPARE(w.got(3), QByteArray());
}

namespace {

bool reconnect(SimWall &w, int i)
{
    if (w.links->isConnected(i))
        return true;
    w.links->connectLink(i);
    return QTest::qWaitFor([&] { return w.links->isConnected(i); }, 10000);
}

} // namespace

// A controller that drops after any line of a backup's read keeps its
// earlier entry and costs the others nothing; one that drops after any
// line of a restore is "restored" only where it took every line.
void TestWallJobs::lossAtEveryLine()
{
    SimWall w;
    QVERIFY(w.open(2));
    vary(w.sim->controller(0), 0);
    vary(w.sim->controller(1), 1);
    QTemporaryDir dir;
    const QString path = dir.filePath("wall.json");
    WallFile earlier;
    earlier.controllers << withLayout(simMac(1), 9);
    QVERIFY(writeBytes(path, wallFileJson(earlier)));
    const int reads = int(BackupJob::plan().lines().size());
    for (int at = 0; at < reads; ++at) {
        QVERIFY(reconnect(w, 1));
        sim::Faults drop;
        drop.closeAfterCommands = at;
        w.sim->controller(1)->setFaults(drop);
        w.sim->clearRecord();
        BackupJob job;
        QString error;
        QCOMPARE(job.open(path, &error), BackupJob::Refusal::None);
        QVERIFY(backUp(w, job, { 0, 1 }));
        const BackupResult r = job.results().value(1);
        QCOMPARE(r.state, BackupResult::State::NotRead);
        QVERIFY2(r.why.startsWith(QLatin1String("connection lost")), qPrintable(r.why));
        QVERIFY(r.keptEarlier);
        WallFile got;
        QVERIFY2(readWallFile(path, &got, &error), qPrintable(error));
        QCOMPARE(got.controllers.size(), 2);
        QCOMPARE(got.controllers[0], earlier.controllers[0]);
        QCOMPARE(got.controllers[1].mac, simMac(0));
        QCOMPARE(w.got(0), joined(BackupJob::plan()));
        QVERIFY(QFile::remove(path));
        QVERIFY(writeBytes(path, wallFileJson(earlier)));
    }

    w.sim->controller(1)->setFaults({});
    QVERIFY(reconnect(w, 1));
    WallFile file;
    QString error;
    QVERIFY2(readWallFile(path, &file, &error), qPrintable(error));
    BackupJob read;
    QCOMPARE(read.open(path, &error), BackupJob::Refusal::None);
    QVERIFY(backUp(w, read, { 1 }));
    const WallEntry entry = read.written().controllers.at(0);
    const Plan plan = restorePlan(entry, SectionSet::settings());
    const QList<int> want = settings(w.sim->controller(1)->state());
    const int total = int(plan.lines().size());
    w.sim->controller(1)->factoryReset();
    const QList<int> factory = settings(w.sim->controller(1)->state());
    for (int at = 0; at <= total; ++at) {
        // A fresh connection: the simulator counts from its start.
        w.links->abort(1);
        QTRY_VERIFY(!w.links->isConnected(1));
        QVERIFY(reconnect(w, 1));
        w.sim->controller(1)->factoryReset();
        sim::Faults drop;
        drop.closeAfterCommands = at < total ? at : -1;
        w.sim->controller(1)->setFaults(drop);
        RestoreJob job;
        job.add(1, entry, SectionSet::settings());
        QSignalSpy done(&job, &RestoreJob::finished);
        job.start(*w.links);
        QVERIFY(done.wait(20000));
        const RestoreOutcome o = job.results().value(1);
        // Restored only once the controller answered after the last line.
        const bool dropped = at < total;
        QVERIFY2((o.state == RestoreOutcome::State::Restored) == !dropped,
            qPrintable(QStringLiteral("at %1: %2").arg(at).arg(o.text)));
        if (o.state == RestoreOutcome::State::Restored)
            QCOMPARE(settings(w.sim->controller(1)->state()), want);
        if (o.state == RestoreOutcome::State::Nothing)
            QCOMPARE(settings(w.sim->controller(1)->state()), factory);
        if (o.state == RestoreOutcome::State::Partly)
            QVERIFY2(o.text.endsWith(QLatin1String(": partly restored")), qPrintable(o.text));
    }
}

QTEST_MAIN(TestWallJobs)
#include "tst_wall_jobs.moc"
