// tessellan against zarn-sim controllers hosted here on loopback, every
// reply 10 ms late: backup and restore of ten controllers next to one, and
// a backup of 255 next to ten, with the program's peak memory.
//   tessellan-bench TESSELLAN
// Every figure is printed with its goal, and MISSED beside it when it misses.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "zarn_sim.h"

#include "bench_figures.h"

using bench::median;
using bench::verdict;

namespace {

constexpr int kRuns = 5;
constexpr int kDelayMs = 10;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "tessellan-bench: %s\n", qPrintable(why));
    std::exit(1);
}

// A wall file naming the first `count` controllers, nothing read yet.
void writeList(const QString &file, const sim::Simulator &s, int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i) {
        const auto mac = s.controller(i)->config().mac;
        QString text;
        for (std::size_t k = 0; k < mac.size(); ++k)
            text += QStringLiteral("%1%2").arg(k ? ":" : "").arg(mac[k], 2, 16, QLatin1Char('0')).toUpper();
        list.append(QJsonObject { { "mac", text }, { "address", s.controller(i)->config().ip.toString() } });
    }
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        die(QStringLiteral("cannot write ") + file);
    f.write(QJsonDocument(QJsonObject { { "format", "tessellan-wall" }, { "version", 1 }, { "controllers", list } })
                .toJson());
}

// One run of the program, its time in ms; the controllers answer from this
// process's loop meanwhile.
double run(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels); // shown only when it fails
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    loop.exec();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (p.state() != QProcess::NotRunning || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("tessellan %1 failed (exit %2): %3")
                .arg(args.join(' '))
                .arg(p.exitCode())
                .arg(QString::fromLocal8Bit(p.readAllStandardOutput())));
    return ms;
}

double medianOf(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    std::vector<double> t;
    for (int i = 0; i < kRuns; ++i)
        t.push_back(run(program, args, env));
    return median(t);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        die(QStringLiteral("usage: tessellan-bench TESSELLAN"));
    const QString program = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir dir;

    sim::Options o = sim::loopbackOptions(0);
    o.keepRecord = false;
    sim::Simulator s(o);
    QString why;
    if (!s.start(&why) || !s.addControllers(255, QHostAddress(QStringLiteral("127.0.0.2")), &why))
        die(why);
    sim::Faults late;
    late.replyDelayMs = kDelayMs;
    for (int i = 0; i < s.count(); ++i)
        s.controller(i)->setFaults(late);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSELLAN_CONTROL_PORT"), QString::number(s.controlPort()));
    auto file = [&](int n) { return dir.filePath(QStringLiteral("wall-%1.json").arg(n)); };
    for (int n : { 1, 10, 255 })
        writeList(file(n), s, n);
    auto backup = [&](int n) { return medianOf(program, { "backup", "-o", file(n), "--no-search" }, env); };
    auto restore = [&](int n) { return medianOf(program, { "restore", file(n), "--no-search" }, env); };

    const double b1 = backup(1), b10 = backup(10);
    std::printf("backup, 10 controllers against 1 (replies %d ms late, median of %d): %.0f ms / %.0f ms = %.2f "
                "(goal <= 1.5)%s\n",
        kDelayMs, kRuns, b10, b1, b10 / b1, verdict(b10 / b1 <= 1.5));
    const double r1 = restore(1), r10 = restore(10);
    std::printf("restore, 10 controllers against 1 (replies %d ms late, median of %d): %.0f ms / %.0f ms = %.2f "
                "(goal <= 1.5)%s\n",
        kDelayMs, kRuns, r10, r1, r10 / r1, verdict(r10 / r1 <= 1.5));
    const double b255 = backup(255);
    std::printf("backup, 255 controllers against 10 (median of %d): %.0f ms / %.0f ms = %.2f (goal <= 1.5)%s\n", kRuns,
        b255, b10, b255 / b10, verdict(b255 / b10 <= 1.5));
    rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    const double mb = double(u.ru_maxrss) / 1024;
    std::printf(
        "peak memory of tessellan (largest run, 255 controllers): %.1f MB (goal < 100 MB)%s\n", mb, verdict(mb < 100));
    return 0;
}
