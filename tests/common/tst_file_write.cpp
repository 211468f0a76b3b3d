// The whole-or-nothing write: every failure point of one file and of a set
// leaves the old files byte for byte, and real failures (a file-size
// limit, a full file system, paths that cannot be written) are reported
// with the system's words.
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "file_write.h"
#include "write_faults.h"

using namespace tessellan;
using namespace tessellan::testing;

Q_DECLARE_METATYPE(tessellan::WriteFault)

class TestFileWrite : public QObject {
    Q_OBJECT
private slots:
    void writesWhole_data();
    void writesWhole();
    void failurePointsLeaveOldFiles_data();
    void failurePointsLeaveOldFiles();
    void unwritablePaths_data();
    void unwritablePaths();
    void throughSymlink();
    void fileSizeLimit();
    void fullDisk();
};

namespace {

QByteArray content(qsizetype size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(seed + i % 23);
    return b;
}

const qsizetype kSizes[] = { 0, 10, kWriteChunk, 2 * kWriteChunk + 7 };

} // namespace

void TestFileWrite::writesWhole_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("old");
    for (const qsizetype size : kSizes)
        for (const bool old : { false, true })
            QTest::addRow("%lld bytes%s", qlonglong(size), old ? " over an old file" : "") << size << old;
}

void TestFileWrite::writesWhole()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, old);
    QTemporaryDir dir;
    const QString a = dir.filePath("a.json"), b = dir.filePath("b.txt");
    if (old) {
        QVERIFY(putFile(a, content(3 * kWriteChunk, 'x')));
        QVERIFY(putFile(b, "old b\r\n"));
    }
    QCOMPARE(writeFileWhole(a, content(size, 'a')).has_value(), false);
    QCOMPARE(folderBytes(dir.path()).value("a.json"), content(size, 'a'));
    QCOMPARE(writeFilesWhole({ { a, "A" }, { b, content(size, 'b') } }).has_value(), false);
    const QMap<QString, QByteArray> want { { "a.json", "A" }, { "b.txt", content(size, 'b') } };
    QCOMPARE(folderBytes(dir.path()), want); // no temporary or kept-aside file left
}

void TestFileWrite::failurePointsLeaveOldFiles_data()
{
    QTest::addColumn<QList<qsizetype>>("sizes");
    QTest::addColumn<WriteFault>("fault");
    QTest::addColumn<bool>("old");
    const QList<QList<qsizetype>> sets { { 10 }, { 2 * kWriteChunk + 7 }, { 0 }, { 19, 2 * kWriteChunk + 1, 0 } };
    for (const auto &sizes : sets)
        for (const FaultPoint &p : faultPoints(sizes))
            for (const bool old : { true, false })
                QTest::addRow(
                    "%lld files, %s%s", qlonglong(sizes.size()), qPrintable(p.name), old ? ", old files" : ", no files")
                    << sizes << p.fault << old;
}

void TestFileWrite::failurePointsLeaveOldFiles()
{
    QFETCH(QList<qsizetype>, sizes);
    QFETCH(WriteFault, fault);
    QFETCH(bool, old);
    QTemporaryDir dir;
    QList<FileToWrite> files;
    for (int i = 0; i < sizes.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.txt").arg(i));
        if (old)
            QVERIFY(putFile(path, "old " + QByteArray::number(i) + "\r\n"));
        files << FileToWrite { path, content(sizes[i], char('a' + i)) };
    }
    const auto before = folderBytes(dir.path());

    std::optional<WriteFailure> failed;
    {
        const ScopedWriteFault seam(fault);
        failed = files.size() == 1 ? writeFileWhole(files[0].path, files[0].bytes) : writeFilesWhole(files);
    }
    QVERIFY(failed);
    QCOMPARE(failed->path, files[fault.file].path);
    QCOMPARE(failed->step, fault.step);
    QCOMPARE(failed->reason, QStringLiteral("No space left on device"));
    QCOMPARE(failed->existed, old);
    const QString path = files[fault.file].path;
    QCOMPARE(failed->message(),
        old ? path + ": cannot write: No space left on device; " + path + " is left as it was"
            : path + ": cannot write: No space left on device; nothing is written");
    QCOMPARE(folderBytes(dir.path()), before);

    // The same set written without the fault: the seam is gone with its scope.
    QCOMPARE(writeFilesWhole(files).has_value(), false);
    for (const FileToWrite &f : files)
        QCOMPARE(folderBytes(dir.path()).value(QFileInfo(f.path).fileName()), f.bytes);
}

void TestFileWrite::unwritablePaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "gone/wall.json"
                                    << "No such file or directory";
    QTest::newRow("under a file") << "plain/wall.json"
                                  << "Not a directory";
    QTest::newRow("a folder") << "folder"
                              << "Is a directory";
    QTest::newRow("symlink loop") << "loop1"
                                  << "Too many levels of symbolic links";
    QTest::newRow("read-only folder") << "locked/wall.json"
                                      << "Permission denied";
}

void TestFileWrite::unwritablePaths()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    if (name.startsWith("locked") && ::geteuid() == 0)
        QSKIP("root writes into a read-only folder");
    QTemporaryDir dir;
    QVERIFY(putFile(dir.filePath("plain"), "plain\n"));
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(QFile::link("loop2", dir.filePath("loop1")));
    QVERIFY(QFile::link("loop1", dir.filePath("loop2")));
    const auto before = folderBytes(dir.path());

    const QString path = dir.filePath(name);
    const auto checked = checkWritable(path);
    QVERIFY(checked);
    QCOMPARE(checked->reason, reason);
    const auto written = writeFileWhole(path, "{}\n");
    QVERIFY(written);
    QCOMPARE(written->reason, reason);
    QCOMPARE(written->step, WriteStep::Open);
    QCOMPARE(folderBytes(dir.path()), before);
    QVERIFY(QFileInfo(dir.filePath("loop1")).isSymLink());
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(checkWritable(dir.filePath("new.json")).has_value(), false);
    QCOMPARE(checkWritable(dir.filePath("plain")).has_value(), false);
}

void TestFileWrite::throughSymlink()
{
    // A link to the real file stays a link; what a failed set put in place
    // is taken back from the link's target.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("real"));
    QVERIFY(putFile(dir.filePath("real/MAC.txt"), "old mac\r\n"));
    QVERIFY(putFile(dir.filePath("IP.txt"), "old ip\r\n"));
    QVERIFY(QFile::link("real/MAC.txt", dir.filePath("MAC.txt")));
    const QList<FileToWrite> pair { { dir.filePath("MAC.txt"), "new mac\r\n" },
        { dir.filePath("IP.txt"), "new ip\r\n" } };
    {
        const ScopedWriteFault seam({ WriteStep::Commit, 1 });
        QVERIFY(writeFilesWhole(pair));
    }
    QVERIFY(QFileInfo(dir.filePath("MAC.txt")).isSymLink());
    QCOMPARE(folderBytes(dir.filePath("real")), (QMap<QString, QByteArray> { { "MAC.txt", "old mac\r\n" } }));
    QCOMPARE(folderBytes(dir.path()).value("IP.txt"), QByteArray("old ip\r\n"));

    QCOMPARE(writeFilesWhole(pair).has_value(), false);
    QVERIFY(QFileInfo(dir.filePath("MAC.txt")).isSymLink());
    QCOMPARE(folderBytes(dir.filePath("real")), (QMap<QString, QByteArray> { { "MAC.txt", "new mac\r\n" } }));
}

void TestFileWrite::fileSizeLimit()
{
    // A real failure of a write part way: 2 KiB allowed, SIGXFSZ ignored.
    QTemporaryDir dir;
    const QString a = dir.filePath("wall.json"), b = dir.filePath("IP.txt");
    QVERIFY(putFile(a, "old wall\n"));
    QVERIFY(putFile(b, "old ip\r\n"));
    const auto before = folderBytes(dir.path());

    rlimit was {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 2048;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto one = writeFileWhole(a, content(10000, 'w'));
    const auto pair = writeFilesWhole({ { a, "{}\n" }, { b, content(3000, 'i') } });
    const auto fits = writeFilesWhole({ { a, content(2048, 'w') }, { b, "ip\r\n" } });
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(one);
    QCOMPARE(one->reason, QStringLiteral("File too large"));
    QCOMPARE(one->step, WriteStep::Write);
    QVERIFY(pair);
    QCOMPARE(pair->path, b);
    QCOMPARE(folderBytes(dir.path()).size(), 2);
    QVERIFY(!fits);
    QCOMPARE(folderBytes(dir.path()).value("wall.json"), content(2048, 'w'));
    Q_UNUSED(before);
}

void TestFileWrite::fullDisk()
{
    // tests/common/small_fs.sh mounts a 64 KiB file system for this.
    const QString fs = qEnvironmentVariable("TESSELLAN_SMALL_FS");
    if (fs.isEmpty())
        QSKIP("needs a small file system: run through tests/common/small_fs.sh");
    const QString wall = fs + "/wall.json", mac = fs + "/MAC.txt", ip = fs + "/IP.txt";
    QVERIFY(putFile(wall, content(8 * 1024, 'o')));
    QVERIFY(putFile(mac, "00:11:22:33:44:01\r\n00:11:22:33:44:02\r\n"));
    QVERIFY(putFile(ip, "010.077.000.010010.077.000.011\r\n"));
    const auto before = folderBytes(fs);

    const auto one = writeFileWhole(wall, content(100 * 1024, 'n'));
    QVERIFY(one);
    QCOMPARE(one->message(), wall + ": cannot write: No space left on device; " + wall + " is left as it was");
    QCOMPARE(folderBytes(fs), before);

    // The small file fits, the large one does not: neither is replaced.
    for (const bool macFirst : { true, false }) {
        QList<FileToWrite> pair { { mac, "00:11:22:33:44:09\r\n" }, { ip, content(100 * 1024, 'i') } };
        if (!macFirst)
            std::swap(pair[0], pair[1]);
        const auto failed = writeFilesWhole(pair);
        QVERIFY(failed);
        QCOMPARE(failed->path, ip);
        QCOMPARE(failed->reason, QStringLiteral("No space left on device"));
        QCOMPARE(folderBytes(fs), before);
    }

    // Room again after the large old file goes: the write goes through.
    QVERIFY(QFile::remove(wall));
    QCOMPARE(writeFileWhole(wall, content(40 * 1024, 'n')).has_value(), false);
    QCOMPARE(folderBytes(fs).value("wall.json"), content(40 * 1024, 'n'));
}

QTEST_GUILESS_MAIN(TestFileWrite)
#include "tst_file_write.moc"
