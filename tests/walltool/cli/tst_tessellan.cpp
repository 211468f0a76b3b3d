// The real `tessellan` program, run as a process against zarn-sim
// controllers hosted here on loopback: the search on loopback too, or off.
// Results are checked on the controllers' state and on what they received.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/stat.h>

#include "../hanging_listener.h"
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

// Controller `index` replaced: its address now answers with MAC `last`.
QString replace(sim::Simulator &s, int index, int last)
{
    sim::ControllerConfig c = s.controller(index)->config();
    c.mac[5] = std::uint8_t(last);
    s.controller(index)->setConfig(c);
    return mac(last - 1);
}

// What the process is blocked in, as far as /proc tells: the kernel's
// wait channel, else the number of the system call.
QByteArray blockedIn(qint64 pid)
{
    QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
    QByteArray w;
    if (wchan.open(QIODevice::ReadOnly))
        w = wchan.readAll();
    QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (call.open(QIODevice::ReadOnly))
        w += " syscall " + call.readAll().split(' ').first();
    return w;
}

// TCP connections towards port `port` waiting for their SYN's answer.
int synSentTo(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    int n = 0;
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray want = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f[2].endsWith(want) && f[3] == "02")
            ++n;
    }
    return n;
}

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
    void backupThatCannotBeWrittenLeavesTheFile();
    void dryRunOpensNothingAndPrintsWhatIsSent();
    void onlyImageSendsImageOnly();
    void mapRestoresOntoAnotherController();
    void diffAfterRestoreAndAfterAChange();
    void badFilesSendNothing_data();
    void badFilesSendNothing();
    void faultyWallFileSendsNothing_data();
    void faultyWallFileSendsNothing();
    void silentControllerOfFour();
    void interruptNamesThePartlyRestored();
    void signalsEndEveryStage_data();
    void signalsEndEveryStage();
    void failedWriteToStdout();
    void replacedControllerIsNotFound();
    void exitStatusGuards();
    void showEveryControllerFound();
    void jsonSpeaksOneVocabulary();
    void restoreFoundAndMissing_data();
    void restoreFoundAndMissing();
    void statusOfTenSaysWhichFailed();
    void identifyReachesOnlyTheNamed();
    void searchEndsWhenTheNamedAnswer();
    void connectThatHangsEndsAtTheBound();

private:
    // copyWindowMs: how close a search's two copies come (-1: the simulator's own).
    bool openWall(int count = 4, int copyWindowMs = -1);
    // `prefix`: a program and its arguments that start the command line.
    Result run(const QStringList &args, const QMap<QString, QString> &env = {}, const QStringList &prefix = {});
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

bool TestTessellan::openWall(int count, int copyWindowMs)
{
    // A free port for the search's replies, told to the simulator before it starts.
    quint16 replyPort = 0;
    {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress::LocalHost, 0))
            return false;
        replyPort = probe.localPort();
    }
    sim::Options options = sim::loopbackOptions(replyPort);
    if (copyWindowMs >= 0)
        options.searchCopyWindowMs = copyWindowMs;
    m_sim = std::make_unique<sim::Simulator>(options);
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

Result TestTessellan::run(const QStringList &args, const QMap<QString, QString> &env, const QStringList &prefix)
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
    if (prefix.isEmpty())
        p.start(QStringLiteral(TESSELLAN_PATH), args);
    else
        p.start(prefix.first(), prefix.mid(1) + QStringList { QStringLiteral(TESSELLAN_PATH) } + args);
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
    QTest::newRow("unknown command") << QStringList { "frobnicate" } << 2 << "unknown command 'frobnicate'";
    QTest::newRow("mistyped command") << QStringList { "serch" } << 2
                                      << "unknown command 'serch' (did you mean 'search'?)";
    QTest::newRow("unknown option") << QStringList { "show", "--colour" } << 2
                                    << "show: unknown option '--colour'\nUsage: tessellan show [ADDRESS...]";
    QTest::newRow("unknown option with a value")
        << QStringList { "diff", "x.json", "--jsn=1" } << 2 << "diff: unknown option '--jsn'";
    QTest::newRow("unknown short option") << QStringList { "backup", "-x" } << 2 << "backup: unknown option '-x'";
    QTest::newRow("unknown option first") << QStringList { "--jsn" } << 2 << "unknown option '--jsn'";
    for (const char *v : { "--version", "-V", "version" })
        QTest::newRow(v) << QStringList { v } << 0 << "tessellan ";
    QTest::newRow("version and more") << QStringList { "--version", "extra" } << 2 << "takes nothing more";
    QTest::newRow("malformed address") << QStringList { "show", "127.0.0.300" } << 2 << "\"127.0.0.300\" is neither";
    QTest::newRow("octet 256") << QStringList { "show", "127.0.0.256", "--no-search" } << 2
                               << "\"127.0.0.256\" is neither";
    QTest::newRow("octet 256 first") << QStringList { "restore", "x.json", "256.0.0.1", "--no-search" } << 2
                                     << "\"256.0.0.1\" is neither";
    QTest::newRow("show --no-search without ADDRESS")
        << QStringList { "show", "--no-search" } << 2 << "with --no-search, name at least one ADDRESS";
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
    if (args == QStringList { "show", "--help" })
        QVERIFY2(!r.out.contains("file"), qPrintable(r.out)); // show reads no file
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
        QCOMPARE(a[i]["address"].toString(), address(i));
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

void TestTessellan::backupThatCannotBeWrittenLeavesTheFile()
{
    QVERIFY(openWall(2));
    const QString file = path("wall.json");
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    QVERIFY(before.size() > 2048);

    // A file-size limit of 2 KiB with SIGXFSZ ignored: the write fails part way.
    const Result cut
        = run({ "backup", "-o", file }, {}, { "bash", "-c", R"(trap "" XFSZ; ulimit -f 2; exec "$0" "$@")" });
    QCOMPARE(cut.code, 2);
    QVERIFY2(
        cut.err.contains(file + ": cannot write: File too large; " + file + " is left as it was"), qPrintable(cut.err));
    QVERIFY2(!cut.out.contains("backed up"), qPrintable(cut.out));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    f.close();

    // Outputs that cannot be written at all: said before any controller is read.
    QVERIFY(QFile::link("loop2", path("loop1")));
    QVERIFY(QFile::link("loop1", path("loop2")));
    m_sim->clearRecord();
    const std::pair<const char *, const char *> unwritable[] = {
        { "gone/wall.json", "No such file or directory" },
        { "loop1", "Too many levels of symbolic links" },
    };
    for (const auto &[name, why] : unwritable) {
        const Result r = run({ "backup", "-o", path(name) });
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(path(name) + ": cannot write: " + why), qPrintable(r.err));
        QVERIFY2(!r.err.contains("backed up"), qPrintable(r.err));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(m_sim->receivedText(i), QByteArray());
    }
    QVERIFY(QFileInfo(path("loop1")).isSymLink());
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
    QTest::newRow("key given twice") << with(
        R"({"mac": "00:1C:5A:00:00:02", "address": "127.0.0.3", "mac": "00:1C:5A:00:00:03"})")
                                     << "bad.json: controllers[1].mac: given twice";
    QTest::newRow("a gateway elsewhere") << with(
        R"({"mac": "00:1C:5A:00:00:02", "address": "127.0.0.3", "network": {"mode": 1, "address": "10.77.0.10", )"
        R"("mask": "255.255.255.0", "gateway": "10.78.0.1"}})")
                                         << "bad.json: controllers[1].network.gateway: \"10.78.0.1\" is outside";
    QTest::newRow("a FIFO") << QByteArray("fifo") << "bad.json: not a regular file";
    QTest::newRow("no file") << QByteArray() << "bad.json: cannot read";
}

void TestTessellan::badFilesSendNothing()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    Tripwire wire;
    QVERIFY(wire.open(3));
    if (json == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("bad.json"))).constData(), 0600), 0);
    } else if (!json.isEmpty()) {
        QFile f(path(QStringLiteral("bad.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
    }
    const QMap<QString, QString> env { { "TESSELLAN_CONTROL_PORT", QString::number(wire.port) } };
    for (const QStringList &args :
        { QStringList { "restore", "bad.json", "--no-search" }, QStringList { "diff", "bad.json", "--no-search" },
            QStringList { "backup", "127.0.0.2", "-o", "bad.json", "--no-search" } }) {
        if ((json.isEmpty() || json == "fifo") && args.first() == "backup")
            continue; // a backup writes a new file there
        const Result r = run(args, env);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("tessellan: " + message), qPrintable(args.first() + ": " + r.err));
    }
    QTest::qWait(50);
    QCOMPARE(wire.connections, 0);
}

void TestTessellan::faultyWallFileSendsNothing_data()
{
    QTest::addColumn<QString>("key"); // of controllers[0].network, or "" for the duplicate
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("duplicate key") << QString() << QString() << "controllers[1].image.brightness_a: given twice";
    QTest::newRow("broadcast address") << "address"
                                       << "255.255.255.255"
                                       << "controllers[0].network.address: \"255.255.255.255\" is the "
                                          "broadcast address, no controller's address";
    QTest::newRow("no mask") << "mask"
                             << "0.0.0.0"
                             << "controllers[0].network.mask: \"0.0.0.0\" is no network mask";
    QTest::newRow("multicast gateway") << "gateway"
                                       << "224.0.0.1"
                                       << "controllers[0].network.gateway: \"224.0.0.1\" is a multicast "
                                          "address, no gateway";
}

void TestTessellan::faultyWallFileSendsNothing()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QVERIFY(openWall(2));
    const QString file = path("wall.json");
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    QJsonObject top;
    QVERIFY(read(file, &top));
    QByteArray json;
    if (key.isEmpty()) {
        json = QJsonDocument(top).toJson(QJsonDocument::Compact);
        const qsizetype second = json.indexOf("\"image\":{", json.indexOf("\"image\":{") + 1);
        QVERIFY(second > 0);
        json.insert(second + 9, "\"brightness_a\":5,");
    } else {
        QJsonArray list = top.value("controllers").toArray();
        QJsonObject entry = list.at(0).toObject();
        QJsonObject network = entry.value("network").toObject();
        QCOMPARE(network.value("mode").toInt(), 1); // static: what a restore would send
        network.insert(key, value);
        entry.insert("network", network);
        list[0] = entry;
        top.insert("controllers", list);
        json = QJsonDocument(top).toJson();
    }
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(json), json.size());
    f.close();
    for (int i = 0; i < 2; ++i)
        m_sim->controller(i)->factoryReset();
    m_sim->clearRecord();

    const Result r = run({ "restore", file, "--network" });
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("tessellan: " + file + ": " + message), qPrintable(r.err));
    sim::DeviceState reset;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(m_sim->receivedText(i), QByteArray());
        QCOMPARE(m_sim->controller(i)->config().ip, QHostAddress(address(i)));
        QVERIFY2(settingsDiffer(m_sim->controller(i)->state(), reset).isEmpty(),
            qPrintable(settingsDiffer(m_sim->controller(i)->state(), reset)));
    }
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

void TestTessellan::signalsEndEveryStage_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("signal");
    for (const char *stage : { "opening the file", "reading the file", "search", "connect", "read", "write" }) {
        QTest::newRow(qPrintable(QStringLiteral("%1, SIGINT").arg(stage))) << QString(stage) << SIGINT;
        QTest::newRow(qPrintable(QStringLiteral("%1, SIGTERM").arg(stage))) << QString(stage) << SIGTERM;
    }
}

// Wherever the program stands, the signal ends it with 128 + its number.
void TestTessellan::signalsEndEveryStage()
{
    QFETCH(QString, stage);
    QFETCH(int, signal);
    QVERIFY(openWall(2));
    const QString file = path("wall.json");
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    QStringList args { "restore", file, "--no-search" };
    QProcessEnvironment e = m_env;
    e.insert(QStringLiteral("TESSELLAN_REPLY_TIMEOUT_MS"), QStringLiteral("60000"));
    int fifoWriter = -1;
    int listener = -1;
    auto closeAll = qScopeGuard([&] {
        if (fifoWriter >= 0)
            ::close(fifoWriter);
        if (listener >= 0)
            ::close(listener);
    });
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    quint16 port = 0;
    const QString fifo = path("wall.fifo");
    if (stage.endsWith("the file")) {
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        args = QStringList { "restore", fifo, "--no-search" };
    } else if (stage == "search") {
        // One named that never answers: the search runs its full time.
        args = QStringList { "restore", file, mac(0), mac(99) };
        e.insert(QStringLiteral("TESSELLAN_SEARCH_MS"), QStringLiteral("60000"));
    } else if (stage == "connect") {
        // A listener with a full queue: the program's SYN stays unanswered.
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7f000009); // 127.0.0.9
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        QCOMPARE(::listen(listener, 0), 0);
        socklen_t len = sizeof a;
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len), 0);
        port = ntohs(a.sin_port);
        for (int i = 0; i < 8 && synSentTo(port) == 0; ++i) {
            fillers.push_back(std::make_unique<QTcpSocket>());
            fillers.back()->connectToHost(QHostAddress(QStringLiteral("127.0.0.9")), port);
            QTest::qWait(50);
        }
        if (synSentTo(port) == 0)
            QSKIP("this kernel answers every SYN of a full queue");
        args = QStringList { "show", "127.0.0.9", "--no-search" };
        e.insert(QStringLiteral("TESSELLAN_CONTROL_PORT"), QString::number(port));
    } else if (stage == "read") {
        sim::Faults silent;
        silent.silentMnemonics = { QStringLiteral("RPOW") };
        m_sim->controller(1)->setFaults(silent);
        args = QStringList { "show", address(0), address(1), "--no-search" };
    } else if (stage == "write") {
        sim::Faults stuck;
        stuck.silentMnemonics = { QStringLiteral("SCBH") };
        m_sim->controller(1)->setFaults(stuck);
    }
    m_sim->clearRecord();
    const int synBefore = port ? synSentTo(port) : 0;

    QProcess p;
    p.setProcessEnvironment(e);
    QSignalSpy finished(&p, &QProcess::finished);
    p.start(QStringLiteral(TESSELLAN_PATH), args);
    QVERIFY(p.waitForStarted());
    // Blocked in open() (the FIFO has no writer), then in read() (it has one, silent).
    auto blocked = [&](const char *wchan, const char *syscall) {
        const QByteArray b = blockedIn(p.processId());
        return p.state() != QProcess::Running || b.contains(wchan) || b.endsWith(QByteArray(" syscall ") + syscall);
    };
    if (stage == "opening the file") {
        QTRY_VERIFY_WITH_TIMEOUT(blocked("wait_for_partner", "257"), 20000);
    } else if (stage == "reading the file") {
        QTRY_VERIFY_WITH_TIMEOUT((fifoWriter = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK)) >= 0
                || p.state() != QProcess::Running,
            20000);
        QTRY_VERIFY_WITH_TIMEOUT(blocked("pipe_read", "0"), 20000);
    } else if (stage == "search") {
        QTRY_VERIFY_WITH_TIMEOUT(!m_sim->received(0, sim::RecordEntry::Udp).isEmpty(), 20000);
    } else if (stage == "connect") {
        QTRY_VERIFY_WITH_TIMEOUT(synSentTo(port) > synBefore, 20000);
    } else if (stage == "read") {
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedText(1).contains("RPOW"), 20000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->receivedText(1).contains("SCBH 1 "), 20000);
    }
    if (stage.endsWith("the file") && p.state() != QProcess::Running) {
        // A reader that refuses a FIFO leaves nothing there to interrupt.
        QVERIFY(finished.count() > 0 || finished.wait(20000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("not a regular file"));
        return;
    }
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(finished.wait(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 128 + signal, qPrintable(QString::number(p.exitCode()) + ": " + err));
    QVERIFY2(err.contains("interrupted"), qPrintable(err));
}

void TestTessellan::failedWriteToStdout()
{
    for (const QStringList &args :
        { QStringList { "--help" }, QStringList { "show", "--help" }, QStringList { "--version" } }) {
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(TESSELLAN_PATH), args);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(p.readAllStandardError().contains("cannot write to standard output: No space left on device"),
            qPrintable(args.join(' ')));
    }
}

// Controller 2 swapped for another: its address answers with a new MAC.
void TestTessellan::replacedControllerIsNotFound()
{
    QVERIFY(openWall(3));
    const QString file = path("wall.json");
    writeDesign(file);
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    const QString fresh = replace(*m_sim, 2, 0x99);
    for (int i = 0; i < 3; ++i)
        m_sim->controller(i)->factoryReset();
    m_sim->clearRecord();

    const QString hint = QStringLiteral("%1: not found: %2 answers at %3 now (--map %1=%3 sends this entry there)")
                             .arg(mac(2), fresh, address(2));
    const Result r = run({ "restore", file });
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(hint), qPrintable(r.err));
    QVERIFY2(!r.err.contains(mac(2) + " " + address(2) + ": restored"), qPrintable(r.err));
    QCOMPARE(m_sim->receivedText(2), QByteArray());
    QVERIFY(!m_sim->receivedText(0).isEmpty());
    // Named by its MAC, or by its address: the same.
    for (const QString &name : { mac(2), address(2) }) {
        const Result one = run({ "restore", file, name, "--dry-run" });
        QCOMPARE(one.code, 1);
        QCOMPARE(one.out, QString());
    }
    QCOMPARE(m_sim->receivedText(2), QByteArray());

    // diff compares nothing against the new controller, and says so.
    const Result d = run({ "diff", file, "--json" });
    QCOMPARE(d.code, 2);
    QVERIFY2(d.err.contains(hint), qPrintable(d.err));
    const QJsonArray a = QJsonDocument::fromJson(d.out.toUtf8()).array();
    QCOMPARE(a.size(), 3);
    QCOMPARE(a[0]["mac"].toString(), mac(2));
    QCOMPARE(a[0]["read"].toBool(true), false);
    QCOMPARE(m_sim->receivedText(2), QByteArray());

    // Mapped, both compare and restore go there.
    const Result mapped = run({ "diff", file, "--map", mac(2) + "=" + address(2) });
    QCOMPARE(mapped.code, 1); // factory settings against the file's
    QVERIFY2(mapped.out.startsWith(mac(2) + " " + address(2) + ": "), qPrintable(mapped.out));
    QVERIFY(!m_sim->receivedText(2).isEmpty());

    // Without a search the file's addresses are trusted.
    m_sim->clearRecord();
    const Result trusted = run({ "restore", file, "--no-search" });
    QCOMPARE(trusted.code, 0);
    QVERIFY(m_sim->receivedText(2).contains("SHUE 4 "));

    // A backup mapped onto the new controller: the old entry's layout under
    // its MAC, the old entry gone, and the file restorable whole.
    const Result b = run({ "backup", "-o", file, "--map", mac(2) + "=" + address(2) });
    QVERIFY2(b.code == 0, qPrintable(b.err));
    keep(file);
    QJsonObject top;
    QVERIFY(read(file, &top));
    const QJsonArray list = top["controllers"].toArray();
    QCOMPARE(list.size(), 3);
    QStringList macs;
    for (const QJsonValue &v : list)
        macs << v["mac"].toString();
    QCOMPARE(macs, (QStringList { mac(0), mac(1), fresh }));
    QCOMPARE(at(top, "controllers.2.layout.c.position").toInt(), designedLayout(2, 3).position);
    QCOMPARE(at(top, "controllers.2.address").toString(), address(2));
    m_sim->clearRecord();
    const Result whole = run({ "restore", file });
    QVERIFY2(whole.code == 0, qPrintable(whole.err));
    QVERIFY2(whole.out.contains("restored 3 of 3"), qPrintable(whole.out));
    QCOMPARE(m_sim->controller(2)->state().wall.layout[2], designedLayout(2, 3));
    QCOMPARE(run({ "diff", file }).code, 0);

    // A mapping from an entry the file does not hold, or onto nobody: trouble, nothing read.
    m_sim->clearRecord();
    QCOMPARE(run({ "backup", "-o", file, "--map", mac(2) + "=" + address(2) }).code, 2);
    QCOMPARE(run({ "backup", "-o", file, "--map", mac(0) + "=127.0.0.77" }).code, 2);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m_sim->receivedText(i), QByteArray());
}

void TestTessellan::exitStatusGuards()
{
    QVERIFY(openWall(4));
    const QString file = path("wall.json");
    writeDesign(file);
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    m_sim->clearRecord();

    // A MAC the file does not hold, in a dry run: failed, and named.
    const Result dry = run({ "restore", "--dry-run", file, mac(7), "--no-search" });
    QCOMPARE(dry.code, 1);
    QVERIFY2(dry.err.contains(mac(7) + ": the file holds no entry for it"), qPrintable(dry.err));
    // diff of it: trouble.
    const Result missing = run({ "diff", file, mac(7), "--no-search" });
    QCOMPARE(missing.code, 2);
    QVERIFY2(missing.err.contains(mac(7)), qPrintable(missing.err));

    // Two names at one address, wherever they stand in the list: trouble, nothing sent.
    for (const QStringList &names : { QStringList { mac(0), mac(2) }, QStringList { mac(2), mac(0) } }) {
        const Result two
            = run(QStringList { "restore", file } + names + QStringList { "--map", mac(1) + "=" + address(0) });
        QCOMPARE(two.code, 2);
        QVERIFY2(two.err.contains("would both go to " + address(0)), qPrintable(two.err));
    }
    for (int i = 0; i < 4; ++i)
        QCOMPARE(m_sim->receivedText(i), QByteArray());

    // Named and mapped away: its own controller is sent nothing.
    const Result away = run({ "restore", file, mac(0), "--map", mac(0) + "=" + address(3) });
    QVERIFY2(away.code == 0, qPrintable(away.err));
    QCOMPARE(m_sim->receivedText(0), QByteArray());
    QVERIFY(!m_sim->receivedText(3).isEmpty());

    // show of a controller that cannot be reached: failed, "not read".
    m_sim->controller(1)->setFaults([] {
        sim::Faults f;
        f.refuseConnections = true;
        return f;
    }());
    const Result show = run({ "show", address(0), address(1), "--no-search" });
    QCOMPARE(show.code, 1);
    QVERIFY2(
        show.err.contains(address(1) + ": cannot connect: ") && show.err.contains(": not read"), qPrintable(show.err));
    QVERIFY2(show.out.startsWith(address(0) + "\n"), qPrintable(show.out));
    m_sim->controller(1)->setFaults({});

    // A value out of range: failed, and the file written without that section.
    sim::Faults odd;
    odd.replyValues.insert(QStringLiteral("RRES"), sim::ValueOverride { 0, "099" });
    m_sim->controller(2)->setFaults(odd);
    const QString second = path("second.json");
    const Result b = run({ "backup", "-o", second });
    QCOMPARE(b.code, 1);
    QVERIFY2(b.err.contains("its section is not backed up"), qPrintable(b.err));
    QJsonObject top;
    QVERIFY(read(second, &top));
    QCOMPARE(top["controllers"].toArray().size(), 4);
    for (const QJsonValue &v : top["controllers"].toArray()) {
        QCOMPARE(v.toObject().contains("io"), v["mac"].toString() != mac(2));
        QVERIFY(v.toObject().contains("image"));
    }
}

void TestTessellan::showEveryControllerFound()
{
    QVERIFY(openWall(3));
    const Result r = run({ "show" });
    QCOMPARE(r.code, 0);
    const QStringList blocks = r.out.split("\n\n");
    QCOMPARE(blocks.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QStringList lines = blocks[i].split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.first(), mac(i) + " " + address(i));
        // Sections one after another, each once.
        QStringList sections;
        for (const QString &l : lines.mid(1))
            if (!l.startsWith("    "))
                sections << l.trimmed();
            else
                QVERIFY2(l.trimmed().startsWith(sections.last() + "."), qPrintable(l));
        QCOMPARE(sections, (QStringList { "power", "unit", "bypass", "bezel", "windows", "io", "image", "network" }));
        QVERIFY2(blocks[i].contains(QRegularExpression(QStringLiteral("io\\.resolution +%1 \\(").arg(i + 1))),
            qPrintable(blocks[i]));
    }
    QVERIFY2(blocks[0].contains(QRegularExpression("io\\.resolution +1 \\(720p60\\)")), qPrintable(blocks[0]));
    QVERIFY2(blocks[0].contains(QRegularExpression("power\\.on +1 \\(ON\\)")), qPrintable(blocks[0]));
    QVERIFY2(!r.err.contains("not searched"), qPrintable(r.err));
}

void TestTessellan::jsonSpeaksOneVocabulary()
{
    QVERIFY(openWall(2));
    const QString file = path("wall.json");
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    const QJsonArray search = QJsonDocument::fromJson(run({ "search", "--json" }).out.toUtf8()).array();
    const QJsonArray show = QJsonDocument::fromJson(run({ "show", "--json" }).out.toUtf8()).array();
    QJsonObject top;
    QVERIFY(read(file, &top));
    QCOMPARE(search.size(), 2);
    QCOMPARE(show.size(), 2);
    for (int i = 0; i < 2; ++i) {
        for (const QJsonValue &v :
            { search[i], show[i], QJsonValue(at(top, QStringLiteral("controllers.%1").arg(i))) }) {
            QCOMPARE(v["address"].toString(), address(i));
            QVERIFY(!v.toObject().contains("ip"));
            QCOMPARE(v["network"]["mode"].type(), QJsonValue::Double);
        }
        QCOMPARE(search[i]["network"]["mode"].toInt(-1), show[i]["network"]["mode"].toInt(-2));
        QCOMPARE(search[i]["network"]["mode"].toInt(-1),
            at(top, QStringLiteral("controllers.%1.network.mode").arg(i)).toInt(-2));
        QCOMPARE(show[i]["power"]["on"].toInt(-1), m_sim->controller(i)->power());
    }

    // diff: numbers as numbers, the unread listed.
    sim::DeviceState s = m_sim->controller(0)->state();
    s.image[1][0] = (s.image[1][0] + 5) % 101;
    m_sim->controller(0)->setState(s);
    m_sim->controller(1)->setFaults([] {
        sim::Faults f;
        f.refuseConnections = true;
        return f;
    }());
    const Result d = run({ "diff", file, "--json" });
    QCOMPARE(d.code, 2);
    const QJsonArray a = QJsonDocument::fromJson(d.out.toUtf8()).array();
    QCOMPARE(a.size(), 2);
    QCOMPARE(a[0]["read"].toBool(), true);
    QCOMPARE(a[0]["differences"][0]["key"].toString(), QStringLiteral("image.contrast_a"));
    QCOMPARE(a[0]["differences"][0]["controller"].type(), QJsonValue::Double);
    QCOMPARE(a[0]["differences"][0]["controller"].toInt(), s.image[1][0]);
    QCOMPARE(a[0]["differences"][0]["file"].type(), QJsonValue::Double);
    QCOMPARE(a[1]["mac"].toString(), mac(1));
    QCOMPARE(a[1]["address"].toString(), address(1));
    QCOMPARE(a[1]["read"].toBool(true), false);
    QVERIFY(a[1]["error"].toString().startsWith("cannot connect"));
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

void TestTessellan::statusOfTenSaysWhichFailed()
{
    QVERIFY(openWall(10));
    sim::Faults silent;
    silent.silentMnemonics = { "RPOW", "RMDN", "RVER", "RRES" };
    m_sim->controller(3)->setFaults(silent);
    sim::Faults refuse;
    refuse.refuseConnections = true;
    m_sim->controller(5)->setFaults(refuse);
    sim::ControllerConfig old = m_sim->controller(7)->config();
    old.firmwareCode = 105;
    m_sim->controller(7)->setConfig(old);
    m_sim->clearRecord();

    const Result r = run({ "status", "--json" }, { { "TESSELLAN_REPLY_TIMEOUT_MS", "500" } });
    QCOMPARE(r.code, 1);
    const QJsonArray a = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QCOMPARE(a.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QJsonObject o = a[i].toObject();
        QCOMPARE(o["mac"].toString(), mac(i));
        QCOMPARE(o["address"].toString(), address(i));
        QVERIFY(!m_sim->receivedText(i).contains("SOSDI"));
        if (i == 3) {
            QCOMPARE(o["read"].toBool(true), false);
            QCOMPARE(o["connection"].toString(), QStringLiteral("connected"));
            QCOMPARE(o["error"].toString(), QStringLiteral("no reply to RPOW"));
            QVERIFY(!o.contains("unit") && !o.contains("power") && !o.contains("last_reply"));
        } else if (i == 5) {
            QCOMPARE(o["read"].toBool(true), false);
            QCOMPARE(o["connection"].toString(), QStringLiteral("refused"));
            QCOMPARE(o["error"].toString(), QStringLiteral("refused"));
            QCOMPARE(m_sim->receivedText(i), QByteArray());
        } else {
            QCOMPARE(o["read"].toBool(false), true);
            QCOMPARE(o["connection"].toString(), QStringLiteral("connected"));
            QCOMPARE(o["power"]["on"].toInt(-1), 1);
            QCOMPARE(o["unit"]["number"].toInt(-1), 10 + i);
            QCOMPARE(o["unit"]["firmware"].toString(), i == 7 ? "1.05" : "1.10");
            QCOMPARE(o["io"]["resolution"].toInt(-1), i + 1);
            QCOMPARE(o["io"]["resolution"].type(), QJsonValue::Double);
            QVERIFY(!o["io"]["resolution_name"].toString().isEmpty());
            QVERIFY(QDateTime::fromString(o["last_reply"].toString(), Qt::ISODateWithMs).isValid());
            QVERIFY(!o.contains("error"));
            QCOMPARE(m_sim->receivedText(i), QByteArray("RPOW\r\nRMDN\r\nRVER\r\nRRES\r\n"));
        }
    }
    QCOMPARE(a[0]["io"]["resolution_name"].toString(), QStringLiteral("720p60")); // resolution 1
    QVERIFY2(r.err.contains(mac(5) + " " + address(5) + ": refused: not read"), qPrintable(r.err));

    // All answering: 0, and a table for people.
    const Result t = run({ "status", "--no-search", address(0), address(7) });
    QCOMPARE(t.code, 0);
    const QStringList lines = t.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith("MAC "));
    QVERIFY(lines[0].contains("FIRMWARE") && lines[0].endsWith("LAST FAILURE"));
    QVERIFY2(lines[2].contains(QRegularExpression("^-\\s+127\\.0\\.0\\.9\\s+connected\\s+ON\\s+17\\s+1\\.05\\s+")),
        qPrintable(lines[2]));
    // Named but refused: 1.
    QCOMPARE(run({ "status", "--no-search", address(5) }).code, 1);
    QCOMPARE(run({ "status", "--no-search" }).code, 2);
}

void TestTessellan::identifyReachesOnlyTheNamed()
{
    QVERIFY(openWall(4));
    m_sim->clearRecord();
    const Result r = run({ "identify", "--no-search", address(2) });
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(address(2) + ": shows its on-screen information"), qPrintable(r.out));
    QCOMPARE(m_sim->receivedText(2), QByteArray("SOSDI\r\nRPOW\r\n"));
    QCOMPARE(m_sim->controller(2)->state().osdInfoShown, 1);
    for (int i : { 0, 1, 3 }) {
        QCOMPARE(m_sim->receivedText(i), QByteArray());
        QCOMPARE(m_sim->controller(i)->state().osdInfoShown, 0);
    }
    // By MAC through the search; nothing named is a usage error.
    QCOMPARE(run({ "identify", mac(1) }).code, 0);
    QCOMPARE(m_sim->controller(1)->state().osdInfoShown, 1);
    QCOMPARE(run({ "identify" }).code, 2);
    sim::Faults refuse;
    refuse.refuseConnections = true;
    m_sim->controller(3)->setFaults(refuse);
    const Result refused = run({ "identify", "--no-search", address(3), address(0) });
    QCOMPARE(refused.code, 1);
    QCOMPARE(m_sim->controller(0)->state().osdInfoShown, 1);
    QVERIFY2(refused.err.contains(address(3) + ": cannot connect"), qPrintable(refused.err));
}

// A command that names its controllers stops searching once all of them
// answered; one named but absent gets the full time and is named.
void TestTessellan::searchEndsWhenTheNamedAnswer()
{
    // A long search, so that an early end cannot be mistaken for it.
    const QMap<QString, QString> longSearch { { QStringLiteral("TESSELLAN_SEARCH_MS"), QStringLiteral("5000") } };
    const QMap<QString, QString> fullSecond { { QStringLiteral("TESSELLAN_SEARCH_MS"), QStringLiteral("1000") } };
    const QString file = path("wall.json");
    // Each case on a fresh simulator, so that no case's faults reach the next.
    QVERIFY(openWall(10));
    QCOMPARE(run({ "backup", "-o", file }).code, 0);
    Result r = run({ "diff", file, "--verbose" }, longSearch);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains("search ended early: all 10 named controllers answered"), qPrintable(r.err));
    QVERIFY2(r.ms < 4000, qPrintable(QString::number(r.ms)));

    // The same holds for names on the command line, MACs and addresses.
    QVERIFY(openWall(10));
    r = run({ "show", mac(0), address(1), "--verbose" }, longSearch);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains("search ended early: all 2 named controllers answered"), qPrintable(r.err));
    QVERIFY(r.out.startsWith(mac(0) + ' ' + address(0)));
    QVERIFY(r.ms < 4000);

    // Every reply but one: the search runs its full time and names it.
    QVERIFY(openWall(10));
    sim::Faults silent;
    silent.silentDiscovery = true;
    m_sim->controller(9)->setFaults(silent);
    r = run({ "diff", file, "--verbose" }, fullSecond);
    QCOMPARE(r.code, 2);
    QVERIFY2(!r.err.contains("search ended early"), qPrintable(r.err));
    QVERIFY2(r.err.contains(mac(9) + ": not found"), qPrintable(r.err));
    QVERIFY2(r.ms >= 1000, qPrintable(QString::number(r.ms)));

    // A plain search never ends early.
    QVERIFY(openWall(10));
    r = run({ "search", "--verbose" }, fullSecond);
    QCOMPARE(r.code, 0);
    QVERIFY(!r.err.contains("search ended early"));
    QVERIFY(r.ms >= 1000);
}

// A controller that never accepts the connection: every command gives it
// the one bound, says so and fails.
void TestTessellan::connectThatHangsEndsAtTheBound()
{
    HangingListener hanging;
    QVERIFY(hanging.open(QHostAddress(address(0))));
    {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(address(0)), hanging.port());
        if (probe.waitForConnected(1000))
            QSKIP("this system accepted the connect in spite of the full queue");
    }
    const QMap<QString, QString> port { { QStringLiteral("TESSELLAN_CONTROL_PORT"), QString::number(hanging.port()) } };
    const struct {
        QStringList args;
        QString said;
    } cases[] = {
        { { "identify", "--no-search", address(0) }, address(0) + ": no connection within 3000 ms: not identified" },
        { { "status", "--no-search", address(0) }, address(0) + ": timed out: not read" },
    };
    for (const auto &c : cases) {
        const Result r = run(c.args, port);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(c.said), qPrintable(r.err));
        QVERIFY2(r.ms >= 3000 && r.ms < 3000 + 15000, qPrintable(QString::number(r.ms)));
    }
}

QTEST_GUILESS_MAIN(TestTessellan)
#include "tst_tessellan.moc"
