// Benchmarks of the wall tool's window against zarn-sim in another process.
//   tv-bench loopback ZARN_SIM [PLAIN_CLIENT]   Refresh next to a plain client
//                                               (tv-plain-client), idle wait CPU
//   tv-bench search ZARN_SIM ZARN               Search MAC with 10 controllers (inside scripts/netns)
// Every figure is printed with its goal, and MISSED beside it when it misses.
// Only the window's outside is used (Form1, its options, the buttons named
// here, busy()), so the bench outlives changes to the window's insides. A
// click returns at once; its sequence ends later, when busy() turns false.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include "form1.h"
#include "pages/system_settings.h"

#include "bench_figures.h"

using bench::median;
using bench::verdict;

using namespace tv;

namespace {

// Children to stop when the bench gives up, so none is left running.
std::vector<QProcess *> children;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "tv-bench: %s\n", qPrintable(why));
    for (QProcess *p : children)
        p->kill();
    for (QProcess *p : children)
        p->waitForFinished(3000);
    std::exit(1);
}

// Turns the event loop until the window's sequence has ended, at most `ms`.
// It sleeps between events, woken when a job ends or a connection changes
// (where sequences end) and by a slow tick besides, so that waiting costs
// the window's figures next to nothing.
void waitIdle(Form1 &w, const QString &what, int ms = 30000)
{
    if (!w.busy())
        return;
    QEventLoop loop;
    auto check = [&] {
        if (!w.busy())
            loop.quit();
    };
    // Queued: the window handles the change first.
    QObject::connect(&w.links(), &LinkSet::jobFinished, &loop, check, Qt::QueuedConnection);
    QObject::connect(&w.links(), &LinkSet::stateChanged, &loop, check, Qt::QueuedConnection);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, check);
    tick.start(250);
    // A timer of its own, not a single shot: one of those would stay
    // registered long after this wait, and every timer the window starts
    // would have to be sorted in past it.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(ms);
    loop.exec();
    if (w.busy())
        die(what + QStringLiteral(" did not end"));
}

// Answers nothing, counts everything, remembers when the last box showed.
class BenchMessages : public Messages {
public:
    void critical(const QString &t) override { note("critical", t); }
    void exclamation(const QString &t) override { note("exclamation", t); }
    void information(const QString &t) override { note("information", t); }
    void plain(const QString &t) override { note("plain", t); }
    bool question(const QString &t) override
    {
        note("question", t);
        return false;
    }
    void note(const char *style, const QString &t)
    {
        last = t;
        lastAt = clock.nsecsElapsed();
        if (t != QLatin1String("Refresh completed !") && t != QLatin1String("Search MAC completed !"))
            std::fprintf(stderr, "tv-bench: %s box: %s\n", style, qPrintable(t));
    }
    QElapsedTimer clock;
    QString last;
    qint64 lastAt = 0;
};

struct Sim {
    QProcess process;
    QString first;
    quint16 port = 0;
};

void startSim(Sim &sim, const QString &path, const QStringList &args)
{
    children.push_back(&sim.process);
    sim.process.setProgram(path);
    sim.process.setArguments(args);
    sim.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.process.start();
    if (!sim.process.waitForStarted())
        die(QStringLiteral("cannot start %1").arg(path));
    QByteArray out;
    while (!out.contains('\n') && sim.process.waitForReadyRead(10000))
        out += sim.process.readAllStandardOutput();
    const auto m = QRegularExpression(QStringLiteral("ready count=\\d+ first=(\\S+) .* control=(\\d+)"))
                       .match(QString::fromLatin1(out));
    if (!m.hasMatch())
        die(QStringLiteral("zarn-sim did not get ready: ") + QString::fromLatin1(out));
    sim.first = m.captured(1);
    sim.port = quint16(m.captured(2).toUInt());
}

void stopSim(Sim &sim)
{
    sim.process.terminate();
    if (!sim.process.waitForFinished(3000))
        sim.process.kill();
    std::erase(children, &sim.process);
}

// A ZARN stand-in that lists `count` controllers from `first`.
void writeFakeZarn(const QString &folder, const QString &first, int count)
{
    const quint32 base = QHostAddress(first).toIPv4Address();
    QByteArray mac, ip;
    for (int i = 0; i < count; ++i) {
        const quint32 a = base + quint32(i);
        mac += QStringLiteral("00:1C:5A:00:00:%1\\r\\n").arg(i, 2, 16, QLatin1Char('0')).toUpper().toLatin1();
        ip += QStringLiteral("%1.%2.%3.%4")
                  .arg(a >> 24, 3, 10, QLatin1Char('0'))
                  .arg((a >> 16) & 255, 3, 10, QLatin1Char('0'))
                  .arg((a >> 8) & 255, 3, 10, QLatin1Char('0'))
                  .arg(a & 255, 3, 10, QLatin1Char('0'))
                  .toLatin1();
    }
    QFile f(folder + QStringLiteral("/ZARN"));
    if (!f.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write the fake ZARN"));
    f.write(
        "#!/bin/sh\ncd \"$(dirname \"$0\")\"\nprintf '" + mac + "' > MAC.txt\nprintf '" + ip + "\\r\\n' > IP.txt\n");
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// " MISSED" when a figure misses its goal.
// The command lines controller 0 received since `from` in the record file.
QList<QByteArray> recordedLines(const QString &record, qint64 from, qint64 *to)
{
    QFile f(record);
    QList<QByteArray> lines;
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return lines;
    QByteArray text;
    const QRegularExpression hex(QStringLiteral("\"hex\":\"([0-9a-f]*)\""));
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine());
        if (!line.contains(QLatin1String("\"kind\":\"tcp\"")) || !line.contains(QLatin1String("\"controller\":0")))
            continue;
        text += QByteArray::fromHex(hex.match(line).captured(1).toLatin1());
    }
    *to = f.pos();
    for (const QByteArray &l : text.split('\n'))
        if (!l.trimmed().isEmpty())
            lines << l.trimmed();
    return lines;
}

// tv-plain-client in its own process, one run each time it is told to.
class PlainClient {
public:
    void start(const QString &path, const QString &host, quint16 port, int runs, const QString &commandFile)
    {
        children.push_back(&m_process);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(path,
            { host, QString::number(port), QString::number(runs), QStringLiteral("--step"), QStringLiteral("--file"),
                commandFile });
        if (!m_process.waitForStarted())
            die(QStringLiteral("cannot start %1").arg(path));
    }
    // One run; its time in ms as the client measured it.
    double run()
    {
        m_process.write("go\n");
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                die(QStringLiteral("the plain client stopped: ") + QString::fromLatin1(m_process.readAll()));
        }
        const QByteArray line = m_process.readLine().trimmed();
        const QList<QByteArray> f = line.split(' ');
        bool ok = false;
        const double us = f.size() == 3 && f[0] == "run" ? f[2].toDouble(&ok) : 0;
        if (!ok)
            die(QStringLiteral("the plain client said: ") + QString::fromLatin1(line));
        return us / 1e3;
    }
    void finish()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        std::erase(children, &m_process);
    }

private:
    QProcess m_process;
};

int loopback(const QString &simPath, const QString &plainPath)
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("record.jsonl"));
    const QString config = dir.filePath(QStringLiteral("sim.json"));
    auto writeConfig = [&](int delayMs) {
        QFile f(config);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(
            QStringLiteral("{\"count\": 2, \"all\": {\"faults\": {\"replyDelayMs\": %1}}}").arg(delayMs).toLatin1());
    };
    writeConfig(0);
    // Discovery replies (none are asked for here) would go to this socket.
    QUdpSocket replies;
    replies.bind(QHostAddress::LocalHost, 0);
    Sim sim;
    startSim(sim, simPath,
        { QStringLiteral("--loopback"), QString::number(replies.localPort()), QStringLiteral("--config"), config,
            QStringLiteral("--record"), record });
    writeFakeZarn(dir.path(), sim.first, 2);

    BenchMessages msgs;
    msgs.clock.start();
    Form1Options o;
    o.controlPort = sim.port;
    o.zarnFolder = dir.path();
    o.connectTimeoutMs = 3000;
    o.replyTimeoutMs = 5000; // longer than the late reply below
    o.searchTimeoutMs = 10000;
    Form1 w(o, &msgs);
    w.show();
    w.system()->btn_sys_search->click();
    waitIdle(w, QStringLiteral("Search MAC"));
    w.btn_con->click();
    waitIdle(w, QStringLiteral("Connect"));
    if (!w.isConnected() || msgs.last != QLatin1String("Refresh completed !"))
        die(QStringLiteral("could not connect to zarn-sim"));

    // What one Refresh sends, as the controller saw it.
    qint64 offset = 0;
    recordedLines(record, 0, &offset);
    w.system()->btn_sys_refresh->click();
    waitIdle(w, QStringLiteral("Refresh"));
    // zarn-sim records what it read before it answers, so the record is whole.
    const QList<QByteArray> commands = recordedLines(record, offset, &offset);

    if (commands.isEmpty())
        die(QStringLiteral("Refresh sent nothing the record shows"));

    // The plain client gets exactly these lines, in its own process.
    const QString commandFile = dir.filePath(QStringLiteral("commands.txt"));
    {
        QFile f(commandFile);
        if (!f.open(QIODevice::WriteOnly))
            die(QStringLiteral("cannot write the command list"));
        for (const QByteArray &c : commands)
            f.write(c + '\n');
    }
    const int runs = 200;
    PlainClient plain;
    plain.start(plainPath, sim.first, sim.port, runs, commandFile);

    // Taken in turns, so that the machine's other work weighs on both alike,
    // with an operator's pause after each (the window repaints in it).
    std::vector<double> tvMs, plainMs;
    for (int i = 0; i < runs; ++i) {
        msgs.last.clear();
        const qint64 start = msgs.clock.nsecsElapsed();
        w.system()->btn_sys_refresh->click();
        waitIdle(w, QStringLiteral("Refresh"));
        // The box is the last thing Refresh does; stop the clock at it.
        tvMs.push_back(double(msgs.lastAt - start) / 1e6);
        if (msgs.last != QLatin1String("Refresh completed !"))
            die(QStringLiteral("Refresh failed: ") + msgs.last);
        settle(20);
        plainMs.push_back(plain.run());
        settle(20);
    }
    plain.finish();
    const double tvMed = median(tvMs), plainMed = median(plainMs);
    const double ratio = plainMed > 0 ? tvMed / plainMed : 0.0;
    const qsizetype n = commands.size();
    std::printf("refresh, %lld exchanges, %d runs each in turn: TV median %.3f ms, plain client (own process) "
                "median %.3f ms\n",
        qlonglong(n), runs, tvMed, plainMed);
    std::printf("refresh commands: %s\n", commands.join(' ').constData());
    std::printf("refresh ratio TV / plain client: %.2f (goal <= 1.2)%s\n", ratio, verdict(ratio <= 1.2));
    std::printf(
        "refresh overhead of TV over the plain client: %.1f us per exchange\n", (tvMed - plainMed) * 1e3 / double(n));

    // A late reply: the controller now answers after 2 s.
    writeConfig(2000);
    ::kill(pid_t(sim.process.processId()), SIGHUP);
    QThread::msleep(200);
    QElapsedTimer wall;
    const double cpu0 = cpuSeconds();
    wall.start();
    w.system()->power_ctl[1]->click();
    waitIdle(w, QStringLiteral("Power ON"));
    const double cpu = cpuSeconds() - cpu0;
    const double secs = double(wall.nsecsElapsed()) / 1e9;
    if (!w.system()->power_ctl[2]->isVisible())
        die(QStringLiteral("the late power reply did not arrive"));
    const double share = 100.0 * cpu / secs;
    std::printf("idle wait, %.2f s for a late reply: CPU %.1f ms = %.2f %% of one core (goal < 1 %%)%s\n", secs,
        cpu * 1e3, share, verdict(share < 1.0));
    stopSim(sim);
    return 0;
}

int search(const QString &simPath, const QString &zarnPath)
{
    if (qEnvironmentVariable("TESSELLAN_NETNS") != QLatin1String("1"))
        die(QStringLiteral("search needs scripts/netns"));
    QTemporaryDir dir;
    if (!QFile::copy(zarnPath, dir.filePath(QStringLiteral("ZARN"))))
        die(QStringLiteral("cannot copy ZARN"));
    Sim sim;
    startSim(sim, simPath, { QStringLiteral("--devices"), QStringLiteral("10") });
    BenchMessages msgs;
    msgs.clock.start();
    Form1Options o;
    o.zarnFolder = dir.path();
    o.connectTimeoutMs = 3000;
    o.replyTimeoutMs = 5000;
    o.searchTimeoutMs = 10000;
    Form1 w(o, &msgs);
    w.show();
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        msgs.last.clear();
        const qint64 start = msgs.clock.nsecsElapsed();
        w.system()->btn_sys_search->click();
        waitIdle(w, QStringLiteral("Search MAC"));
        if (msgs.last != QLatin1String("Search MAC completed !") || w.cbo_ipaddr->count() != 10)
            die(QStringLiteral("search found %1 controllers (%2)").arg(w.cbo_ipaddr->count()).arg(msgs.last));
        ms.push_back(double(msgs.lastAt - start) / 1e6);
    }
    QStringList each;
    for (double v : ms)
        each << QString::number(v, 'f', 0);
    const double med = median(ms);
    std::printf("Search MAC to list filled, 10 controllers (5 runs): median %.0f ms [%s] (goal <= 1300 ms)%s\n", med,
        qPrintable(each.join(QLatin1Char(' '))), verdict(med <= 1300));
    stopSim(sim);
    return 0;
}

} // namespace

// How late the window's event loop gets round to posted events while a
// controller floods the selected connection (Connect, then its Refresh
// waits for a reply that never comes).
int flood(const QString &devicePath)
{
    QProcess device;
    children.push_back(&device);
    device.setProgram(devicePath);
    device.setArguments({ QStringLiteral("127.0.0.2"), QStringLiteral("8") });
    device.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    device.start();
    if (!device.waitForStarted() || !device.waitForReadyRead(5000))
        die(QStringLiteral("cannot start %1").arg(devicePath));
    const QByteArray line = device.readLine().trimmed();
    if (!line.startsWith("port "))
        die(QStringLiteral("tv-flood-device said: ") + QString::fromLatin1(line));
    QTemporaryDir dir;
    writeFakeZarn(dir.path(), QStringLiteral("127.0.0.2"), 1);
    BenchMessages msgs;
    msgs.clock.start();
    Form1Options o;
    o.controlPort = quint16(line.mid(5).toUInt());
    o.zarnFolder = dir.path();
    o.replyTimeoutMs = 3000;
    Form1 w(o, &msgs);
    w.show();
    w.system()->btn_sys_search->click();
    waitIdle(w, QStringLiteral("Search MAC"));

    // A probe posted every 10 ms; its lag is how long input would wait.
    struct Probe : QObject {
        QElapsedTimer clock;
        qint64 postedAt = 0;
        double worstMs = 0;
        int answered = 0;
        bool event(QEvent *e) override
        {
            if (e->type() != QEvent::User)
                return QObject::event(e);
            worstMs = std::max(worstMs, double(clock.nsecsElapsed() - postedAt) / 1e6);
            ++answered;
            return true;
        }
    } probe;
    probe.clock.start();
    QTimer post;
    QObject::connect(&post, &QTimer::timeout, &probe, [&] {
        probe.postedAt = probe.clock.nsecsElapsed();
        QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    });
    post.start(10);
    qint64 shown = 0;
    QObject::connect(
        &w.links(), &tv::LinkSet::noiseReceived, &probe, [&](int, const QByteArray &t) { shown += t.size(); });
    const qint64 start = msgs.clock.nsecsElapsed();
    w.btn_con->click();
    waitIdle(w, QStringLiteral("Connect under a flood"));
    const double secs = double(msgs.clock.nsecsElapsed() - start) / 1e9;
    post.stop();
    device.kill();
    device.waitForFinished();
    std::erase(children, &device);
    const bool missed = probe.worstMs > 100;
    std::printf("flood without CR LF, %.1f s (%.0f MB read): worst wait for a posted event %.1f ms over %d probes "
                "(goal <= 100 ms)%s; TextInfo holds %lld characters\n",
        secs, double(shown) / 1e6, probe.worstMs, probe.answered, missed ? " MISSED" : "",
        qlonglong(w.TextInfo->text().size()));
    return 0;
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    if ((a.size() == 3 || a.size() == 4) && a[1] == QLatin1String("loopback"))
        return loopback(
            a[2], a.size() == 4 ? a[3] : QCoreApplication::applicationDirPath() + QStringLiteral("/tv-plain-client"));
    if (a.size() == 4 && a[1] == QLatin1String("search"))
        return search(a[2], a[3]);
    if (a.size() == 3 && a[1] == QLatin1String("flood"))
        return flood(a[2]);
    std::fprintf(stderr,
        "usage: tv-bench loopback ZARN_SIM [PLAIN_CLIENT] | tv-bench search ZARN_SIM ZARN | "
        "tv-bench flood FLOOD_DEVICE\n");
    return 2;
}
