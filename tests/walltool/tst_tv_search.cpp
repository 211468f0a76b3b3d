// Device search: the hand-off reader on crafted files, and the window's
// "Search MAC" against fake ZARN programs in a temporary folder.
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "device_search.h"
#include "form1.h"
#include "pages/system_settings.h"
#include "tv_test_messages.h"

using namespace tv;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A ZARN stand-in: a shell script beside the files it writes.
void writeZarn(const QString &folder, const QByteArray &body)
{
    const QString path = folder + QStringLiteral("/ZARN");
    writeFile(path, "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" + body + "\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

// head + fill repeated + tail, written in pieces so the test itself stays small.
void writeBigFile(
    const QString &path, const QByteArray &head, const QByteArray &fill, int repeat, const QByteArray &tail)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(head);
    const int perChunk = std::max<int>(1, int((1 << 20) / std::max<qsizetype>(1, fill.size())));
    const QByteArray chunk = fill.repeated(perChunk);
    for (int left = repeat; left > 0; left -= perChunk)
        f.write(left >= perChunk ? chunk : fill.repeated(left));
    f.write(tail);
    QVERIFY(f.error() == QFileDevice::NoError);
}

QByteArray macLines(int from, int to)
{
    QByteArray out;
    for (int i = from; i < to; ++i)
        out += QStringLiteral("00:11:22:33:44:%1\r\n").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
    return out;
}

QStringList macList(int from, int to)
{
    return QString::fromLatin1(macLines(from, to)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// "010.000.000.001" ... as one run, and the addresses they read as.
QByteArray ipFields(int n)
{
    QByteArray out;
    for (int i = 1; i <= n; ++i)
        out += QStringLiteral("010.000.000.%1").arg(i, 3, 10, QLatin1Char('0')).toLatin1();
    return out;
}

QStringList ipList(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QStringLiteral("10.0.0.%1").arg(i);
    return out;
}

// Peak resident size of this process, and its reset to the current size.
qint64 peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A /proc file has no size: read until end rather than up to it.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

bool resetPeakRss()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// Counts what a reader takes from the file.
class CountingFile : public QFile {
public:
    using QFile::QFile;
    qint64 bytesRead = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = QFile::readData(data, maxSize);
        if (n > 0)
            bytesRead += n;
        return n;
    }
};

QStringList items(const QComboBox *c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace

class TestSearch : public QObject {
    Q_OBJECT
private slots:
    void readHandOff_data();
    void readHandOff();
    void missingFiles();
    void bigHandOffFiles_data();
    void bigHandOffFiles();
    void hungZarnStoppedWhileEventsFlow();

    void searchFillsListAndConnectsQuietly();
    void searchFailures_data();
    void searchFailures();
    void searchOverTenDevices();
    void searchWhileConnectedDisconnectsFirst();

    void cleanup();

private:
    RecordingMessages m_msgs;
};

void TestSearch::readHandOff_data()
{
    QTest::addColumn<QByteArray>("mac");
    QTest::addColumn<QByteArray>("ip");
    QTest::addColumn<QStringList>("macs");
    QTest::addColumn<QStringList>("ips");

    QTest::newRow("two devices") << QByteArray("00:11:22:33:44:55\r\n00:11:22:33:44:66\r\n")
                                 << QByteArray("192.168.001.010192.168.001.011\r\n")
                                 << QStringList { "00:11:22:33:44:55", "00:11:22:33:44:66" }
                                 << QStringList { "192.168.1.10", "192.168.1.11" };
    QTest::newRow("several IP lines, last one counts")
        << QByteArray("00:11:22:33:44:55\r\n") << QByteArray("010.000.000.001\r\n172.016.005.200\r\n")
        << QStringList { "00:11:22:33:44:55" } << QStringList { "172.16.5.200" };
    QTest::newRow("long MAC lines cut at 17")
        << QByteArray("00:11:22:33:44:55 extra text\r\nAA:BB:CC:DD:EE:FF0123\r\n")
        << QByteArray("010.000.000.001010.000.000.002\r\n") << QStringList { "00:11:22:33:44:55", "AA:BB:CC:DD:EE:FF" }
        << QStringList { "10.0.0.1", "10.0.0.2" };
    QTest::newRow("short IP line reads as zeros")
        << QByteArray("00:11:22:33:44:55\r\n00:11:22:33:44:66\r\n") << QByteArray("192.168.001.010192.16\r\n")
        << QStringList { "00:11:22:33:44:55", "00:11:22:33:44:66" } << QStringList { "192.168.1.10", "192.16.0.0" };
    QTest::newRow("blanks and junk in fields") << QByteArray("00:11:22:33:44:55\r\n") << QByteArray(" 10.  0.x01.  7")
                                               << QStringList { "00:11:22:33:44:55" } << QStringList { "10.0.0.7" };
    QTest::newRow("LF only, no final end")
        << QByteArray("00:11:22:33:44:55\n00:11:22:33:44:66") << QByteArray("192.168.001.010192.168.001.011")
        << QStringList { "00:11:22:33:44:55", "00:11:22:33:44:66" } << QStringList { "192.168.1.10", "192.168.1.11" };
    QTest::newRow("empty files") << QByteArray() << QByteArray() << QStringList {} << QStringList {};
}

void TestSearch::readHandOff()
{
    QFETCH(QByteArray, mac);
    QFETCH(QByteArray, ip);
    QFETCH(QStringList, macs);
    QFETCH(QStringList, ips);
    QTemporaryDir dir;
    writeFile(dir.filePath("MAC.txt"), mac);
    writeFile(dir.filePath("IP.txt"), ip);
    HandOff h;
    QString error;
    QVERIFY(tv::readHandOff(dir.path(), 10, &h, &error));
    QCOMPARE(h.macs, macs);
    QCOMPARE(h.ips, ips);
}

void TestSearch::missingFiles()
{
    QTemporaryDir dir;
    HandOff h;
    QString error;
    QVERIFY(!tv::readHandOff(dir.path(), 10, &h, &error));
    QCOMPARE(error, QStringLiteral("Cannot read %1 !").arg(dir.filePath("MAC.txt")));
    writeFile(dir.filePath("MAC.txt"), "00:11:22:33:44:55\r\n");
    QVERIFY(!tv::readHandOff(dir.path(), 10, &h, &error));
    QCOMPARE(error, QStringLiteral("Cannot read %1 !").arg(dir.filePath("IP.txt")));
}

void TestSearch::bigHandOffFiles_data()
{
    // Each file: head, then fill repeated, then tail.
    QTest::addColumn<QByteArray>("macHead");
    QTest::addColumn<QByteArray>("macFill");
    QTest::addColumn<int>("macRepeat");
    QTest::addColumn<QByteArray>("macTail");
    QTest::addColumn<QByteArray>("ipHead");
    QTest::addColumn<QByteArray>("ipFill");
    QTest::addColumn<int>("ipRepeat");
    QTest::addColumn<QByteArray>("ipTail");
    QTest::addColumn<QStringList>("macs");
    QTest::addColumn<QStringList>("ips");
    QTest::addColumn<int>("found");
    QTest::addColumn<bool>("moreFound");
    // Most a reader may take from each file; 0 where a huge line has to be passed over.
    QTest::addColumn<qint64>("macReadMax");
    QTest::addColumn<qint64>("ipReadMax");

    const QByteArray kb(1024, 'x');
    const int mb32 = 32 * 1024;
    const qint64 bound = 1 << 20;
    QTest::newRow("huge first MAC line") << QByteArray("00:11:22:33:44:00") << kb << mb32 << "\r\n" + macLines(1, 12)
                                         << ipFields(12) + "\r\n"
                                         << QByteArray() << 0 << QByteArray() << macList(0, 10) << ipList(10) << 12
                                         << false << qint64(0) << bound;
    QTest::newRow("MAC lines counted up to 255")
        << QByteArray() << QByteArray("00:11:22:33:44:55\r\n") << 2000000 << QByteArray() << ipFields(10) + "\r\n"
        << QByteArray() << 0 << QByteArray() << QStringList(10, QStringLiteral("00:11:22:33:44:55")) << ipList(10)
        << 255 << true << bound << bound;
    QTest::newRow("huge last IP line") << macLines(0, 10) << QByteArray() << 0 << QByteArray()
                                       << "stale\r\n" + ipFields(10) << QByteArray(1024, '9') << mb32
                                       << QByteArray("\r\n") << macList(0, 10) << ipList(10) << 10 << false << bound
                                       << qint64(0);
    QTest::newRow("huge earlier IP line") << macLines(0, 3) << QByteArray() << 0 << QByteArray() << QByteArray("0")
                                          << kb << mb32 << "\r\n" + ipFields(3) + "\r\n"
                                          << macList(0, 3) << ipList(3) << 3 << false << bound << bound;
}

void TestSearch::bigHandOffFiles()
{
    QFETCH(QByteArray, macHead);
    QFETCH(QByteArray, macFill);
    QFETCH(int, macRepeat);
    QFETCH(QByteArray, macTail);
    QFETCH(QByteArray, ipHead);
    QFETCH(QByteArray, ipFill);
    QFETCH(int, ipRepeat);
    QFETCH(QByteArray, ipTail);
    QFETCH(QStringList, macs);
    QFETCH(QStringList, ips);
    QFETCH(int, found);
    QFETCH(bool, moreFound);
    QFETCH(qint64, macReadMax);
    QFETCH(qint64, ipReadMax);
    QTemporaryDir dir;
    writeBigFile(dir.filePath("MAC.txt"), macHead, macFill, macRepeat, macTail);
    writeBigFile(dir.filePath("IP.txt"), ipHead, ipFill, ipRepeat, ipTail);
    const qint64 biggest
        = std::max(QFileInfo(dir.filePath("MAC.txt")).size(), QFileInfo(dir.filePath("IP.txt")).size());
    QVERIFY(biggest > 30 << 20);

    const bool peakKnown = resetPeakRss();
    const qint64 before = peakRssKb();
    QVERIFY(before > 0);
    HandOff h;
    QString error;
    QVERIFY(tv::readHandOff(dir.path(), 10, &h, &error));
    const qint64 grown = (peakRssKb() - before) * 1024;
    QCOMPARE(h.macs, macs);
    QCOMPARE(h.ips, ips);
    QCOMPARE(h.found, found);
    QCOMPARE(h.moreFound, moreFound);
    if (peakKnown)
        QVERIFY2(grown < 4 << 20, qPrintable(QStringLiteral("peak grew by %1 bytes").arg(grown)));
    else
        qWarning("peak resident size cannot be reset here; memory not checked");

    CountingFile mac(dir.filePath("MAC.txt")), ip(dir.filePath("IP.txt"));
    QVERIFY(mac.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QVERIFY(ip.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    QStringList listed;
    QCOMPARE(tv::readMacLines(&mac, 10, &listed), found);
    QCOMPARE(listed, macs);
    QByteArray line;
    QVERIFY(tv::readLastLine(&ip, 150, &line));
    QCOMPARE(line, ipFields(int(macs.size())));
    if (macReadMax)
        QVERIFY2(mac.bytesRead <= macReadMax, qPrintable(QString::number(mac.bytesRead)));
    if (ipReadMax)
        QVERIFY2(ip.bytesRead <= ipReadMax, qPrintable(QString::number(ip.bytesRead)));
}

void TestSearch::hungZarnStoppedWhileEventsFlow()
{
    QTemporaryDir dir;
    // Ignores TERM (kept across exec) and never ends by itself.
    writeZarn(dir.path(), "trap '' TERM\necho $$ > pid\nexec sleep 60");
    DeviceSearch search(dir.path(), QStringLiteral("ZARN"), 1000);
    // The zero timer fires only if events flow while ZARN is being stopped.
    QObject context;
    bool stopping = false, tickedWhileStopping = false;
    connect(&search, &DeviceSearch::stopping, &context, [&] {
        stopping = true;
        QTimer::singleShot(0, &context, [&] { tickedWhileStopping = true; });
    });
    QSignalSpy finished(&search, &DeviceSearch::finished);
    search.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(search.outcome(), DeviceSearch::Outcome::TimedOut);
    QCOMPARE(search.error(),
        QStringLiteral("ZARN did not end within 1 s and was stopped; it may be waiting on one of its messages (port "
                       "31002 taken by another program, or no usable network). The device list is empty !"));
    QVERIFY(stopping);
    QVERIFY(tickedWhileStopping);

    QFile pidFile(dir.filePath("pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pidFile.readAll().trimmed().toInt();
    QVERIFY(pid > 0);
    QVERIFY(::kill(pid, 0) == -1 && errno == ESRCH);
}

void TestSearch::searchFillsListAndConnectsQuietly()
{
    QTcpServer device;
    QVERIFY(device.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QTemporaryDir dir;
    writeZarn(dir.path(),
        "printf '00:11:22:33:44:55\\r\\n00:11:22:33:44:66\\r\\n' > MAC.txt\n"
        "printf '127.000.000.001127.000.000.002\\r\\n' > IP.txt");
    Form1Options o;
    o.controlPort = device.serverPort();
    o.zarnFolder = dir.path();
    Form1 w(o, &m_msgs);
    QVERIFY(!w.con_interface->isEnabled());

    click(w.system()->btn_sys_search);

    QCOMPARE(m_msgs.take(), RecordingMessages::Boxes { box("information", "Search MAC completed !") });
    QCOMPARE(items(w.cbo_ipaddr), (QStringList { "00:11:22:33:44:55", "00:11:22:33:44:66" }));
    QCOMPARE(w.ip_list(), (QStringList { "127.0.0.1", "127.0.0.2" }));
    QCOMPARE(items(w.cbo_model), (QStringList { " 0", " 1" }));
    QCOMPARE(w.cbo_model->currentIndex(), -1);
    QCOMPARE(w.cbo_ipaddr->currentIndex(), 0);
    QVERIFY(w.con_interface->isEnabled());
    // Entry 0 connected in the background, the window still disconnected.
    QVERIFY(w.links().isConnected(0));
    QVERIFY(w.after_search_flag());
    QVERIFY(!w.isConnected());
    QVERIFY(!w.system()->btn_sys_refresh->isEnabled());
    QTRY_VERIFY(device.hasPendingConnections());
}

void TestSearch::searchFailures_data()
{
    QTest::addColumn<QByteArray>("zarn"); // empty: no ZARN at all
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("text"); // %1 = folder

    // A ZARN that ends gets the program's whole bound, so a loaded machine
    // that is slow to start it is not taken for one that never ends.
    const int ends = DeviceSearch::kDefaultTimeoutMs;
    QTest::newRow("no ZARN") << QByteArray() << ends << "exclamation"
                             << "Cannot start %1/ZARN !";
    QTest::newRow("ZARN fails") << QByteArray("exit 1") << ends << "exclamation"
                                << "ZARN could not search (exit code 1). The device list is empty !";
    QTest::newRow("ZARN writes nothing") << QByteArray("exit 0") << ends << "exclamation"
                                         << "Cannot read %1/MAC.txt !";
    QTest::newRow("nothing found") << QByteArray(": > MAC.txt; : > IP.txt") << ends << "exclamation"
                                   << "Not Find MAC !";
    QTest::newRow("ZARN never ends")
        << QByteArray("exec sleep 60") << 300 << "exclamation"
        << "ZARN did not end within 0.3 s and was stopped; it may be waiting on one of its messages (port "
           "31002 taken by another program, or no usable network). The device list is empty !";
}

void TestSearch::searchFailures()
{
    QFETCH(QByteArray, zarn);
    QFETCH(int, timeoutMs);
    QFETCH(QString, style);
    QFETCH(QString, text);
    QTemporaryDir dir;
    if (!zarn.isEmpty())
        writeZarn(dir.path(), zarn);
    // Stale files from an earlier run must not be read when ZARN fails.
    if (zarn.isEmpty() || zarn.startsWith("exec") || zarn == "exit 1") {
        writeFile(dir.filePath("MAC.txt"), "00:11:22:33:44:55\r\n");
        writeFile(dir.filePath("IP.txt"), "127.000.000.001\r\n");
    }
    Form1Options o;
    o.zarnFolder = dir.path();
    o.searchTimeoutMs = timeoutMs;
    Form1 w(o, &m_msgs);
    click(w.system()->btn_sys_search);
    if (text.contains(QLatin1String("%1")))
        text = text.arg(dir.path());
    QCOMPARE(m_msgs.take(), (RecordingMessages::Boxes { { style, text } }));
    QCOMPARE(w.cbo_ipaddr->count(), 0);
    QVERIFY(w.ip_list().isEmpty());
    QVERIFY(!w.con_interface->isEnabled());
    QVERIFY(!w.after_search_flag());
    QVERIFY(w.system()->btn_sys_search->isEnabled());
}

void TestSearch::searchOverTenDevices()
{
    QTcpServer device;
    QVERIFY(device.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QTemporaryDir dir;
    QByteArray mac, ip;
    for (int i = 0; i < 12; ++i) {
        mac += QStringLiteral("00:11:22:33:44:%1\r\n").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        ip += QStringLiteral("127.000.000.%1").arg(i + 1, 3, 10, QLatin1Char('0')).toLatin1();
    }
    writeFile(dir.filePath("mac.in"), mac);
    writeFile(dir.filePath("ip.in"), ip + "\r\n");
    writeZarn(dir.path(), "cp mac.in MAC.txt; cp ip.in IP.txt");
    Form1Options o;
    o.controlPort = device.serverPort();
    o.zarnFolder = dir.path();
    Form1 w(o, &m_msgs);
    click(w.system()->btn_sys_search);
    QCOMPARE(m_msgs.take(),
        (RecordingMessages::Boxes { box("exclamation", "Found 12 devices; only the first 10 are listed !"),
            box("information", "Search MAC completed !") }));
    QCOMPARE(w.cbo_ipaddr->count(), 10);
    QCOMPARE(w.cbo_ipaddr->itemText(9), QStringLiteral("00:11:22:33:44:09"));
    QCOMPARE(w.ip_list().size(), 10);
    QCOMPARE(w.ip_list().last(), QStringLiteral("127.0.0.10"));
    QCOMPARE(w.cbo_model->count(), 10);
}

void TestSearch::searchWhileConnectedDisconnectsFirst()
{
    QTcpServer device;
    QVERIFY(device.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QTemporaryDir dir;
    writeZarn(dir.path(), "printf '00:11:22:33:44:55\\r\\n' > MAC.txt; printf '127.000.000.001\\r\\n' > IP.txt");
    Form1Options o;
    o.controlPort = device.serverPort();
    o.zarnFolder = dir.path();
    Form1 w(o, &m_msgs);
    click(w.system()->btn_sys_search);
    QCOMPARE(m_msgs.take(), RecordingMessages::Boxes { box("information", "Search MAC completed !") });
    QTRY_VERIFY(device.hasPendingConnections());
    QTcpSocket *first = device.nextPendingConnection();
    QSignalSpy closed(first, &QTcpSocket::disconnected);

    w.setCaption(SystemSettings::kCaption + QStringLiteral("    FW: v1.10"));
    // The second search closes the socket before ZARN runs again.
    writeZarn(
        dir.path(), "sleep 0.2; printf '00:11:22:33:44:77\\r\\n' > MAC.txt; printf '127.000.000.001\\r\\n' > IP.txt");
    click(w.system()->btn_sys_search);
    QCOMPARE(m_msgs.take(), RecordingMessages::Boxes { box("information", "Search MAC completed !") });
    QVERIFY(closed.count() == 1 || closed.wait());
    QCOMPARE(w.windowTitle(), QStringLiteral("Tessellan v1.10"));
    QCOMPARE(items(w.cbo_ipaddr), QStringList { "00:11:22:33:44:77" });
}

void TestSearch::cleanup()
{
    QVERIFY2(m_msgs.shown.isEmpty(), qPrintable(QStringLiteral("unexpected boxes: ") + m_msgs.describe()));
    m_msgs.shown.clear();
}

QTEST_MAIN(TestSearch)
#include "tst_tv_search.moc"
