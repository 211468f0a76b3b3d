// The real `tessellan` program, run as a process against zarn-sim
// controllers hosted here on loopback: the search on loopback too, or off.
// Results are checked on the controllers' state and on what they received.
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

#include "zarn_sim.h"

namespace {

QString mac(int i)
{
    return QStringLiteral("00:1C:5A:00:00:%1").arg(i + 1, 2, 16, QLatin1Char('0')).toUpper();
}

QString address(int i)
{
    return QStringLiteral("127.0.0.%1").arg(2 + i);
}

// Settings no two controllers share, in every section of the file.
sim::DeviceState distinct(int i)
{
    sim::DeviceState s;
    s.unitNumber = 10 + i;
    s.wall.bypass = i % 2;
    s.wall.bezelOn = (i + 1) % 2;
    s.wall.bezelH = { i + 1, i + 2, 3 * i, 255 - i };
    s.wall.bezelV = { 20 + i, 0, 100 + i, 7 * i };
    for (int k = 0; k < 16; ++k)
        s.wall.window[std::size_t(k)] = (k * 37 + i * 31) % 511 - 255;
    s.resolution = i + 1;
    s.osdDisplay = 1 - i % 2;
    s.osdTimeout = 5 + i;
    s.osdH = i;
    s.osdV = 20 - i;
    s.osdGain = 10 - i;
    s.mute = i % 2;
    for (int f = 0; f < 4; ++f)
        for (int o = 0; o < 4; ++o)
            s.image[std::size_t(f)][std::size_t(o)] = (f * 25 + o * 7 + i * 3) % 101;
    return s;
}

sim::OutputLayout designedLayout(int i, int output)
{
    return { 4, 2, (i * 4 + output - 1) % 8 + 1 };
}

// The first setting in which two states differ, or empty.
QString settingsDiffer(const sim::DeviceState &a, const sim::DeviceState &b)
{
    auto differ = [](const char *name, auto x, auto y) { return x == y ? QString() : QString::fromLatin1(name); };
    QString d;
    for (const QString &s :
        { differ("unit", a.unitNumber, b.unitNumber), differ("layout", a.wall.layout, b.wall.layout),
            differ("bypass", a.wall.bypass, b.wall.bypass), differ("bezel switch", a.wall.bezelOn, b.wall.bezelOn),
            differ("bezel h", a.wall.bezelH, b.wall.bezelH), differ("bezel v", a.wall.bezelV, b.wall.bezelV),
            differ("windows", a.wall.window, b.wall.window), differ("resolution", a.resolution, b.resolution),
            differ("osd auto", a.osdDisplay, b.osdDisplay), differ("osd timeout", a.osdTimeout, b.osdTimeout),
            differ("osd h", a.osdH, b.osdH), differ("osd v", a.osdV, b.osdV), differ("osd gain", a.osdGain, b.osdGain),
            differ("mute", a.mute, b.mute), differ("image", a.image, b.image) })
        if (d.isEmpty())
            d = s;
    return d;
}

struct Result {
    int code = -1;
    QString out, err;
    qint64 ms = 0;
};

// Listens where the controllers are, on a port of its own, and counts
// connections: a program pointed here must open none.
struct Tripwire {
    std::vector<std::unique_ptr<QTcpServer>> servers;
    int connections = 0;
    quint16 port = 0;
    bool open(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto s = std::make_unique<QTcpServer>();
            if (!s->listen(QHostAddress(address(i)), port))
                return false;
            port = s->serverPort();
            QObject::connect(s.get(), &QTcpServer::newConnection, [this, raw = s.get()] {
                while (QTcpSocket *c = raw->nextPendingConnection()) {
                    ++connections;
                    c->deleteLater();
                }
            });
            servers.push_back(std::move(s));
        }
        return true;
    }
};

} // namespace

class TestTessellan : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void helpAndUsage_data();
    void helpAndUsage();
    void searchListsControllers();
    void backupFactoryResetRestore();
    void dryRunOpensNothingAndPrintsWhatIsSent();
    void onlyImageSendsImageOnly();
    void mapRestoresOntoAnotherController();
    void diffAfterRestoreAndAfterAChange();
    void badFilesSendNothing_data();
    void badFilesSendNothing();
    void silentControllerOfFour();
    void interruptNamesThePartlyRestored();
    void restoreFoundAndMissing_data();
    void restoreFoundAndMissing();

private:
    bool openWall(int count = 4);
    Result run(const QStringList &args, const QMap<QString, QString> &env = {});
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // A wall file as the designer writes it: the wall and every layout.
    void writeDesign(const QString &file);
    // Keeps a written file for the schema check, when asked to.
    void keep(const QString &file);
    bool read(const QString &file, QJsonObject *top);

    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_env;
};

void TestTessellan::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestTessellan::cleanup()
{
    m_sim.reset();
}

bool TestTessellan::openWall(int count)
{
    // A free port for the search's replies, told to the simulator before it starts.
    quint16 replyPort = 0;
    {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 0))
            return false;
        replyPort = probe.localPort();
    }
    m_sim = std::make_unique<sim::Simulator>(sim::loopbackOptions(replyPort));
    QString why;
    if (!m_sim->start(&why) || !m_sim->addControllers(count, QHostAddress(address(0)), &why)) {
        qWarning() << why;
        return false;
    }
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("TESSELLAN_SEARCH_LOOPBACK"),
        QStringLiteral("%1:%2").arg(m_sim->discoveryPort()).arg(replyPort));
    m_env.insert(QStringLiteral("TESSELLAN_SEARCH_MS"), QStringLiteral("400"));
    m_env.insert(QStringLiteral("TESSELLAN_CONTROL_PORT"), QString::number(m_sim->controlPort()));
    for (int i = 0; i < count; ++i)
        m_sim->controller(i)->setState(distinct(i));
    return true;
}

Result TestTessellan::run(const QStringList &args, const QMap<QString, QString> &env)
{
    QProcess p;
    QProcessEnvironment e = m_env.isEmpty() ? QProcessEnvironment::systemEnvironment() : m_env;
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.setWorkingDirectory(m_dir->path());
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    p.start(QStringLiteral(TESSELLAN_PATH), args);
    // The simulated controllers answer from this loop while the program runs.
    loop.exec();
    Result r;
    r.ms = clock.elapsed();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("(still running after 60 s)");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err += QString::fromUtf8(p.readAllStandardError());
    return r;
}

void TestTessellan::writeDesign(const QString &file)
{
    QJsonArray list;
    for (int i = 0; i < m_sim->count(); ++i) {
        QJsonObject layout;
        for (int o = 1; o <= 4; ++o) {
            const sim::OutputLayout l = designedLayout(i, o);
            layout.insert(QString(QChar('a' + o - 1)),
                QJsonObject { { "columns", l.columns }, { "rows", l.rows }, { "position", l.position } });
        }
        list.append(QJsonObject { { "mac", mac(i) }, { "address", address(i) }, { "layout", layout } });
    }
    const QJsonObject wall { { "columns", 4 }, { "rows", 2 },
        { "screen",
            QJsonObject { { "active_width_mm", 1209.6 }, { "active_height_mm", 680.4 }, { "frame_left_mm", 1.8 },
                { "frame_right_mm", 1.8 }, { "frame_top_mm", 1.8 }, { "frame_bottom_mm", 2.2 },
                { "orientation", "landscape" } } } };
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(
        QJsonObject { { "format", "tessellan-wall" }, { "version", 1 }, { "wall", wall }, { "controllers", list } })
                .toJson());
}

void TestTessellan::keep(const QString &file)
{
    const QString dir = qEnvironmentVariable("TESSELLAN_KEEP_WALL_FILES");
    if (dir.isEmpty())
        return;
    const QString to
        = QDir(dir).filePath(QStringLiteral("%1-%2").arg(QTest::currentTestFunction(), QFileInfo(file).fileName()));
    QFile::remove(to);
    QVERIFY(QFile::copy(file, to));
}

// The value at a path such as "controllers.2.image.hue_c".
QJsonValue at(const QJsonValue &v, const QString &path)
{
    QJsonValue here = v;
    for (const QString &k : path.split('.')) {
        bool index = false;
        const int i = k.toInt(&index);
        here = index ? here.toArray().at(i) : here.toObject().value(k);
    }
    return here;
}

bool TestTessellan::read(const QString &file, QJsonObject *top)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *top = QJsonDocument::fromJson(f.readAll()).object();
    return !top->isEmpty();
}

void TestTessellan::helpAndUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // in stdout for 0, else in stderr
    QTest::newRow("main help") << QStringList { "--help" } << 0 << "Usage: tessellan COMMAND";
    for (const char *sub : { "search", "show", "backup", "restore", "diff" })
        QTest::newRow(sub) << QStringList { sub, "--help" } << 0 << QStringLiteral("Usage: tessellan %1").arg(sub);
    QTest::newRow("no command") << QStringList {} << 2 << "Usage: tessellan COMMAND";
    QTest::newRow("unknown command") << QStringList { "frobnicate" } << 2 << "unknown command \"frobnicate\"";
    QTest::newRow("unknown option") << QStringList { "show", "--colour" } << 2 << "show: Unknown option 'colour'";
    QTest::newRow("malformed address") << QStringList { "show", "127.0.0.300" } << 2 << "\"127.0.0.300\" is neither";
    QTest::newRow("broadcast address") << QStringList { "show", "255.255.255.255" } << 2 << "is neither";
    QTest::newRow("backup without file") << QStringList { "backup" } << 2 << "-o FILE is missing";
    QTest::newRow("only network") << QStringList { "restore", "x.json", "--only", "network" } << 2
                                  << "the network goes with --network";
    QTest::newRow("only unknown") << QStringList { "restore", "x.json", "--only", "image,power" } << 2
                                  << "--only: no section \"power\"";
    QTest::newRow("map malformed") << QStringList { "restore", "x.json", "--map", "127.0.0.2=127.0.0.3" } << 2
                                   << "--map wants MAC=ADDRESS";
}

void TestTessellan::helpAndUsage()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, text);
    const Result r = run(args);
    QCOMPARE(r.code, code);
    QVERIFY2((code == 0 ? r.out : r.err).contains(text), qPrintable(r.out + r.err));
}

void TestTessellan::searchListsControllers()
{
    QVERIFY(openWall(3));
    const Result r = run({ "search", "--json" });
    QCOMPARE(r.code, 0);
    const QJsonArray a = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(a.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(a[i]["mac"].toString(), mac(i));
        QCOMPARE(a[i]["ip"].toString(), address(i));
    }
    const Result table = run({ "search" });
    QCOMPARE(table.code, 0);
    QVERIFY2(table.out.startsWith(mac(0) + "  " + address(0)), qPrintable(table.out));
    // Nothing went over the control channel.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_sim->receivedText(i), QByteArray());
}

void TestTessellan::backupFactoryResetRestore()
{
    QVERIFY(openWall(4));
    const QString file = path("wall.json");
    writeDesign(file);
    QList<sim::DeviceState> originals;
    for (int i = 0; i < 4; ++i) {
        sim::DeviceState s = m_sim->controller(i)->state();
        for (int o = 1; o <= 4; ++o)
            s.wall.layout[std::size_t(o - 1)] = designedLayout(i, o);
        originals << s;
    }

    const Result b = run({ "backup", "-o", file });
    QCOMPARE(b.code, 0);
    QVERIFY2(b.out.contains("backed up 4 of 4 controllers"), qPrintable(b.out));
    QVERIFY2(b.out.contains("kept from the earlier file: the wall, the layout of 4 controllers"), qPrintable(b.out));
    keep(file);
    QJsonObject top;
    QVERIFY(read(file, &top));
    QCOMPARE(at(top, "wall.columns").toInt(), 4);
    QCOMPARE(at(top, "controllers.2.image.hue_c").toInt(), distinct(2).image[3][2]);
    QCOMPARE(at(top, "controllers.1.layout.b.position").toInt(), designedLayout(1, 2).position);
    QVERIFY(!at(top, "controllers.0").toObject().contains("power"));

    for (int i = 0; i < 4; ++i) {
        m_sim->controller(i)->factoryReset();
        QVERIFY(!settingsDiffer(m_sim->controller(i)->state(), originals[i]).isEmpty());
    }
    m_sim->clearRecord();
    const Result r = run({ "restore", file });
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("restored 4 of 4 controllers"), qPrintable(r.out));
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(settingsDiffer(m_sim->controller(i)->state(), originals[i]).isEmpty(),
            qPrintable(QStringLiteral("controller %1: %2")
                           .arg(i)
                           .arg(settingsDiffer(m_sim->controller(i)->state(), originals[i]))));
        QVERIFY(!m_sim->receivedText(i).contains("SOSDI"));
        QVERIFY(!m_sim->receivedText(i).contains("SIPA")); // the network only with --network
        QCOMPARE(m_sim->controller(i)->state().osdInfoShown, 0);
    }

    // A backup over the file again: the layout stays, as nothing can read it.
    QVERIFY(run({ "backup", "-o", file, "--no-search" }).code == 0);
    keep(file);
    QVERIFY(read(file, &top));
    QCOMPARE(at(top, "controllers.3.layout.d.position").toInt(), designedLayout(3, 4).position);
}

void TestTessellan::dryRunOpensNothingAndPrintsWhatIsSent()
{
    QVERIFY(openWall(4));
    const QString file = path("wall.json");
    writeDesign(file);
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    for (int i = 0; i < 4; ++i)
        m_sim->controller(i)->factoryReset();
    m_sim->clearRecord();

    Tripwire wire;
    QVERIFY(wire.open(4));
    const Result dry = run({ "restore", file, "--dry-run", "--network", "--no-search" },
        { { "TESSELLAN_CONTROL_PORT", QString::number(wire.port) } });
    QCOMPARE(dry.code, 0);
    QTest::qWait(100);
    QCOMPARE(wire.connections, 0);

    // Per controller: "# MAC ADDRESS", then its lines.
    QMap<QString, QByteArray> printed;
    QString current;
    for (const QString &line : dry.out.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("# ")) {
            current = line.section(' ', 1, 1);
            continue;
        }
        printed[current] += line.toLatin1() + "\r\n";
    }
    QCOMPARE(printed.size(), 4);
    QVERIFY(printed[mac(1)].contains("SMNC 4 2 1\r\nSCO 1 5\r\n"));
    QVERIFY(printed[mac(1)].endsWith("SIPM 1\r\nSIPA 127.0.0.3\r\nSMAA 255.255.255.0\r\nSGAA 127.0.0.1\r\nSREL\r\n"));

    QCOMPARE(run({ "restore", file, "--network" }).code, 0);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(m_sim->receivedText(i), printed[mac(i)]);
}

void TestTessellan::onlyImageSendsImageOnly()
{
    QVERIFY(openWall(2));
    const QString file = path("wall.json");
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    for (int i = 0; i < 2; ++i)
        m_sim->controller(i)->factoryReset();
    m_sim->clearRecord();
    const Result r = run({ "restore", file, "--only", "image" });
    QCOMPARE(r.code, 0);
    for (int i = 0; i < 2; ++i) {
        const QList<QByteArray> lines = m_sim->receivedText(i).split('\n');
        QCOMPARE(lines.first(), QByteArray("RVER\r"));
        // The image lines await nothing: the read after them confirms them.
        QCOMPARE(lines.at(lines.size() - 2), QByteArray("RVER\r"));
        for (const QByteArray &l : lines.mid(1, lines.size() - 3))
            QVERIFY2(l.startsWith("SBRI ") || l.startsWith("SCON ") || l.startsWith("SSAT ") || l.startsWith("SHUE "),
                l.constData());
        QCOMPARE(lines.size() - 3, 16);
        sim::DeviceState want; // factory state, with the image brought back
        want.image = distinct(i).image;
        QVERIFY2(settingsDiffer(m_sim->controller(i)->state(), want).isEmpty(),
            qPrintable(settingsDiffer(m_sim->controller(i)->state(), want)));
    }
}

void TestTessellan::mapRestoresOntoAnotherController()
{
    QVERIFY(openWall(4));
    const QString file = path("wall.json");
    QCOMPARE(run({ "backup", "-o", file, mac(0), mac(1) }).code, 0);
    keep(file);
    const sim::DeviceState before2 = m_sim->controller(2)->state();
    m_sim->clearRecord();
    // Controller 3 stands in for controller 0; nothing else is touched.
    const Result r = run({ "restore", file, "--map", mac(0).toLower() + "=" + address(3) });
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.contains(QStringLiteral("%1 %2 (entry of %3): restored").arg(mac(3), address(3), mac(0))),
        qPrintable(r.err));
    QVERIFY2(settingsDiffer(m_sim->controller(3)->state(), distinct(0)).isEmpty(),
        qPrintable(settingsDiffer(m_sim->controller(3)->state(), distinct(0))));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_sim->receivedText(i), QByteArray());
    QVERIFY(settingsDiffer(m_sim->controller(2)->state(), before2).isEmpty());

    // The entry of a MAC the file does not hold: refused before anything goes out.
    const Result unknown = run({ "restore", file, "--map", mac(2) + "=" + address(3) });
    QCOMPARE(unknown.code, 2);
    QVERIFY2(unknown.err.contains("--map: the file holds no entry for " + mac(2)), qPrintable(unknown.err));
}

void TestTessellan::diffAfterRestoreAndAfterAChange()
{
    QVERIFY(openWall(3));
    const QString file = path("wall.json");
    writeDesign(file);
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    for (int i = 0; i < 3; ++i)
        m_sim->controller(i)->factoryReset();
    QCOMPARE(run({ "restore", file }).code, 0);
    const Result same = run({ "diff", file });
    QVERIFY2(same.code == 0, qPrintable(same.out + same.err));
    QCOMPARE(same.out, QString());

    sim::DeviceState s = m_sim->controller(1)->state();
    const int was = s.image[0][1];
    s.image[0][1] = (was + 9) % 101;
    m_sim->controller(1)->setState(s);
    const Result changed = run({ "diff", file });
    QCOMPARE(changed.code, 1);
    QCOMPARE(changed.out,
        QStringLiteral("%1 %2: image.brightness_b: file %3, controller %4\n")
            .arg(mac(1), address(1))
            .arg(was)
            .arg((was + 9) % 101));
    const Result json = run({ "diff", file, mac(1), "--json" });
    QCOMPARE(json.code, 1);
    const QJsonArray a = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(a.size(), 1);
    QCOMPARE(a[0]["differences"][0]["key"].toString(), QStringLiteral("image.brightness_b"));

    // A controller that cannot be read: trouble, not a difference.
    m_sim->controller(2)->setFaults([] {
        sim::Faults f;
        f.refuseConnections = true;
        return f;
    }());
    QCOMPARE(run({ "diff", file, mac(0), mac(2) }).code, 2);
}

void TestTessellan::badFilesSendNothing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    const QByteArray head = R"({"format": "tessellan-wall", "version": 1, "controllers": [)";
    const QByteArray entry0 = R"({"mac": "00:1C:5A:00:00:01", "address": "127.0.0.2"})";
    auto with = [&](const QByteArray &second) { return head + entry0 + ", " + second + "]}"; };
    QTest::newRow("broken JSON") << QByteArray(R"({"format": "tessellan-wall",)") << "bad.json: not JSON: ";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "bad.json: not a wall file: the top is no object";
    QTest::newRow("another format") << QByteArray(R"({"format": "zarn-list", "version": 1, "controllers": []})")
                                    << "bad.json: format: \"zarn-list\" is not \"tessellan-wall\"";
    QTest::newRow("newer version") << QByteArray(R"({"format": "tessellan-wall", "version": 2, "controllers": []})")
                                   << "bad.json: version: 2 is newer than this program reads (1)";
    // A whole image section, one value beyond its range, in the third entry.
    QByteArray image = R"({"brightness_a": 140)";
    for (const char *f : { "brightness", "contrast", "saturation", "hue" })
        for (const char *o : { "a", "b", "c", "d" })
            if (QByteArray(f) != "brightness" || QByteArray(o) != "a")
                image += QByteArray(R"(, ")") + f + "_" + o + R"(": 50)";
    QTest::newRow("value outside its range") << with(
        R"({"mac": "00:1C:5A:00:00:02", "address": "127.0.0.3"}, {"mac": "00:1C:5A:00:00:03", )"
        R"("address": "127.0.0.4", "image": )"
        + image + "}}") << "bad.json: controllers[2].image.brightness_a: 140 is outside 0..100";
    QTest::newRow("duplicate MAC") << with(R"({"mac": "00:1C:5A:00:00:01", "address": "127.0.0.3"})")
                                   << "bad.json: controllers[1].mac: 00:1C:5A:00:00:01 is also controllers[0].mac";
    QTest::newRow("MAC in lower case") << with(R"({"mac": "00:1c:5a:00:00:02", "address": "127.0.0.3"})")
                                       << "bad.json: controllers[1].mac: \"00:1c:5a:00:00:02\" is no MAC in upper case";
    QTest::newRow("unknown key") << with(R"({"mac": "00:1C:5A:00:00:02", "address": "127.0.0.3", "power": {"on": 1}})")
                                 << "bad.json: controllers[1].power: unknown key";
    QTest::newRow("position beyond the wall") << with(
        R"({"mac": "00:1C:5A:00:00:02", "address": "127.0.0.3", "layout": {"b": {"columns": 3, "rows": 2, "position": 7}}})")
                                              << "bad.json: controllers[1].layout.b.position: 7 is outside 1..6";
    QTest::newRow("not a whole number") << with(
        R"({"mac": "00:1C:5A:00:00:02", "address": "127.0.0.3", "bypass": {"out_d": 0.5}})")
                                        << "bad.json: controllers[1].bypass.out_d: 0.5 is not a whole number";
    QTest::newRow("no file") << QByteArray() << "bad.json: cannot read";
}

void TestTessellan::badFilesSendNothing()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    Tripwire wire;
    QVERIFY(wire.open(3));
    if (!json.isEmpty()) {
        QFile f(path(QStringLiteral("bad.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    const QMap<QString, QString> env { { "TESSELLAN_CONTROL_PORT", QString::number(wire.port) } };
    for (const QStringList &args :
        { QStringList { "restore", "bad.json", "--no-search" }, QStringList { "diff", "bad.json", "--no-search" },
            QStringList { "backup", "127.0.0.2", "-o", "bad.json", "--no-search" } }) {
        if (json.isEmpty() && args.first() == "backup")
            continue; // a backup writes a new file there
        const Result r = run(args, env);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("tessellan: " + message), qPrintable(args.first() + ": " + r.err));
    }
    QTest::qWait(50);
    QCOMPARE(wire.connections, 0);
}

void TestTessellan::silentControllerOfFour()
{
    QVERIFY(openWall(4));
    const QString file = path("wall.json");
    writeDesign(file);
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    for (int i = 0; i < 4; ++i)
        m_sim->controller(i)->factoryReset();
    sim::Faults silent;
    silent.silentMnemonics = { QStringLiteral("RVER") };
    m_sim->controller(2)->setFaults(silent);
    m_sim->clearRecord();

    const int bound = 1500;
    const Result r
        = run({ "restore", file, "--no-search" }, { { "TESSELLAN_REPLY_TIMEOUT_MS", QString::number(bound) } });
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("%1 %2: no reply to RVER within %3 ms: nothing restored")
                                .arg(mac(2), address(2))
                                .arg(bound)),
        qPrintable(r.err));
    QVERIFY2(r.out.contains("restored 3 of 4 controllers"), qPrintable(r.out));
    // It cost its one bound, and the others did not wait for it.
    QVERIFY2(r.ms < bound + 4000, qPrintable(QString::number(r.ms)));
    QCOMPARE(m_sim->receivedText(2), QByteArray("RVER\r\n"));
    for (int i : { 0, 1, 3 }) {
        sim::DeviceState want = distinct(i);
        for (int o = 1; o <= 4; ++o)
            want.wall.layout[std::size_t(o - 1)] = designedLayout(i, o);
        QVERIFY2(settingsDiffer(m_sim->controller(i)->state(), want).isEmpty(), qPrintable(QString::number(i)));
    }
}

void TestTessellan::interruptNamesThePartlyRestored()
{
    QVERIFY(openWall(3));
    const QString file = path("wall.json");
    writeDesign(file);
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    for (int i = 0; i < 3; ++i)
        m_sim->controller(i)->factoryReset();
    // Controller 1 never acknowledges its bezel: the restore waits there.
    sim::Faults stuck;
    stuck.silentMnemonics = { QStringLiteral("SCBH") };
    m_sim->controller(1)->setFaults(stuck);
    m_sim->clearRecord();

    QProcess p;
    QProcessEnvironment e = m_env;
    e.insert(QStringLiteral("TESSELLAN_REPLY_TIMEOUT_MS"), QStringLiteral("60000"));
    p.setProcessEnvironment(e);
    QSignalSpy finished(&p, &QProcess::finished);
    QString err;
    connect(&p, &QProcess::readyReadStandardError, this, [&] { err += QString::fromUtf8(p.readAllStandardError()); });
    p.start(QStringLiteral(TESSELLAN_PATH), { "restore", file, "--no-search" });
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedText(1).contains("SCBH 1 "), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_sim->receivedText(0).endsWith("SHUE 4 " + QByteArray::number(distinct(0).image[3][3]) + "\r\nRVER\r\n"),
        20000);
    // The other two confirmed (the answer to their last RVER is in).
    QTRY_VERIFY_WITH_TIMEOUT(err.contains(mac(0) + " " + address(0) + ": restored\n")
            && err.contains(mac(2) + " " + address(2) + ": restored\n"),
        20000);
    const QByteArray before = m_sim->receivedText(1);
    p.terminate();
    QVERIFY(finished.wait(20000));
    QCOMPARE(p.exitCode(), 143);
    err += QString::fromUtf8(p.readAllStandardError());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Those that ended well count, the interrupted one does not; the list
    // of the partly restored is told once, on stderr.
    QVERIFY2(out.contains("restored 2 of 3 controllers"), qPrintable(out));
    QVERIFY2(!out.contains("partly restored"), qPrintable(out));
    QCOMPARE(err.count("partly restored: "), 1);
    QVERIFY2(err.contains("interrupted: partly restored: " + mac(1) + " " + address(1)), qPrintable(err));
    QVERIFY2(!err.contains("partly restored: " + mac(0)) && !err.contains(", " + mac(0)), qPrintable(err));
    QTest::qWait(100);
    QCOMPARE(m_sim->receivedText(1), before); // no new command after the signal
}

void TestTessellan::restoreFoundAndMissing_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("told"); // on stderr, after "MAC ADDRESS: " where it names one
    QTest::newRow("not in the file") << "absent"
                                     << "00:1C:5A:00:00:09: the file holds no entry for it";
    QTest::newRow("refusing connections") << "refused"
                                          << "cannot connect: ";
    // It took every line up to the last bezel value and answered it, then
    // dropped: the lines after it are not confirmed.
    QTest::newRow("dropped after the last bezel value") << "dropped"
                                                        << "connection lost";
    // Gone after most of the lines that await nothing: they all went out,
    // and only the closing read can tell they were not all taken.
    QTest::newRow("dropped in the image lines") << "dropped late"
                                                << "connection lost";
}

void TestTessellan::restoreFoundAndMissing()
{
    QFETCH(QString, missing);
    QFETCH(QString, told);
    QVERIFY(openWall(2));
    const QString file = path("wall.json");
    writeDesign(file);
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    for (int i = 0; i < 2; ++i)
        m_sim->controller(i)->factoryReset();
    QString second = mac(1);
    sim::Faults f;
    if (missing == "absent") {
        second = QStringLiteral("00:1C:5A:00:00:09");
    } else if (missing == "refused") {
        f.refuseConnections = true;
    } else {
        const Result dry = run({ "restore", file, mac(1), "--dry-run", "--no-search" });
        QCOMPARE(dry.code, 0);
        const QStringList lines = dry.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^SCBV 4 .*")));
        QVERIFY(at > 0 && at + 2 < lines.size());
        f.closeAfterCommands = int(at) + 1 + (missing == "dropped late" ? 30 : 0);
        QVERIFY(f.closeAfterCommands < lines.size());
    }
    m_sim->controller(1)->setFaults(f);
    m_sim->clearRecord();

    const Result r = run({ "restore", file, mac(0), second, "--no-search" });
    QCOMPARE(r.code, 1);
    QVERIFY2(r.out.contains("restored 1 of 2 controllers"), qPrintable(r.out));
    QVERIFY2(r.err.contains(mac(0) + " " + address(0) + ": restored"), qPrintable(r.err));
    QVERIFY2(r.err.contains(told), qPrintable(r.err));
    if (missing.startsWith("dropped")) {
        QVERIFY2(r.err.contains(QRegularExpression(mac(1) + " " + QRegularExpression::escape(address(1))
                     + ": .* the last answered \"SCBV 4 \\d+\": "
                       "partly restored\n")),
            qPrintable(r.err));
        QVERIFY2(r.err.endsWith("partly restored: " + mac(1) + " " + address(1) + "\n"), qPrintable(r.err));
    } else {
        QVERIFY2(!r.err.contains("partly"), qPrintable(r.err));
        QCOMPARE(m_sim->receivedText(1), QByteArray());
    }
    // The one found is restored whole, by the controller's own state.
    sim::DeviceState want = distinct(0);
    for (int o = 1; o <= 4; ++o)
        want.wall.layout[std::size_t(o - 1)] = designedLayout(0, o);
    QVERIFY2(settingsDiffer(m_sim->controller(0)->state(), want).isEmpty(),
        qPrintable(settingsDiffer(m_sim->controller(0)->state(), want)));
}

QTEST_GUILESS_MAIN(TestTessellan)
#include "tst_tessellan.moc"
