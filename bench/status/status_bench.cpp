// The wall status timed: ten controllers read side by side against one,
// zarn-sim in another process answering 10 ms late.
//   status-bench ZARN_SIM TESSELLAN
// Through the engine (WallStatus on a link set, connected; median of 20)
// and through the program (`tessellan status --no-search`, connect and
// process start included; median of 10). Each figure is printed with its
// goal, and MISSED beside it when it misses.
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

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "link_set.h"
#include "wall_status.h"

#include "bench_figures.h"

using bench::median;
using bench::verdict;

using namespace tv;

namespace {

constexpr int kDelayMs = 10;
constexpr int kControllers = 10;
constexpr int kEngineRuns = 20;
constexpr int kProgramRuns = 10;
constexpr double kGoal = 1.3;

std::vector<QProcess *> children;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "status-bench: %s\n", qPrintable(why));
    for (QProcess *p : children)
        p->kill();
    for (QProcess *p : children)
        p->waitForFinished(3000);
    std::exit(1);
}

// A status refresh of every controller `links` lists, in ms.
double refreshOnce(WallStatus &status)
{
    QEventLoop loop;
    bool ok = false;
    const auto c = QObject::connect(&status, &WallStatus::refreshed, &loop, [&](const QList<int> &missed) {
        ok = missed.isEmpty();
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    if (!status.refresh())
        die(QStringLiteral("a refresh would not start"));
    loop.exec();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    QObject::disconnect(c);
    if (!ok)
        die(QStringLiteral("a controller did not answer"));
    return ms;
}

double programOnce(const QString &tessellan, const QStringList &addresses, quint16 port)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSELLAN_CONTROL_PORT"), QString::number(port));
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(tessellan, QStringList { QStringLiteral("status"), QStringLiteral("--no-search") } + addresses);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (p.state() != QProcess::NotRunning || p.exitCode() != 0)
        die(QStringLiteral("tessellan status failed: ") + QString::fromLocal8Bit(p.readAllStandardError()));
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        die(QStringLiteral("usage: status-bench ZARN_SIM TESSELLAN"));

    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("sim.json"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            die(QStringLiteral("cannot write ") + config);
        f.write(QStringLiteral("{\"count\": %1, \"all\": {\"faults\": {\"replyDelayMs\": %2}}}")
                    .arg(kControllers)
                    .arg(kDelayMs)
                    .toLatin1());
    }
    QUdpSocket replies;
    replies.bind(QHostAddress::LocalHost, 0);
    QProcess sim;
    children.push_back(&sim);
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(args[1],
        { QStringLiteral("--loopback"), QString::number(replies.localPort()), QStringLiteral("--config"), config });
    if (!sim.waitForStarted())
        die(QStringLiteral("cannot start ") + args[1]);
    QByteArray out;
    while (!out.contains('\n') && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    const auto m = QRegularExpression(QStringLiteral("ready count=\\d+ first=(\\S+) .* control=(\\d+)"))
                       .match(QString::fromLatin1(out));
    if (!m.hasMatch())
        die(QStringLiteral("zarn-sim did not get ready: ") + QString::fromLatin1(out));
    const quint32 first = QHostAddress(m.captured(1)).toIPv4Address();
    const quint16 port = quint16(m.captured(2).toUInt());
    QStringList addresses;
    for (int i = 0; i < kControllers; ++i)
        addresses << QHostAddress(first + quint32(i)).toString();

    LinkSet one(port), ten(port);
    one.setControllers({ { {}, addresses[0] } });
    QList<LinkSet::Controller> list;
    for (const QString &a : addresses)
        list.append({ {}, a });
    ten.setControllers(list);
    WallStatus statusOne(one, 3000), statusTen(ten, 3000);
    // The first connects; the figures are of connected controllers.
    const double connectOne = refreshOnce(statusOne), connectTen = refreshOnce(statusTen);
    std::vector<double> oneMs, tenMs;
    for (int r = 0; r < kEngineRuns; ++r) {
        oneMs.push_back(refreshOnce(statusOne));
        tenMs.push_back(refreshOnce(statusTen));
    }
    const double a = median(oneMs), b = median(tenMs);
    std::printf("status (engine), 4 reads, replies %d ms late, median of %d: 1 controller %.2f ms, %d side by side "
                "%.2f ms (first, with the connect: %.2f / %.2f ms)\n",
        kDelayMs, kEngineRuns, a, kControllers, b, connectOne, connectTen);
    std::printf("  ten against one: %.2fx (goal <= %.1fx)%s\n", b / a, kGoal, verdict(b / a <= kGoal));

    std::vector<double> pOne, pTen;
    for (int r = 0; r < kProgramRuns; ++r) {
        pOne.push_back(programOnce(args[2], { addresses[0] }, port));
        pTen.push_back(programOnce(args[2], addresses, port));
    }
    const double c = median(pOne), d = median(pTen);
    std::printf("tessellan status --no-search, replies %d ms late, median of %d: 1 controller %.1f ms, %d %.1f ms\n",
        kDelayMs, kProgramRuns, c, kControllers, d);
    std::printf("  ten against one: %.2fx (goal <= %.1fx)%s\n", d / c, kGoal, verdict(d / c <= kGoal));

    sim.terminate();
    if (!sim.waitForFinished(3000))
        sim.kill();
    sim.waitForFinished(3000);
    return 0;
}
