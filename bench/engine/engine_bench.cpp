// The wall tool's engine timed directly, no window:
//   engine-bench refresh ZARN_SIM [MS] Refresh of ten controllers side by side
//                                      against Refresh of one, zarn-sim in
//                                      another process answering 2 ms late
//                                      (or MS)
//   engine-bench flood FLOOD_DEVICE    one link fed lines nonstop: the
//                                      traffic record stays at its bound
// Every figure is printed with its goal, and MISSED beside it when it misses.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "link_set.h"
#include "sequences.h"

#include "bench_figures.h"

using bench::median;
using bench::verdict;

using namespace tv;

namespace {

constexpr int kRuns = 20;
constexpr int kDelayMs = 2;
int delayMs = kDelayMs;
constexpr int kControllers = 10;

// Children to stop when the bench gives up, so none is left running.
std::vector<QProcess *> children;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "engine-bench: %s\n", qPrintable(why));
    for (QProcess *p : children)
        p->kill();
    for (QProcess *p : children)
        p->waitForFinished(3000);
    std::exit(1);
}

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Turns the event loop until `done()` holds, at most `ms`; false on time-out.
// It sleeps between events (a tick bounds the sleep), so waiting costs the
// engine's figures nothing.
template <class Done> bool waitFor(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(50);
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void stop(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(3000))
        p.kill();
    p.waitForFinished(3000);
    std::erase(children, &p);
}

int refresh(const QString &simPath)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("sim.json"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            die(QStringLiteral("cannot write ") + config);
        f.write(QStringLiteral("{\"count\": %1, \"all\": {\"faults\": {\"replyDelayMs\": %2}}}")
                    .arg(kControllers)
                    .arg(delayMs)
                    .toLatin1());
    }
    // Discovery replies (none are asked for here) would go to this socket.
    QUdpSocket replies;
    replies.bind(QHostAddress::LocalHost, 0);
    QProcess sim;
    children.push_back(&sim);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(simPath,
        { QStringLiteral("--loopback"), QString::number(replies.localPort()), QStringLiteral("--config"), config });
    if (!sim.waitForStarted())
        die(QStringLiteral("cannot start ") + simPath);
    QByteArray out;
    while (!out.contains('\n') && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    const auto m = QRegularExpression(QStringLiteral("ready count=\\d+ first=(\\S+) .* control=(\\d+)"))
                       .match(QString::fromLatin1(out));
    if (!m.hasMatch())
        die(QStringLiteral("zarn-sim did not get ready: ") + QString::fromLatin1(out));
    const quint32 first = QHostAddress(m.captured(1)).toIPv4Address();

    LinkSet links(quint16(m.captured(2).toUInt()));
    QList<LinkSet::Controller> list;
    for (int i = 0; i < kControllers; ++i)
        list.append({ {}, QHostAddress(first + quint32(i)).toString() });
    links.setControllers(list);
    for (int i = 0; i < kControllers; ++i)
        links.connectLink(i);
    if (!waitFor(
            [&] {
                for (int i = 0; i < kControllers; ++i)
                    if (!links.isConnected(i))
                        return false;
                return true;
            },
            10000))
        die(QStringLiteral("the controllers did not all connect"));

    // From the first line written to the last reply dispatched.
    QElapsedTimer clock;
    clock.start();
    qint64 firstSent = -1, lastReply = -1;
    qsizetype sent = 0, replied = 0;
    QObject::connect(&links, &LinkSet::lineSent, [&](int, const QByteArray &) {
        if (firstSent < 0)
            firstSent = clock.nsecsElapsed();
        ++sent;
    });
    QObject::connect(&links, &LinkSet::replyReceived, [&](int, const QByteArray &) {
        lastReply = clock.nsecsElapsed();
        ++replied;
    });
    bool ended = false;
    QObject::connect(&links, &LinkSet::batchFinished, [&](LinkSet::BatchId, const QMap<int, JobResult> &results) {
        for (auto it = results.begin(); it != results.end(); ++it)
            if (it->outcome != Outcome::Done)
                die(QStringLiteral("controller %1: no reply to %2").arg(it.key()).arg(it->awaited));
        ended = true;
    });
    const qsizetype exchanges = qsizetype(seq::refresh().lines().size());

    QList<int> one { 0 }, ten;
    for (int i = 0; i < kControllers; ++i)
        ten << i;
    double cpuOne = 0, cpuTen = 0;
    auto once = [&](const QList<int> &which, double &cpu) {
        firstSent = lastReply = -1;
        sent = replied = 0;
        ended = false;
        const double cpu0 = cpuSeconds();
        links.runEach(which, [](int) { return seq::refresh(); });
        if (!waitFor([&] { return ended; }, 30000))
            die(QStringLiteral("a Refresh did not end"));
        cpu += cpuSeconds() - cpu0;
        if (sent != exchanges * which.size() || replied != sent)
            die(QStringLiteral("Refresh of %1: %2 lines sent, %3 replies (want %4 each)")
                    .arg(which.size())
                    .arg(sent)
                    .arg(replied)
                    .arg(exchanges * which.size()));
        return double(lastReply - firstSent) / 1e6;
    };
    // In turns, so that the machine's other work weighs on both alike.
    std::vector<double> oneMs, tenMs;
    for (int r = 0; r < kRuns; ++r) {
        oneMs.push_back(once(one, cpuOne));
        tenMs.push_back(once(ten, cpuTen));
    }
    stop(sim);
    const double a = median(oneMs), b = median(tenMs), ratio = b / a;
    std::printf("engine refresh, %lld exchanges, replies %d ms late (zarn-sim in its own process), median of %d: "
                "1 controller %.2f ms, %d side by side %.2f ms\n",
        qlonglong(exchanges), delayMs, kRuns, a, kControllers, b);
    std::printf(
        "engine refresh ratio %d side by side / 1: %.2f (goal <= 1.3)%s\n", kControllers, ratio, verdict(ratio <= 1.3));
    std::printf("engine refresh CPU per run: 1 controller %.2f ms, %d controllers %.2f ms\n", cpuOne * 1e3 / kRuns,
        kControllers, cpuTen * 1e3 / kRuns);
    return 0;
}

// The process's resident memory now, in KiB.
long rssKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> v = f.readAll().split(' ');
    return v.size() > 1 ? v[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

long peakRssKiB()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

int flood(const QString &devicePath)
{
    constexpr int kSeconds = 4;
    QProcess device;
    children.push_back(&device);
    device.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    device.start(devicePath, { QStringLiteral("127.0.0.2"), QString::number(kSeconds + 2), QStringLiteral("--lines") });
    if (!device.waitForStarted() || !device.waitForReadyRead(5000))
        die(QStringLiteral("cannot start ") + devicePath);
    const QByteArray said = device.readLine().trimmed();
    if (!said.startsWith("port "))
        die(QStringLiteral("tv-flood-device said: ") + QString::fromLatin1(said));

    const long rss0 = rssKiB(), peak0 = peakRssKiB();
    DeviceLink link(0, quint16(said.mid(5).toUInt()));
    TrafficLog &log = link.traffic();
    qsizetype worst = 0;
    qint64 samples = 0, over = 0;
    auto sample = [&] {
        ++samples;
        worst = std::max(worst, log.bytes());
        if (log.bytes() > log.capBytes())
            ++over;
    };
    // After every line the record takes, and on a clock besides.
    QObject::connect(&log, &TrafficLog::added, sample);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, sample);
    tick.start(10);
    qint64 received = 0;
    QObject::connect(&link, &DeviceLink::replyReceived, [&](const QByteArray &t) { received += t.size(); });
    QObject::connect(&link, &DeviceLink::noiseReceived, [&](const QByteArray &t) { received += t.size(); });

    link.connectTo(QStringLiteral("127.0.0.2"));
    if (!waitFor([&] { return link.isConnected(); }, 5000))
        die(QStringLiteral("cannot connect to tv-flood-device"));
    QElapsedTimer clock;
    clock.start();
    long rssWorst = rss0;
    waitFor(
        [&] {
            rssWorst = std::max(rssWorst, rssKiB());
            return clock.elapsed() >= kSeconds * 1000;
        },
        kSeconds * 1000 + 1000);
    const double secs = double(clock.elapsed()) / 1e3;
    tick.stop();
    link.abort();
    stop(device);

    const qsizetype cap = log.capBytes();
    std::printf("flood of unasked lines, %.1f s, %.1f MB in %lld lines read: TrafficLog bytes() %lld (cap %lld), "
                "dropped() %lld, %lld entries kept\n",
        secs, double(received) / 1e6, qlonglong(log.dropped() + qint64(log.entries().size())), qlonglong(log.bytes()),
        qlonglong(cap), qlonglong(log.dropped()), qlonglong(log.entries().size()));
    std::printf("flood traffic record: largest bytes() %lld over %lld samples, %lld above the cap (goal bytes() <= "
                "1 MiB at every sample)%s\n",
        qlonglong(worst), qlonglong(samples), qlonglong(over), verdict(over == 0 && worst <= (1 << 20)));
    std::printf("flood memory: resident %ld KiB before, at most %ld KiB during (+%ld KiB); peak RSS grew %ld KiB\n",
        rss0, rssWorst, rssWorst - rss0, peakRssKiB() - peak0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if ((a.size() == 3 || a.size() == 4) && a[1] == QLatin1String("refresh")) {
        if (a.size() == 4)
            delayMs = a[3].toInt();
        return refresh(a[2]);
    }
    if (a.size() == 3 && a[1] == QLatin1String("flood"))
        return flood(a[2]);
    std::fprintf(stderr, "usage: engine-bench refresh ZARN_SIM | engine-bench flood FLOOD_DEVICE\n");
    return 2;
}
