// ZARN's own rules without sockets or windows: caption and message texts,
// the network-settings request built from the detail fields, the web page
// address, and the exact bytes of the hand-off files.
#include <QtTest>

#include "write_faults.h"
#include "zarn_handoff.h"
#include "zarn_settings.h"
#include "zarn_text.h"

using namespace zarn;

Q_DECLARE_METATYPE(std::optional<zarn::FileVersion>)
Q_DECLARE_METATYPE(tessellan::WriteFault)

namespace {

QByteArray bytes(const discovery::Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A Static device as its reply describes it.
DeviceRecord staticDevice()
{
    DeviceRecord r;
    r.productName = "ZARN-07QM";
    r.macBytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    r.macText = "00:11:22:33:44:55";
    r.macItemSize = 6;
    r.ipAddress = "192.168.001.010";
    r.ipItemSize = 4;
    r.subnetMask = "255.255.255.0";
    r.gatewayIp = "192.168.1.1";
    r.dns = "8.8.8.8";
    r.ipMode = 0;
    r.webPort = 80;
    r.telnetPort = 23;
    return r;
}

SettingsInput unchangedInput(const DeviceRecord &r)
{
    SettingsInput in;
    in.ipMode = r.ipMode;
    in.ip = QString::fromStdString(r.ipAddress);
    in.subnet = QString::fromStdString(r.subnetMask);
    in.gateway = QString::fromStdString(r.gatewayIp);
    in.dns = QString::fromStdString(r.dns);
    in.webPort = QString::number(r.webPort);
    in.telnetPort = QString::number(r.telnetPort);
    return in;
}

DeviceRecord device(const char *mac, const char *ip)
{
    DeviceRecord r = staticDevice();
    r.macText = mac;
    r.ipAddress = ip;
    return r;
}

} // namespace

class TestZarnLogic : public QObject {
    Q_OBJECT
private slots:
    void caption_data();
    void caption();
    void builtInVersion();
    void applicationTitle_data();
    void applicationTitle();
    void periodRule_data();
    void periodRule();
    void integers_data();
    void integers();
    void saveRequest_data();
    void saveRequest();
    void refusedSaveKeepsEntry_data();
    void refusedSaveKeepsEntry();
    void webAddress_data();
    void webAddress();
    void handoffBytes();
    void handoffLeavesOutOddItems();
    void handoffWriteReplacesStaleFiles();
    void handoffWriteFailure();
    void handoffFailurePointsKeepBothFiles_data();
    void handoffFailurePointsKeepBothFiles();
};

void TestZarnLogic::caption_data()
{
    QTest::addColumn<std::optional<FileVersion>>("version");
    QTest::addColumn<QString>("caption");
    QTest::newRow("0.5.1.0") << std::optional(FileVersion{0, 5, 1, 0}) << "ZARN V0.510";
    QTest::newRow("1.10.0.0") << std::optional(FileVersion{1, 10, 0, 0}) << "ZARN V1.1000";
    QTest::newRow("12.3.45.6") << std::optional(FileVersion{12, 3, 45, 6}) << "ZARN V12.3456";
    QTest::newRow("no version") << std::optional<FileVersion>() << "ZARN V";
}

void TestZarnLogic::caption()
{
    QFETCH(std::optional<FileVersion>, version);
    QFETCH(QString, caption);
    QCOMPARE(mainCaption(version), caption);
}

void TestZarnLogic::builtInVersion()
{
    // The project's 1.10.0.0.
    QCOMPARE(mainCaption(programVersion()), QStringLiteral("ZARN V1.1000"));
}

void TestZarnLogic::applicationTitle_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::newRow("windows") << "C:/Program Files/Wall/ZARN.exe" << "Zarn";
    QTest::newRow("unix") << "/opt/wall/ZARN" << "Zarn";
    QTest::newRow("two dots") << "/opt/MY.TOOL.exe" << "My.tool";
    QTest::newRow("first letter kept") << "zarn" << "zarn";
}

void TestZarnLogic::applicationTitle()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(zarn::applicationTitle(file), title);
}

void TestZarnLogic::periodRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "'x' is not a valid integer value" << "'x' is not a valid integer value.";
    QTest::newRow("period") << "Address and port are already in use." << "Address and port are already in use.";
    QTest::newRow("blank") << "ends in a blank " << "ends in a blank ";
    QTest::newRow("bracket") << "(0 to 255)" << "(0 to 255)";
    QTest::newRow("digit") << "Socket Error # 7\nerror 101" << "Socket Error # 7\nerror 101.";
    QTest::newRow("empty") << "" << "";
}

void TestZarnLogic::periodRule()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(withPeriod(text), shown);
}

void TestZarnLogic::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << "8080" << true << qint64(8080);
    QTest::newRow("blanks") << " 80 " << true << qint64(80);
    QTest::newRow("signed") << "-1" << true << qint64(-1);
    QTest::newRow("plus") << "+5" << true << qint64(5);
    QTest::newRow("leading zeros") << "010" << true << qint64(10);
    QTest::newRow("int max") << "2147483647" << true << qint64(2147483647);
    QTest::newRow("int min") << "-2147483648" << true << qint64(-2147483648LL);
    QTest::newRow("past 32 bits") << "2147483648" << false << qint64(0);
    QTest::newRow("huge") << "99999999999999999999999" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("sign only") << "-" << false << qint64(0);
    QTest::newRow("letter O") << "8O" << false << qint64(0);
    QTest::newRow("hex") << "0x1F" << false << qint64(0);
    QTest::newRow("fraction") << "1.5" << false << qint64(0);
    QTest::newRow("inner blank") << "1 0" << false << qint64(0);
}

void TestZarnLogic::integers()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    const auto parsed = parseInteger(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);
}

// Each row changes some fields of the Static device and gives the exact
// request and the entry's fields afterwards.
void TestZarnLogic::saveRequest_data()
{
    QTest::addColumn<int>("deviceMode");
    QTest::addColumn<QStringList>("fields");   // field=value pairs changed by the operator
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("stored");   // record fields afterwards

    const QStringList padded{"ip=192.168.001.010", "mask=255.255.255.0", "gw=192.168.1.1", "mode=0"};
    QTest::newRow("web port 80 to 8080")
        << 0 << QStringList{"web=8080"} << hex("03 0C 02 06 00 11 22 33 44 55 08 02 90 1F 3F F9")
        << QStringList{"web=8080", "ip=192.168.001.010"};
    QTest::newRow("nothing changed: MAC item only")
        << 0 << QStringList{} << hex("03 08 02 06 00 11 22 33 44 55 EB 6B") << padded;
    QTest::newRow("typed form of the same address differs from the padded one")
        << 0 << QStringList{"ip=192.168.1.10"} << hex("03 0E 02 06 00 11 22 33 44 55 03 04 C0 A8 01 0A 4A 2C")
        << QStringList{"ip=192.168.1.10"};
    QTest::newRow("static to DHCP: address edits no longer count")
        << 0 << QStringList{"mode=1", "ip=10.0.0.999", "gw=x"} << hex("03 0B 02 06 00 11 22 33 44 55 07 01 01 AE 25")
        << QStringList{"mode=1", "ip=0.0.0.0", "mask=0.0.0.0", "gw=0.0.0.0"};
    QTest::newRow("to DHCP with a new DNS")
        << 0 << QStringList{"mode=1", "dns=1.1.1.1"}
        << hex("03 11 02 06 00 11 22 33 44 55 07 01 01 06 04 01 01 01 01 79 84")
        << QStringList{"mode=1", "dns=1.1.1.1"};
    QTest::newRow("three pieces: item left out, text kept")
        << 0 << QStringList{"ip=10.0.0"} << hex("03 08 02 06 00 11 22 33 44 55 EB 6B")
        << QStringList{"ip=192.168.001.010"};
    QTest::newRow("two points in a row count as one")
        << 0 << QStringList{"ip=10..0.0.1"} << hex("03 0E 02 06 00 11 22 33 44 55 03 04 0A 00 00 01 23 A5")
        << QStringList{"ip=10..0.0.1"};
    QTest::newRow("DHCP to static, every item, in order (L = 43)")
        << 1
        << QStringList{"mode=0", "ip=10.0.0.2", "mask=255.255.0.0", "gw=10.0.0.1", "dns=1.1.1.1", "web=8080",
                       "telnet=4119"}
        << hex("03 2B 02 06 00 11 22 33 44 55 07 01 00 03 04 0A 00 00 02 04 04 FF FF 00 00 05 04 0A 00 00 01"
               " 06 04 01 01 01 01 08 02 90 1F 09 02 17 10 18 9D")
        << QStringList{"mode=0", "ip=10.0.0.2", "mask=255.255.0.0", "gw=10.0.0.1", "web=8080", "telnet=4119"};
    QTest::newRow("no mode chosen: no mode item, no address items")
        << 0 << QStringList{"mode=-1", "ip=10.0.0.2"} << hex("03 08 02 06 00 11 22 33 44 55 EB 6B")
        << QStringList{"mode=0", "ip=192.168.001.010"};
}

namespace {

void apply(SettingsInput &in, const QStringList &fields)
{
    for (const QString &f : fields) {
        const QString key = f.section(QLatin1Char('='), 0, 0);
        const QString value = f.section(QLatin1Char('='), 1);
        if (key == "mode") in.ipMode = value.toInt();
        else if (key == "ip") in.ip = value;
        else if (key == "mask") in.subnet = value;
        else if (key == "gw") in.gateway = value;
        else if (key == "dns") in.dns = value;
        else if (key == "web") in.webPort = value;
        else if (key == "telnet") in.telnetPort = value;
        else qFatal("unknown field %s", qPrintable(key));
    }
}

QString field(const DeviceRecord &r, const QString &key)
{
    if (key == "mode") return QString::number(r.ipMode);
    if (key == "ip") return QString::fromStdString(r.ipAddress);
    if (key == "mask") return QString::fromStdString(r.subnetMask);
    if (key == "gw") return QString::fromStdString(r.gatewayIp);
    if (key == "dns") return QString::fromStdString(r.dns);
    if (key == "web") return QString::number(r.webPort);
    if (key == "telnet") return QString::number(r.telnetPort);
    return {};
}

} // namespace

void TestZarnLogic::saveRequest()
{
    QFETCH(int, deviceMode);
    QFETCH(QStringList, fields);
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, stored);

    DeviceRecord device = staticDevice();
    device.ipMode = deviceMode;
    SettingsInput in = unchangedInput(device);
    apply(in, fields);
    const SavePlan plan = planSave(device, in);
    QVERIFY2(plan.ok(), qPrintable(plan.error));
    QCOMPARE(bytes(plan.frame).toHex(' '), frame.toHex(' '));
    for (const QString &s : stored)
        QCOMPARE(field(plan.updated, s.section('=', 0, 0)), s.section('=', 1));
}

void TestZarnLogic::refusedSaveKeepsEntry_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("error");
    QTest::newRow("piece not a number") << QStringList{"ip=10.0.0.x"} << "'x' is not a valid integer value";
    QTest::newRow("piece over 255") << QStringList{"ip=10.0.0.300"} << "'300' in IP Address is out of range (0 to 255).";
    QTest::newRow("negative piece") << QStringList{"mask=255.255.-1.0"}
                                    << "'-1' in Subnet Mask is out of range (0 to 255).";
    QTest::newRow("bad gateway after a good address")
        << QStringList{"ip=10.0.0.2", "gw=10.0.0.1a"} << "'1a' is not a valid integer value";
    QTest::newRow("DNS in DHCP mode is checked too") << QStringList{"mode=1", "dns=8.8.8.256"}
                                                     << "'256' in DNS is out of range (0 to 255).";
    QTest::newRow("empty port") << QStringList{"ip=10.0.0.2", "web="} << "'' is not a valid integer value";
    QTest::newRow("port over 65535") << QStringList{"web=70000"} << "'70000' in Web GUI Port is out of range (0 to 65535).";
    QTest::newRow("negative telnet port") << QStringList{"web=8080", "telnet=-1"}
                                          << "'-1' in Telnet Port is out of range (0 to 65535).";
    QTest::newRow("port with a letter") << QStringList{"telnet=2e3"} << "'2e3' is not a valid integer value";
}

void TestZarnLogic::refusedSaveKeepsEntry()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, error);
    const DeviceRecord device = staticDevice();
    SettingsInput in = unchangedInput(device);
    apply(in, fields);
    const SavePlan plan = planSave(device, in);
    QCOMPARE(plan.error, error);
    // Nothing to send; the caller keeps the stored entry as it was.
    QVERIFY(plan.frame.empty());
}

void TestZarnLogic::webAddress_data()
{
    QTest::addColumn<QByteArray>("ip");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::newRow("port 80") << QByteArray("192.168.001.010") << 80 << "Http://192.168.1.10/" << "192.168.1.10";
    QTest::newRow("port 8080") << QByteArray("192.168.001.010") << 8080 << "Http://192.168.1.10:8080/"
                               << "192.168.1.10";
    QTest::newRow("octal trap: 008 is eight") << QByteArray("010.000.000.008") << 80 << "Http://10.0.0.8/"
                                              << "10.0.0.8";
    QTest::newRow("typed form") << QByteArray("10.0.0.2") << 81 << "Http://10.0.0.2:81/" << "10.0.0.2";
    QTest::newRow("port 0: nothing") << QByteArray("192.168.001.010") << 0 << "" << "";
    QTest::newRow("no address") << QByteArray("") << 80 << "" << "";
    QTest::newRow("odd item") << QByteArray("192.168.001") << 80 << "" << "";
    QTest::newRow("after a switch to DHCP") << QByteArray("0.0.0.0") << 80 << "" << "";
    QTest::newRow("IP items of 3 and 2 bytes") << QByteArray("010.000.000005.007") << 80 << "" << "";
}

void TestZarnLogic::webAddress()
{
    QFETCH(QByteArray, ip);
    QFETCH(int, port);
    QFETCH(QString, address);
    QFETCH(QString, host);
    DeviceRecord r = staticDevice();
    r.ipAddress = ip.toStdString();
    r.webPort = port;
    QCOMPARE(webGuiAddress(r), address);
    if (!address.isEmpty()) {
        // What a browser makes of it: the device's own address, decimal.
        const QUrl url(address);
        QCOMPARE(url.scheme(), QStringLiteral("http"));
        QCOMPARE(url.host(), host);
        QCOMPARE(url.port(80), port);
    }
}

void TestZarnLogic::handoffBytes()
{
    const std::vector<DeviceRecord> none;
    QCOMPARE(handoffFiles(none).mac, QByteArray());
    QCOMPARE(handoffFiles(none).ip, QByteArray());

    std::vector<DeviceRecord> devices{device("00:11:22:33:44:55", "192.168.001.010")};
    auto files = handoffFiles(devices);
    QCOMPARE(files.mac, QByteArray("00:11:22:33:44:55\r\n"));
    QCOMPARE(files.mac.size(), 19);
    QCOMPARE(files.ip, QByteArray("192.168.001.010\r\n"));
    QCOMPARE(files.ip.size(), 17);

    devices.push_back(device("00:11:22:33:44:66", "192.168.001.011"));
    devices.push_back(device("0A:0B:0C:0D:0E:0F", "010.077.000.102"));
    files = handoffFiles(devices);
    QCOMPARE(files.mac, QByteArray("00:11:22:33:44:55\r\n00:11:22:33:44:66\r\n0A:0B:0C:0D:0E:0F\r\n"));
    QCOMPARE(files.ip, QByteArray("192.168.001.010192.168.001.011010.077.000.102\r\n"));

    // After a Save the entry holds the typed address; the field keeps its width.
    devices[1].ipAddress = "10.0.0.2";
    QCOMPARE(handoffFiles(devices).ip, QByteArray("192.168.001.010010.000.000.002010.077.000.102\r\n"));
}

void TestZarnLogic::handoffLeavesOutOddItems()
{
    std::vector<DeviceRecord> devices{device("00:11:22:33:44:01", "010.000.000.001")};
    DeviceRecord shortIp = device("00:11:22:33:44:02", "010.000.000");
    shortIp.ipItemSize = 3;
    DeviceRecord longMac = device("00:11:22:33:44:03:99", "010.000.000.003");
    longMac.macItemSize = 7;
    DeviceRecord twoIpItems = device("00:11:22:33:44:04", "010.000.000.004010.000.000.005");
    DeviceRecord noMac = device("", "010.000.000.006");
    noMac.macItemSize = 0;
    DeviceRecord noIp = device("00:11:22:33:44:07", "");
    noIp.ipItemSize = 0;
    DeviceRecord fiveOneByteItems = device("00:11:22:33:44:08", "010000000008001");
    devices.insert(devices.end(), {shortIp, longMac, twoIpItems, noMac, noIp, fiveOneByteItems});
    // Split IP items whose texts run together into four pieces that each
    // look like an octet: the reply did not carry one 4-byte address.
    const auto decoded = [](std::initializer_list<std::pair<std::uint8_t, discovery::Bytes>> items) {
        discovery::FrameBuilder b(discovery::OpReply);
        for (const auto &[type, value] : items)
            b.add(type, value);
        DeviceRecord r;
        discovery::decodeReply(b.frame(), {}, r);
        return r;
    };
    const discovery::Bytes mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x0A};
    const DeviceRecord threeThenTwo =
        decoded({{discovery::ItemMac, mac}, {discovery::ItemIpAddress, {10, 0, 0}}, {discovery::ItemIpAddress, {5, 7}}});
    QCOMPARE(threeThenTwo.ipAddress, std::string("010.000.000005.007"));
    const DeviceRecord oneThenFour =
        decoded({{discovery::ItemMac, mac}, {discovery::ItemIpAddress, {0}}, {discovery::ItemIpAddress, {0, 1, 2, 3}}});
    QCOMPARE(oneThenFour.ipAddress, std::string("000000.001.002.003"));
    devices.insert(devices.end(), {threeThenTwo, oneThenFour});
    devices.push_back(device("00:11:22:33:44:09", "010.000.000.009"));

    const auto files = handoffFiles(devices);
    QCOMPARE(files.mac, QByteArray("00:11:22:33:44:01\r\n00:11:22:33:44:09\r\n"));
    QCOMPARE(files.ip, QByteArray("010.000.000.001010.000.000.009\r\n"));

    // Nothing fits: both empty, like no device at all.
    const std::vector<DeviceRecord> onlyOdd{shortIp, noMac};
    QCOMPARE(handoffFiles(onlyOdd).mac, QByteArray());
    QCOMPARE(handoffFiles(onlyOdd).ip, QByteArray());
}

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

void TestZarnLogic::handoffWriteReplacesStaleFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::vector<DeviceRecord> three{device("00:11:22:33:44:01", "010.000.000.001"),
                                          device("00:11:22:33:44:02", "010.000.000.002"),
                                          device("00:11:22:33:44:03", "010.000.000.003")};
    QCOMPARE(writeHandoffFiles(dir.path(), three), std::nullopt);
    QCOMPARE(readAll(dir.filePath("IP.txt")).size(), 47);

    const std::vector<DeviceRecord> one{device("00:11:22:33:44:09", "010.000.000.009")};
    QCOMPARE(writeHandoffFiles(dir.path(), one), std::nullopt);
    QCOMPARE(readAll(dir.filePath("MAC.txt")), QByteArray("00:11:22:33:44:09\r\n"));
    QCOMPARE(readAll(dir.filePath("IP.txt")), QByteArray("010.000.000.009\r\n"));

    QCOMPARE(writeHandoffFiles(dir.path(), std::vector<DeviceRecord>{}), std::nullopt);
    QCOMPARE(readAll(dir.filePath("MAC.txt")), QByteArray());
    QCOMPARE(readAll(dir.filePath("IP.txt")), QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);   // no temporary files left
}

void TestZarnLogic::handoffWriteFailure()
{
    const std::vector<DeviceRecord> one{device("00:11:22:33:44:09", "010.000.000.009")};

    // A folder that does not exist.
    QTemporaryDir dir;
    const QString missing = dir.filePath("gone");
    QCOMPARE(writeHandoffFiles(missing, one), QDir::toNativeSeparators(missing + "/MAC.txt"));

    // IP.txt cannot be created (a folder stands in its way): MAC.txt keeps
    // what it held, so the two files never disagree.
    QFile old(dir.filePath("MAC.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("00:11:22:33:44:01\r\n");
    old.close();
    QVERIFY(QDir(dir.path()).mkdir("IP.txt"));
    QCOMPARE(writeHandoffFiles(dir.path(), one), QDir::toNativeSeparators(dir.filePath("IP.txt")));
    QCOMPARE(readAll(dir.filePath("MAC.txt")), QByteArray("00:11:22:33:44:01\r\n"));
}

void TestZarnLogic::handoffFailurePointsKeepBothFiles_data()
{
    QTest::addColumn<tessellan::WriteFault>("fault");
    QTest::addColumn<QString>("failed");
    // 40 devices: MAC.txt 760 bytes, IP.txt 602, one write each.
    for (const auto &p : tessellan::testing::faultPoints({ 760, 602 }))
        QTest::newRow(qPrintable(p.name)) << p.fault << (p.fault.file == 0 ? "MAC.txt" : "IP.txt");
}

// MAC.txt failing after IP.txt was written, or IP.txt after MAC.txt took
// its place: both old files stay, and the one that failed is named.
void TestZarnLogic::handoffFailurePointsKeepBothFiles()
{
    QFETCH(tessellan::WriteFault, fault);
    QFETCH(QString, failed);
    std::vector<DeviceRecord> forty;
    for (int i = 0; i < 40; ++i) {
        const QByteArray mac = QStringLiteral("00:11:22:33:44:%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        const QByteArray ip = QStringLiteral("010.077.000.%1").arg(10 + i, 3, 10, QLatin1Char('0')).toLatin1();
        forty.push_back(device(mac.constData(), ip.constData()));
    }
    QCOMPARE(handoffFiles(forty).mac.size(), 760);
    QTemporaryDir dir;
    QVERIFY(tessellan::testing::putFile(dir.filePath("MAC.txt"), "00:11:22:33:44:55\r\n00:11:22:33:44:66\r\n"));
    QVERIFY(tessellan::testing::putFile(dir.filePath("IP.txt"), "192.168.001.010192.168.001.011\r\n"));
    const auto before = tessellan::testing::folderBytes(dir.path());
    {
        const tessellan::ScopedWriteFault seam(fault);
        QCOMPARE(writeHandoffFiles(dir.path(), forty), QDir::toNativeSeparators(dir.filePath(failed)));
    }
    QCOMPARE(tessellan::testing::folderBytes(dir.path()), before);
    QCOMPARE(writeHandoffFiles(dir.path(), forty), std::nullopt);
    QCOMPARE(readAll(dir.filePath("IP.txt")).size(), 602);
}

QTEST_GUILESS_MAIN(TestZarnLogic)
#include "tst_zarn_logic.moc"
