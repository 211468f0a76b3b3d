// Device search: the hand-off reader on crafted files, and the window's
// "Search MAC" against fake ZARN programs in a temporary folder.
#include <QComboBox>
#include <QFile>
#include <QHostAddress>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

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

    QTest::mouseClick(w.system()->btn_sys_search, Qt::LeftButton);

    QCOMPARE(m_msgs.take(), RecordingMessages::Boxes { box("information", "Search MAC completed !") });
    QCOMPARE(items(w.cbo_ipaddr), (QStringList { "00:11:22:33:44:55", "00:11:22:33:44:66" }));
    QCOMPARE(w.connection().ip_list(), (QStringList { "127.0.0.1", "127.0.0.2" }));
    QCOMPARE(items(w.cbo_model), (QStringList { " 0", " 1" }));
    QCOMPARE(w.cbo_model->currentIndex(), -1);
    QCOMPARE(w.cbo_ipaddr->currentIndex(), 0);
    QVERIFY(w.con_interface->isEnabled());
    // Entry 0 connected in the background, the window still disconnected.
    QVERIFY(w.connection().isConnected(0));
    QVERIFY(w.after_search_flag());
    QVERIFY(!w.isConnected());
    QVERIFY(!w.system()->btn_sys_refresh->isEnabled());
    QTRY_VERIFY(device.hasPendingConnections());
}

void TestSearch::searchFailures_data()
{
    QTest::addColumn<QByteArray>("zarn"); // empty: no ZARN at all
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("text"); // %1 = folder

    QTest::newRow("no ZARN") << QByteArray() << "exclamation"
                             << "Cannot start %1/ZARN !";
    QTest::newRow("ZARN fails") << QByteArray("exit 1") << "exclamation"
                                << "ZARN could not search (exit code 1). The device list is empty !";
    QTest::newRow("ZARN writes nothing") << QByteArray("exit 0") << "exclamation"
                                         << "Cannot read %1/MAC.txt !";
    QTest::newRow("nothing found") << QByteArray(": > MAC.txt; : > IP.txt") << "exclamation"
                                   << "Not Find MAC !";
    QTest::newRow("ZARN never ends") << QByteArray("exec sleep 60") << "exclamation"
                                     << "ZARN did not end within 0.3 s and was stopped. The device list is empty !";
}

void TestSearch::searchFailures()
{
    QFETCH(QByteArray, zarn);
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
    o.searchTimeoutMs = 300;
    Form1 w(o, &m_msgs);
    QTest::mouseClick(w.system()->btn_sys_search, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), (RecordingMessages::Boxes { { style, text.arg(dir.path()) } }));
    QCOMPARE(w.cbo_ipaddr->count(), 0);
    QVERIFY(w.connection().ip_list().isEmpty());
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
    QTest::mouseClick(w.system()->btn_sys_search, Qt::LeftButton);
    QCOMPARE(m_msgs.take(),
        (RecordingMessages::Boxes { box("exclamation", "Found 12 devices; only the first 10 are listed !"),
            box("information", "Search MAC completed !") }));
    QCOMPARE(w.cbo_ipaddr->count(), 10);
    QCOMPARE(w.cbo_ipaddr->itemText(9), QStringLiteral("00:11:22:33:44:09"));
    QCOMPARE(w.connection().ip_list().size(), 10);
    QCOMPARE(w.connection().ip_list().last(), QStringLiteral("127.0.0.10"));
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
    QTest::mouseClick(w.system()->btn_sys_search, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), RecordingMessages::Boxes { box("information", "Search MAC completed !") });
    QTRY_VERIFY(device.hasPendingConnections());
    QTcpSocket *first = device.nextPendingConnection();
    QSignalSpy closed(first, &QTcpSocket::disconnected);

    w.setCaption(SystemSettings::kCaption + QStringLiteral("    FW: v1.10"));
    // The second search closes the socket before ZARN runs again.
    writeZarn(
        dir.path(), "sleep 0.2; printf '00:11:22:33:44:77\\r\\n' > MAC.txt; printf '127.000.000.001\\r\\n' > IP.txt");
    QTest::mouseClick(w.system()->btn_sys_search, Qt::LeftButton);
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
