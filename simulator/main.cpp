// zarn-sim: 1 to 300 simulated ZARN-07QM controllers in one headless process.
// Inside scripts/netns it uses the real ports; on the host only loopback.
#include "sim_config.h"
#include "zarn_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

void onSignal(int sig)
{
    const char c = char(sig);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

int usage(const QString &why)
{
    std::fprintf(stderr, "zarn-sim: %s\n", qPrintable(why));
    return 2;
}

bool readSimFile(const QString &path, sim::SimFile &file, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    if (!sim::parseSimFile(f.readAll(), file, error)) {
        *error = path + QStringLiteral(": ") + *error;
        return false;
    }
    return true;
}

} // namespace

// True inside a user namespace: the initial one maps every id to itself
// ("0 0 4294967295").
static bool inUserNamespace()
{
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = map.readAll().simplified().split(' ');
    return !(fields.size() == 3 && fields[0] == "0" && fields[1] == "0" && fields[2] == "4294967295");
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zarn-sim"));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Simulated ZARN-07QM video-wall controllers (discovery on UDP, control on TCP).\n"
                       "Inside scripts/netns the defaults are the real ones: UDP 31001 on any address and\n"
                       "group 225.12.13.14, replies to the group on 31002, TCP 23 on each controller's\n"
                       "address from $TESSELLAN_NETNS_FIRST. Outside it, only --loopback is allowed.\n"
                       "SIGHUP re-reads the faults of --config; SIGINT/SIGTERM end the program."));
    p.addHelpOption();
    const QCommandLineOption devices(
        QStringLiteral("devices"), QStringLiteral("Number of controllers, 1 to 300."), QStringLiteral("n"));
    const QCommandLineOption first(
        QStringLiteral("first"), QStringLiteral("Address of the first controller."), QStringLiteral("ip"));
    const QCommandLineOption config(QStringLiteral("config"),
        QStringLiteral("JSON controllers file (count, first, per-controller overrides)."), QStringLiteral("file"));
    const QCommandLineOption loopback(QStringLiteral("loopback"),
        QStringLiteral("Host mode: discovery on 127.0.0.1 (system-chosen port), replies "
                       "to 127.0.0.1:<port>, controllers from 127.0.0.2 on one "
                       "system-chosen control port."),
        QStringLiteral("port"));
    const QCommandLineOption bind(
        QStringLiteral("discovery-bind"), QStringLiteral("Discovery address."), QStringLiteral("ip"));
    const QCommandLineOption dport(
        QStringLiteral("discovery-port"), QStringLiteral("Discovery port (0: any)."), QStringLiteral("port"));
    const QCommandLineOption noGroup(QStringLiteral("no-group"), QStringLiteral("Do not join 225.12.13.14."));
    const QCommandLineOption replyAddress(
        QStringLiteral("reply-address"), QStringLiteral("Where replies go."), QStringLiteral("ip"));
    const QCommandLineOption replyPort(
        QStringLiteral("reply-port"), QStringLiteral("Port replies go to."), QStringLiteral("port"));
    const QCommandLineOption unicast(
        QStringLiteral("unicast"), QStringLiteral("Reply to the address a search came from."));
    const QCommandLineOption cport(QStringLiteral("control-port"),
        QStringLiteral("TCP control port of every controller (0: one free port)."), QStringLiteral("port"));
    const QCommandLineOption rebootMs(QStringLiteral("reboot-ms"),
        QStringLiteral("How long a rebooted controller stays away."), QStringLiteral("ms"));
    const QCommandLineOption copyWindow(QStringLiteral("search-copy-window-ms"),
        QStringLiteral("Searches from one address this close together are the two "
                       "copies of one search (default 250; 0: answer every one)."),
        QStringLiteral("ms"));
    const QCommandLineOption record(QStringLiteral("record"),
        QStringLiteral("Write every received byte as JSON lines to this file."), QStringLiteral("file"));
    const QCommandLineOption keepRecord(QStringLiteral("keep-record"),
        QStringLiteral("Also keep the latest received bytes in memory (8 MiB at most); off, "
                       "only --record keeps them."));
    p.addOptions({ devices, first, config, loopback, bind, dport, noGroup, replyAddress, replyPort, unicast, cport,
        rebootMs, copyWindow, record, keepRecord });
    p.process(app);

    // scripts/netns says so in the environment; the namespace's own uid map
    // confirms it, so that a variable copied onto the host reaches no LAN.
    const bool inNetns = qEnvironmentVariable("TESSELLAN_NETNS") == QLatin1String("1") && inUserNamespace();
    sim::Options o;
    QHostAddress defaultFirst;
    int count = 1;
    bool ok = true;
    auto port = [&](const QCommandLineOption &opt, quint16 &out) {
        const uint v = p.value(opt).toUInt(&ok);
        ok = ok && v <= 65535;
        out = quint16(v);
        return ok;
    };
    auto address = [&](const QCommandLineOption &opt, QHostAddress &out) {
        ok = out.setAddress(p.value(opt)) && out.protocol() == QAbstractSocket::IPv4Protocol;
        return ok;
    };

    if (p.isSet(loopback)) {
        quint16 rp = 0;
        if (!port(loopback, rp) || rp == 0)
            return usage(QStringLiteral("--loopback wants the receiver's port"));
        o = sim::loopbackOptions(rp);
        defaultFirst = QHostAddress(QStringLiteral("127.0.0.2"));
    } else if (inNetns) {
        defaultFirst = QHostAddress(qEnvironmentVariable("TESSELLAN_NETNS_FIRST", QStringLiteral("10.77.0.10")));
        count = qEnvironmentVariableIntValue("TESSELLAN_NETNS_DEVICES", &ok);
        if (!ok || count < 1)
            count = 1;
        ok = true;
    } else {
        return usage(QStringLiteral("not inside scripts/netns: run it there, or use --loopback PORT on the host"));
    }

    sim::SimFile file;
    file.count = count;
    QString error;
    if (p.isSet(config) && !readSimFile(p.value(config), file, &error))
        return usage(error);
    if (p.isSet(devices)) {
        file.count = p.value(devices).toInt(&ok);
        if (!ok || file.count < 1 || file.count > 300)
            return usage(QStringLiteral("--devices wants 1 to 300"));
    }
    if (p.isSet(first) && !address(first, file.first))
        return usage(QStringLiteral("--first wants an IPv4 address"));
    if (p.isSet(bind) && !address(bind, o.discoveryBind))
        return usage(QStringLiteral("--discovery-bind wants an IPv4 address"));
    if (p.isSet(dport) && !port(dport, o.discoveryPort))
        return usage(QStringLiteral("--discovery-port wants a port"));
    if (p.isSet(noGroup))
        o.joinGroup = false;
    if (p.isSet(replyAddress) && !address(replyAddress, o.replyAddress))
        return usage(QStringLiteral("--reply-address wants an IPv4 address"));
    if (p.isSet(replyPort) && !port(replyPort, o.replyPort))
        return usage(QStringLiteral("--reply-port wants a port"));
    if (p.isSet(unicast))
        o.replyToRequester = true;
    if (p.isSet(cport) && !port(cport, o.controlPort))
        return usage(QStringLiteral("--control-port wants a port"));
    if (p.isSet(rebootMs)) {
        o.rebootMs = p.value(rebootMs).toInt(&ok);
        if (!ok || o.rebootMs < 0)
            return usage(QStringLiteral("--reboot-ms wants a number of milliseconds"));
    }
    if (p.isSet(copyWindow)) {
        o.searchCopyWindowMs = p.value(copyWindow).toInt(&ok);
        if (!ok || o.searchCopyWindowMs < 0)
            return usage(QStringLiteral("--search-copy-window-ms wants a number of milliseconds"));
    }
    if (p.isSet(record))
        o.recordFile = p.value(record);
    // Nothing in this process reads the in-memory record: a long run would only grow.
    o.keepRecord = p.isSet(keepRecord);

    QList<sim::ControllerSpec> specs;
    if (!sim::buildControllers(file, defaultFirst, specs, &error))
        return usage(error);
    // On the host nothing may leave loopback.
    if (!inNetns) {
        if (!o.discoveryBind.isLoopback() || (!o.replyToRequester && !o.replyAddress.isLoopback()))
            return usage(QStringLiteral("outside scripts/netns discovery stays on loopback"));
        for (const sim::ControllerSpec &s : std::as_const(specs)) {
            if (!s.config.ip.isLoopback())
                return usage(QStringLiteral("outside scripts/netns controllers live on loopback, not %1")
                                 .arg(s.config.ip.toString()));
        }
    }

    sim::Simulator simulator(o);
    if (!simulator.start(&error))
        return usage(error);
    for (const sim::ControllerSpec &s : std::as_const(specs)) {
        sim::Controller *c = simulator.addController(s.config, &error);
        if (!c)
            return usage(error);
        c->setFaults(s.faults);
    }

    if (::pipe(signalPipe) != 0)
        return usage(QStringLiteral("pipe failed"));
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        if (::read(signalPipe[0], &c, 1) != 1)
            return;
        if (c != SIGHUP) {
            app.quit();
            return;
        }
        sim::SimFile again;
        QList<sim::ControllerSpec> now;
        QString why;
        if (!p.isSet(config) || !readSimFile(p.value(config), again, &why)
            || !sim::buildControllers(again, defaultFirst, now, &why)) {
            std::fprintf(stderr, "zarn-sim: faults not reloaded: %s\n", qPrintable(why));
            return;
        }
        for (int i = 0; i < simulator.count() && i < now.size(); ++i)
            simulator.controller(i)->setFaults(now[i].faults);
        std::fprintf(stderr, "zarn-sim: faults reloaded\n");
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);

    std::printf("zarn-sim: ready count=%d first=%s discovery=%s:%u control=%u\n", simulator.count(),
        qPrintable(simulator.controller(0)->config().ip.toString()), qPrintable(o.discoveryBind.toString()),
        simulator.discoveryPort(), simulator.controlPort());
    std::fflush(stdout);
    return app.exec();
}
