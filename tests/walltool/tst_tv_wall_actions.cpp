// "Save wall" and "Open wall" in TV's window, against simulated controllers:
// what a controller held comes back after a factory reset, judged on the
// simulator's state.
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "form1.h"
#include "tv_window_rig.h"
#include "wall_actions.h"
#include "wall_file.h"
#include "write_faults.h"

using namespace tv;
using rig::Boxes;

namespace {

// What a restore brings back (the layout cannot be read, so a backup of
// controllers holds none).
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

} // namespace

class TestWallActions : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void cleanup() { tearDown(); }
    void saveThenOpenBringsTheSettingsBack();
    void openRefusesABadFileAndSendsNothing();
    void failedSaveLeavesTheFile();
    void replacementFromTheFile();
    void morePairsAreNoReplacement();
};

void TestWallActions::saveThenOpenBringsTheSettingsBack()
{
    rig(3);
    connectAll();
    QTemporaryDir dir;
    const QString path = dir.filePath("wall.json");
    m_w->wallActions()->setAskPath([&](bool) { return path; });
    QList<QList<int>> before;
    for (int i = 0; i < 3; ++i) {
        sim::DeviceState s = ctl(i)->state();
        s.unitNumber = i + 1;
        s.wall.bypass = i % 2;
        s.wall.bezelOn = 1;
        s.wall.bezelH = { 11 + i, 12, 13, 14 };
        s.wall.window[std::size_t(3 + i)] = -20 - i;
        s.resolution = 9 + i;
        s.osdH = 7;
        s.mute = 1;
        s.image[1][2] = 70 + i;
        ctl(i)->setState(s);
        before << settings(s);
    }

    click(m_w->btn_wall_save);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Wall saved: 3 of 3 controllers in wall.json !") });
    WallFile file;
    QString error;
    QVERIFY2(readWallFile(path, &file, &error), qPrintable(error));
    QCOMPARE(file.controllers.size(), 3);

    // The second controller is not connected when the file is opened.
    for (int i = 0; i < 3; ++i)
        ctl(i)->factoryReset();
    m_w->links().link(1)->abort();
    m_sim->clearRecord();
    m_msgs.answers = { true };
    click(m_w->btn_wall_open);
    QCOMPARE(m_msgs.take(),
        (Boxes { box("question", "Write the wall in wall.json to 3 controllers ?"),
            box("exclamation", "Wall written; these controllers failed: 00:11:22:33:44:01 (not connected) !") }));
    // The last lines await no answer: they are in once the controller has read them.
    QTRY_COMPARE(settings(ctl(0)->state()), before.at(0));
    QTRY_COMPARE(settings(ctl(2)->state()), before.at(2));
    QVERIFY(settings(ctl(1)->state()) != before.at(1));
    // Exactly the lines the command line's restore sends, and never the network.
    const WallEntry &entry = file.controllers.at(file.indexOfMac("00:11:22:33:44:00"));
    QByteArray lines;
    for (const QByteArray &l : restorePlan(entry, SectionSet::settings()).lines())
        lines += l;
    QCOMPARE(settled(0), lines);
    QVERIFY(!lines.contains("SIPM") && !lines.contains("SOSDI"));
}

// Over an older file, a save that fails at any point says why and leaves
// the file; one that cannot be written at all is said before any read.
void TestWallActions::failedSaveLeavesTheFile()
{
    rig(3);
    connectAll();
    QTemporaryDir dir;
    QString path = dir.filePath("wall.json");
    m_w->wallActions()->setAskPath([&](bool) { return path; });
    click(m_w->btn_wall_save);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Wall saved: 3 of 3 controllers in wall.json !") });
    ctl(1)->factoryReset();
    const auto before = tessellan::testing::folderBytes(dir.path());
    for (const auto &p : tessellan::testing::faultPoints({ 1 })) {
        const tessellan::ScopedWriteFault seam(p.fault);
        click(m_w->btn_wall_save);
        QCOMPARE(m_msgs.take(),
            (Boxes {
                { "exclamation", path + ": cannot write: No space left on device; " + path + " is left as it was" } }));
        QCOMPARE(tessellan::testing::folderBytes(dir.path()), before);
    }

    path = dir.filePath("gone/wall.json");
    m_sim->clearRecord();
    click(m_w->btn_wall_save);
    QCOMPARE(m_msgs.take(),
        (Boxes { { "exclamation", path + ": cannot write: No such file or directory; nothing is written" } }));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(settled(i), QByteArray());
}

void TestWallActions::openRefusesABadFileAndSendsNothing()
{
    rig(2);
    connectAll();
    QTemporaryDir dir;
    const QString path = dir.filePath("wall.json");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"format": "tessellan-wall", "version": 2, "controllers": []})");
    f.close();
    m_w->wallActions()->setAskPath([&](bool) { return path; });
    click(m_w->btn_wall_open);
    const Boxes shown = m_msgs.take();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.at(0).first, QStringLiteral("exclamation"));
    QVERIFY2(shown.at(0).second.startsWith(path + QStringLiteral(": version")), qPrintable(shown.at(0).second));
    QCOMPARE(settled(0), QByteArray());
    QCOMPARE(settled(1), QByteArray());

    // A file that names none of the listed controllers.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"format": "tessellan-wall", "version": 1, "controllers": []})");
    f.close();
    click(m_w->btn_wall_open);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "wall.json holds none of the listed controllers !") });
}

namespace {

// The file at `path` with the entry of `from` renamed `to`.
bool renameEntry(const QString &path, const QString &from, const QString &to, WallEntry *moved = nullptr)
{
    WallFile file;
    QString error;
    if (!readWallFile(path, &file, &error) || file.indexOfMac(from) < 0)
        return false;
    WallEntry &e = file.controllers[file.indexOfMac(from)];
    e.mac = to;
    // A layout, which only the file knows: Save must keep it under the new MAC.
    for (std::size_t o = 0; o < 4; ++o) {
        e.set(kLayoutColumns[o], 2);
        e.set(kLayoutRows[o], 2);
        e.set(kLayoutPositions[o], 4 - int(o));
    }
    if (moved)
        *moved = e;
    return writeWallFile(path, file, &error);
}

} // namespace

// The file holds a MAC nobody lists and lacks one listed controller: one
// question offers the entry to it, and Yes sends what `restore --map`
// sends; the next Save keeps the entry under the new MAC only.
void TestWallActions::replacementFromTheFile()
{
    rig(3);
    connectAll();
    QTemporaryDir dir;
    const QString path = dir.filePath("wall.json");
    m_w->wallActions()->setAskPath([&](bool) { return path; });
    for (int i = 0; i < 3; ++i) {
        sim::DeviceState s = ctl(i)->state();
        s.unitNumber = 30 + i;
        s.wall.bezelH = { 21 + i, 22, 23, 24 };
        s.image[3][0] = 40 + i;
        ctl(i)->setState(s);
    }
    click(m_w->btn_wall_save);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Wall saved: 3 of 3 controllers in wall.json !") });
    const QString oldMac = QStringLiteral("00:11:22:33:44:09"), newMac = QStringLiteral("00:11:22:33:44:02");
    WallEntry entry;
    QVERIFY(renameEntry(path, newMac, oldMac, &entry));
    const QList<int> was = settings(ctl(2)->state());
    for (int i = 0; i < 3; ++i)
        ctl(i)->factoryReset();
    m_sim->clearRecord();

    // "No": the usual question, the new controller named as not held.
    m_msgs.answers = { false, false };
    click(m_w->btn_wall_open);
    const QString question = QStringLiteral("%1 is not in the file and %2 is not listed. Write %2's settings to %1 "
                                            "(a replacement) ?")
                                 .arg(newMac, oldMac);
    QCOMPARE(m_msgs.take(),
        (Boxes { { QStringLiteral("question"), question },
            box("question",
                "Write the wall in wall.json to 2 controllers ? The file does not hold 00:11:22:33:44:02.") }));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(settled(i), QByteArray());

    m_msgs.answers = { true, true };
    click(m_w->btn_wall_open);
    QCOMPARE(m_msgs.take(),
        (Boxes { { QStringLiteral("question"), question },
            box("question", "Write the wall in wall.json to 3 controllers ?"),
            box("information", "Wall written to 3 controllers !") }));
    QTRY_COMPARE(settings(ctl(2)->state()), was);
    const QByteArray sent = settled(2);
    QCOMPARE(sent, [&] {
        QByteArray lines;
        for (const QByteArray &l : restorePlan(entry, SectionSet::settings()).lines())
            lines += l;
        return lines;
    }());
#ifdef TESSELLAN_PATH
    // The command line's own lines for the same replacement (it connects to nothing).
    QProcess cli;
    cli.start(QStringLiteral(TESSELLAN_PATH),
        { "restore", path, "--map", oldMac + "=127.0.0.4", "--dry-run", "--no-search" });
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    QByteArray dry = cli.readAllStandardOutput();
    QVERIFY2(dry.startsWith("# " + oldMac.toLatin1() + " 127.0.0.4\n"), dry.constData());
    dry = dry.mid(dry.indexOf('\n') + 1).replace("\n", "\r\n");
    QCOMPARE(sent, dry);
#endif

    // Save: the entry (its layout) under the new MAC, in the old one's place.
    click(m_w->btn_wall_save);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Wall saved: 3 of 3 controllers in wall.json !") });
    WallFile saved;
    QString error;
    QVERIFY2(readWallFile(path, &saved, &error), qPrintable(error));
    QCOMPARE(saved.controllers.size(), 3);
    QCOMPARE(saved.indexOfMac(oldMac), -1);
    QCOMPARE(saved.indexOfMac(newMac), 2);
    WallEntry expect = entry;
    expect.mac = newMac;
    expect.address = QStringLiteral("127.0.0.4");
    QCOMPARE(saved.controllers[2], expect);
}

// Two entries without their controllers: which went where, MACs cannot
// tell, so no replacement is offered.
void TestWallActions::morePairsAreNoReplacement()
{
    rig(3);
    connectAll();
    QTemporaryDir dir;
    const QString path = dir.filePath("wall.json");
    m_w->wallActions()->setAskPath([&](bool) { return path; });
    click(m_w->btn_wall_save);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Wall saved: 3 of 3 controllers in wall.json !") });
    QVERIFY(renameEntry(path, "00:11:22:33:44:01", "00:11:22:33:44:08"));
    QVERIFY(renameEntry(path, "00:11:22:33:44:02", "00:11:22:33:44:09"));
    m_sim->clearRecord();
    m_msgs.answers = { false };
    click(m_w->btn_wall_open);
    QCOMPARE(m_msgs.take(),
        (Boxes { box("question",
            "Write the wall in wall.json to 1 controllers ? The file does not hold 00:11:22:33:44:01, "
            "00:11:22:33:44:02.") }));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(settled(i), QByteArray());
}

QTEST_MAIN(TestWallActions)
#include "tst_tv_wall_actions.moc"
