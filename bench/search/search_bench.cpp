// tessellan's search where a command names its controllers: `diff FILE` of
// ten zarn-sim controllers hosted here on loopback against `diff --no-search
// FILE` in the same run, the reads alone being the floor. Replies 2 ms late
// (the control replies by the simulator's reply delay, the discovery replies
// by a relay here, the simulator having no delay of its own for them), and
// with the simulator answering at once.
//   search-bench TESSELLAN
// Every figure is printed with its goal, and MISSED beside it when it misses.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "zarn_sim.h"

#include "bench_figures.h"

using bench::median;
using bench::verdict;

namespace {

constexpr int kRuns = 9;
constexpr int kControllers = 10;
constexpr double kAddedMs = 30, kAddedShare = 0.30, kWholeMs = 350;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "search-bench: %s\n", qPrintable(why));
    std::exit(1);
}

quint16 freePort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        die(QStringLiteral("no free UDP port on loopback"));
    return probe.localPort();
}

// Hands every datagram the simulator sends on to tessellan's reply port,
// delayMs later.
class Relay : public QObject {
public:
    Relay(quint16 to, int delayMs)
        : m_to(to)
        , m_delayMs(delayMs)
    {
        if (!m_in.bind(QHostAddress::LocalHost, 0))
            die(QStringLiteral("relay: ") + m_in.errorString());
        connect(&m_in, &QUdpSocket::readyRead, this, [this] {
            while (m_in.hasPendingDatagrams()) {
                const QByteArray bytes = m_in.receiveDatagram().data();
                QTimer::singleShot(m_delayMs, Qt::PreciseTimer, this,
                    [this, bytes] { m_out.writeDatagram(bytes, QHostAddress::LocalHost, m_to); });
            }
        });
    }
    quint16 port() const { return m_in.localPort(); }

private:
    QUdpSocket m_in, m_out;
    quint16 m_to;
    int m_delayMs;
};

struct Run {
    double ms = 0;
    QString output;
};

// One run of the program; the controllers answer from this process's loop
// meanwhile.
Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    loop.exec();
    Run r { double(clock.nsecsElapsed()) / 1e6, QString::fromLocal8Bit(p.readAllStandardOutput()) };
    if (p.state() != QProcess::NotRunning || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("tessellan %1 failed (exit %2): %3").arg(args.join(' ')).arg(p.exitCode()).arg(r.output));
    return r;
}

// One row: a fresh simulator of ten controllers, the wall file backed up
// from them (so that diff finds nothing and exits 0), then the two diffs
// in turn, kRuns each.
void row(const QString &program, const QTemporaryDir &dir, int delayMs)
{
    const quint16 replyPort = freePort();
    std::unique_ptr<Relay> relay;
    if (delayMs > 0)
        relay = std::make_unique<Relay>(replyPort, delayMs);
    sim::Options o = sim::loopbackOptions(relay ? relay->port() : replyPort);
    o.keepRecord = false;
    sim::Simulator s(o);
    QString why;
    if (!s.start(&why) || !s.addControllers(kControllers, QHostAddress(QStringLiteral("127.0.0.2")), &why))
        die(why);
    sim::Faults late;
    late.replyDelayMs = delayMs;
    for (int i = 0; i < s.count(); ++i)
        s.controller(i)->setFaults(late);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TESSELLAN_SEARCH_MS")); // the search's own full second
    env.insert(
        QStringLiteral("TESSELLAN_SEARCH_LOOPBACK"), QStringLiteral("%1:%2").arg(s.discoveryPort()).arg(replyPort));
    env.insert(QStringLiteral("TESSELLAN_CONTROL_PORT"), QString::number(s.controlPort()));
    const QString file = dir.filePath(QStringLiteral("wall-%1.json").arg(delayMs));
    run(program, { "backup", "-o", file }, env); // every controller the search finds

    std::vector<double> searched, floor;
    int early = 0;
    const QString earlyText = QStringLiteral("search ended early: all %1 named controllers answered").arg(kControllers);
    for (int i = 0; i < kRuns; ++i) {
        const Run r = run(program, { "diff", file, "--verbose" }, env);
        searched.push_back(r.ms);
        early += r.output.contains(earlyText) ? 1 : 0;
        floor.push_back(run(program, { "diff", file, "--no-search" }, env).ms);
    }
    const double d = median(searched), f = median(floor), added = d - f;
    const double allowed = std::max(kAddedMs, kAddedShare * f);
    const QString when = delayMs > 0 ? QStringLiteral("replies %1 ms late").arg(delayMs)
                                     : QStringLiteral("the simulator answering at once");
    std::printf("diff FILE of %d controllers against diff --no-search FILE (%s, median of %d): %.0f ms against "
                "%.0f ms, the search adds %.0f ms (goal <= %.0f ms)%s\n",
        kControllers, qPrintable(when), kRuns, d, f, added, allowed, verdict(added <= allowed));
    std::printf("  whole run of diff FILE (%s): %.0f ms (goal <= %.0f ms)%s; ended early in %d of %d runs%s\n",
        qPrintable(when), d, kWholeMs, verdict(d <= kWholeMs), early, kRuns, verdict(early == kRuns));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        die(QStringLiteral("usage: search-bench TESSELLAN"));
    const QString program = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir dir;
    if (!dir.isValid())
        die(QStringLiteral("no temporary folder"));
    row(program, dir, 2);
    row(program, dir, 0);
    return 0;
}
