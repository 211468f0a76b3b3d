#include "cli.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

#include "file_write.h"
#include "link_set.h"
#include "restore_outcome.h"
#include "wall_file.h"
#include "wall_status.h"
#include "zarn_engine.h"
#include "zarn_text.h"

using namespace tv;

namespace cli {

namespace {

// A controller that takes longer than this to accept the connection counts
// as not there; the others go on meanwhile.
constexpr int kConnectTimeoutMs = 3000;
constexpr int kSearchMs = 1000;

int envInt(const char *name, int fallback, int lo, int hi)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v >= lo && v <= hi ? v : fallback;
}

quint16 controlPort()
{
    return quint16(envInt("TESSELLAN_CONTROL_PORT", control::kPort, 1, 65535));
}

int replyTimeoutMs()
{
    return envInt("TESSELLAN_REPLY_TIMEOUT_MS", DeviceLink::kDefaultReplyTimeoutMs, 10, 600000);
}

void print(FILE *to, const QString &text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), to);
}

void out(const QString &line)
{
    print(stdout, line + QLatin1Char('\n'));
}

// Text from the network or a file, shown as plain text on one line.
QString visible(const QString &text)
{
    return zarn::visibleText(text.toStdString());
}

// stderr: a line per event, and on a terminal one live line under them.
class Progress {
public:
    Progress()
        : m_tty(::isatty(STDERR_FILENO) == 1)
    {
    }
    void line(const QString &text)
    {
        clearLive();
        print(stderr, QStringLiteral("tessellan: ") + text + QLatin1Char('\n'));
        drawLive();
    }
    void live(const QString &text)
    {
        m_live = text;
        clearLive();
        drawLive();
    }
    void endLive()
    {
        clearLive();
        m_live.clear();
    }

private:
    void clearLive()
    {
        if (m_tty && !m_live.isEmpty())
            print(stderr, QStringLiteral("\r\033[K"));
    }
    void drawLive()
    {
        if (m_tty && !m_live.isEmpty()) {
            print(stderr, m_live);
            std::fflush(stderr);
        }
    }
    bool m_tty;
    QString m_live;
};

Progress &progress()
{
    static Progress p;
    return p;
}

void error(const QString &text)
{
    progress().line(text);
}

// SIGINT and SIGTERM. While an event loop runs (the search, the controllers'
// work) a signal becomes an event of it, so that the work unwinds and says
// what was left; anywhere else (a file that blocks in open() or read(), a
// full pipe on stdout) the program ends at once, as nothing is in flight.
int g_signalPipe[2] = { -1, -1 };
volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_deferSignals = 0;

void onSignal(int sig)
{
    const bool first = g_signal == 0;
    if (first)
        g_signal = sig;
    if (!first || g_deferSignals == 0) {
        static const char text[] = "tessellan: interrupted\n";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(128 + (first ? sig : int(g_signal)));
    }
    const char c = char(sig);
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Signals wait for the loop while one of these lives.
struct DeferSignals {
    DeferSignals() { g_deferSignals = g_deferSignals + 1; }
    ~DeferSignals() { g_deferSignals = g_deferSignals - 1; }
    DeferSignals(const DeferSignals &) = delete;
    DeferSignals &operator=(const DeferSignals &) = delete;
};

class Interrupts : public QObject {
    Q_OBJECT
public:
    Interrupts()
    {
        if (::pipe(g_signalPipe) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            char c = 0;
            if (::read(g_signalPipe[0], &c, 1) == 1 && !m_told) {
                m_told = true;
                emit interrupted();
            }
        });
        struct sigaction sa { };
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }
    int caught() const { return g_signal; }
    int exitCode() const { return 128 + g_signal; }

signals:
    void interrupted();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_told = false;
};

Interrupts *g_interrupts = nullptr;

// An ADDRESS argument: a dotted IPv4 address or a MAC text, either case.
struct Named {
    bool isMac = false;
    QString text; // MAC in upper case, address plain dotted
    QString given;
};

std::optional<Named> parseNamed(const QString &given)
{
    static const QRegularExpression mac(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
    if (mac.match(given).hasMatch())
        return Named { true, given.toUpper(), given };
    const QString plain = plainAddress(given);
    if (plain.isEmpty())
        return std::nullopt;
    const QHostAddress a(plain);
    // No controller sits at these: the link would not even try.
    if (a == QHostAddress(QHostAddress::AnyIPv4) || a.isBroadcast() || a.isMulticast())
        return std::nullopt;
    return Named { false, plain, given };
}

// Parses every ADDRESS; false (and the message) on the first malformed one.
bool parseAll(const QStringList &args, QList<Named> *out, const QString &what = QStringLiteral("ADDRESS"))
{
    for (const QString &a : args) {
        const auto n = parseNamed(a);
        if (!n) {
            error(QStringLiteral("%1 \"%2\" is neither a dotted IPv4 address of a controller nor a MAC "
                                 "such as 00:1C:5A:00:00:01")
                      .arg(what, visible(a)));
            return false;
        }
        *out << *n;
    }
    return true;
}

// The search: one discovery run on every adapter (or the one chosen).
struct Found {
    QString mac, ip;
    discovery::DeviceRecord record;
};

struct SearchResult {
    bool ran = false;
    QList<Found> found;
    QString ipOf(const QString &mac) const
    {
        for (const Found &f : found)
            if (f.mac == mac)
                return f.ip;
        return {};
    }
    QString macOf(const QString &ip) const
    {
        for (const Found &f : found)
            if (f.ip == ip)
                return f.mac;
        return {};
    }
};

bool searchConfig(const QString &adapter, zarn::EngineConfig *config)
{
    config->onlyAdapter = adapter;
    // For tests: requests to 127.0.0.1:REQUEST, replies on 127.0.0.1:REPLY,
    // nothing joined, no real adapter used.
    const QString loopback = qEnvironmentVariable("TESSELLAN_SEARCH_LOOPBACK");
    if (loopback.isEmpty())
        return true;
    const QStringList ports = loopback.split(QLatin1Char(':'));
    bool ok1 = false, ok2 = false;
    const uint request = ports.value(0).toUInt(&ok1), reply = ports.value(1).toUInt(&ok2);
    if (ports.size() != 2 || !ok1 || !ok2 || request == 0 || request > 65535 || reply > 65535) {
        error(QStringLiteral("TESSELLAN_SEARCH_LOOPBACK wants REQUEST_PORT:REPLY_PORT"));
        return false;
    }
    config->replyBind = QHostAddress::LocalHost;
    config->replyPort = quint16(reply);
    config->replyGroup = QHostAddress();
    config->broadcastTarget = config->multicastTarget = QHostAddress::LocalHost;
    config->broadcastPort = config->multicastPort = quint16(request);
    config->adapters = [] {
        zarn::Adapter a;
        a.name = QStringLiteral("lo");
        a.address = QHostAddress::LocalHost;
        a.addresses = { a.address };
        a.up = a.running = a.canBroadcast = true;
        return QList<zarn::Adapter> { a };
    };
    return true;
}

// Adapters the search skipped are told with --verbose, or when nobody
// answered (where they may be why).
bool g_verbose = false;

// False when no search could go out; `why` says so.
bool search(const QString &adapter, SearchResult *result, QString *why)
{
    zarn::EngineConfig config;
    if (!searchConfig(adapter, &config)) {
        *why = QStringLiteral("no search");
        return false;
    }
    zarn::DiscoveryEngine engine(config);
    if (!engine.open() || !engine.search()) {
        *why
            = QStringLiteral("search failed: ") + engine.errorString().replace(QLatin1Char('\n'), QStringLiteral(": "));
        return false;
    }
    progress().live(QStringLiteral("searching..."));
    {
        DeferSignals defer;
        QEventLoop loop;
        QTimer::singleShot(envInt("TESSELLAN_SEARCH_MS", kSearchMs, 1, 60000), &loop, &QEventLoop::quit);
        QObject::connect(g_interrupts, &Interrupts::interrupted, &loop, &QEventLoop::quit);
        if (!g_interrupts->caught())
            loop.exec();
    }
    progress().endLive();
    result->ran = true;
    for (const discovery::DeviceRecord &r : engine.devices()) {
        const QString mac = QString::fromStdString(r.macText).toUpper();
        const QString ip = plainAddress(QString::fromStdString(r.ipAddress));
        if (mac.isEmpty() || ip.isEmpty())
            continue;
        result->found << Found { mac, ip, r };
    }
    if (g_verbose || result->found.isEmpty())
        for (const zarn::SkippedAdapter &s : engine.skippedAdapters())
            error(QStringLiteral("adapter %1 not searched: %2").arg(visible(s.name), visible(s.reason)));
    if (engine.droppedReplies() > 0)
        error(QStringLiteral("%1 more controllers answered than the %2 one search lists")
                  .arg(engine.droppedReplies())
                  .arg(zarn::DiscoveryEngine::kTableSize));
    return true;
}

// Searches unless told not to; a search that cannot go out is reported and
// the addresses given or in the file serve instead.
SearchResult searchOrSkip(bool skip, const QString &adapter)
{
    SearchResult s;
    if (skip)
        return s;
    QString why;
    if (!search(adapter, &s, &why))
        error(why + QStringLiteral("; going by the addresses given or in the file"));
    return s;
}

// One controller to work on.
struct Target {
    QString mac; // empty: no search named it
    QString address;
    int entry = -1; // its entry in the file, if any

    QString name() const { return mac.isEmpty() ? address : mac + QLatin1Char(' ') + address; }
};

// Two targets at one address would be two links to one controller.
bool distinctAddresses(const QList<Target> &targets)
{
    for (int i = 0; i < targets.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (targets[i].address == targets[j].address) {
                error(QStringLiteral("%1 and %2 would both go to %3: name one of them, or --map it elsewhere")
                          .arg(targets[j].mac.isEmpty() ? targets[j].address : targets[j].mac,
                              targets[i].mac.isEmpty() ? targets[i].address : targets[i].mac, targets[i].address));
                return false;
            }
    return true;
}

// The same controller named twice is worked on once.
QList<Target> unique(const QList<Target> &targets)
{
    QList<Target> out;
    for (const Target &t : targets) {
        bool seen = false;
        for (const Target &o : out)
            seen = seen || (o.address == t.address && o.mac == t.mac && o.entry == t.entry);
        if (!seen)
            out << t;
    }
    return out;
}

// The targets as they will be worked on: each once, every name that was
// not found told; false when two of them would share an address.
bool settleTargets(QList<Target> &targets, const QStringList &notFound)
{
    targets = unique(targets);
    for (const QString &n : notFound)
        error(n);
    return distinctAddresses(targets);
}

QString outcomeText(const JobResult &r)
{
    switch (r.outcome) {
    case Outcome::Done: return QStringLiteral("done");
    case Outcome::NoReply: return QStringLiteral("no reply to %1 within %2 ms").arg(r.awaited).arg(replyTimeoutMs());
    case Outcome::Lost:
        return r.awaited.isEmpty() ? QStringLiteral("connection lost")
                                   : QStringLiteral("connection lost before the reply to %1").arg(r.awaited);
    case Outcome::Cancelled: return QStringLiteral("interrupted");
    }
    return {};
}

// The targets, one link each, each running its plan as soon as it is
// connected: a controller that is slow to connect or to answer holds up
// nobody else. Ends when every one has ended; an interrupt cancels them all
// (no new command goes out) and ends the same way.
class Runner : public QObject {
public:
    struct Result {
        bool ok = false;
        bool reached = false; // connected
        QString why;
        int linesSent = 0;
        JobResult job; // how its job ended, once it ran
    };

    Runner(const QList<Target> &targets, std::function<Plan(int)> planFor, QString verb)
        : m_targets(targets)
        , m_planFor(std::move(planFor))
        , m_verb(std::move(verb))
        , m_links(controlPort())
        , m_results(targets.size())
        , m_phase(targets.size(), Phase::Connecting)
    {
    }

    LinkSet &links() { return m_links; }
    const QList<Result> &results() const { return m_results; }
    // Told as each controller ends, before the next is told.
    std::function<void(int index)> onFinished;

    void run()
    {
        DeferSignals defer;
        QList<LinkSet::Controller> list;
        for (const Target &t : m_targets)
            list.append({ t.mac, t.address });
        m_links.setReplyTimeoutMs(replyTimeoutMs());
        m_links.setControllers(list);
        connect(&m_links, &LinkSet::stateChanged, this, &Runner::stateChanged);
        connect(&m_links, &LinkSet::controllerFinished, this,
            [this](LinkSet::BatchId, int i, const JobResult &r) { jobEnded(i, r); });
        connect(&m_links, &LinkSet::lineSent, this, [this](int i, const QByteArray &) { ++m_results[i].linesSent; });
        connect(g_interrupts, &Interrupts::interrupted, this, &Runner::cancelAll);
        m_left = int(m_targets.size());
        for (int i = 0; i < m_targets.size(); ++i) {
            auto *timer = new QTimer(this);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this, i] {
                if (m_phase[i] == Phase::Connecting)
                    fail(i, QStringLiteral("no connection within %1 ms").arg(kConnectTimeoutMs));
            });
            m_timers << timer;
        }
        for (int i = 0; i < m_targets.size(); ++i) {
            if (g_interrupts->caught())
                break;
            m_timers[i]->start(kConnectTimeoutMs);
            m_links.connectLink(i);
            if (m_phase[i] == Phase::Connecting && m_links.link(i)->state() == QAbstractSocket::UnconnectedState)
                fail(i, QStringLiteral("no controller can be at %1").arg(m_targets[i].address));
        }
        if (g_interrupts->caught())
            cancelAll();
        showLive();
        if (m_left > 0)
            m_loop.exec();
        progress().endLive();
    }

private:
    enum class Phase { Connecting, Running, Ended };

    void stateChanged(int i, QAbstractSocket::SocketState s)
    {
        if (m_phase[i] != Phase::Connecting)
            return;
        if (s == QAbstractSocket::ConnectedState) {
            m_timers[i]->stop();
            m_phase[i] = Phase::Running;
            m_results[i].reached = true;
            m_links.runEach({ i }, [this](int index) { return m_planFor(index); });
        } else if (s == QAbstractSocket::UnconnectedState) {
            fail(i, QStringLiteral("cannot connect: ") + m_links.link(i)->socket()->errorString());
        }
    }

    void jobEnded(int i, const JobResult &r)
    {
        if (m_phase[i] != Phase::Running)
            return;
        Result &res = m_results[i];
        res.ok = r.outcome == Outcome::Done;
        res.why = outcomeText(r);
        res.job = r;
        end(i);
    }

    void fail(int i, const QString &why)
    {
        if (m_phase[i] != Phase::Connecting)
            return;
        m_results[i].why = why;
        end(i);
    }

    void end(int i)
    {
        m_phase[i] = Phase::Ended;
        m_timers[i]->stop();
        // Said goodbye politely, after whatever is still on its way.
        if (DeviceLink *l = m_links.link(i); l && l->isConnected())
            l->socket()->disconnectFromHost();
        else
            m_links.abort(i);
        --m_left;
        if (onFinished)
            onFinished(i);
        showLive();
        if (m_left == 0)
            QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
    }

    void cancelAll()
    {
        for (int i = 0; i < m_targets.size(); ++i) {
            if (m_phase[i] == Phase::Connecting)
                fail(i, QStringLiteral("interrupted before it was connected"));
            else if (m_phase[i] == Phase::Running)
                m_links.link(i)->cancelAll();
        }
    }

    void showLive()
    {
        if (m_left > 0)
            progress().live(QStringLiteral("%1: %2 of %3 controllers done")
                                .arg(m_verb)
                                .arg(m_targets.size() - m_left)
                                .arg(m_targets.size()));
    }

    QList<Target> m_targets;
    std::function<Plan(int)> m_planFor;
    QString m_verb;
    LinkSet m_links;
    QList<Result> m_results;
    QList<Phase> m_phase;
    QList<QTimer *> m_timers;
    int m_left = 0;
    QEventLoop m_loop;
};

// Command-line parsing shared by the subcommands.
struct Parser {
    QCommandLineParser p;
    QString sub, synopsis;
    QCommandLineOption help { { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help.") };
    QCommandLineOption noSearch { QStringLiteral("no-search"),
        QStringLiteral("Do not search: go by the addresses given and those in the file.") };
    QCommandLineOption adapter { QStringLiteral("adapter"),
        QStringLiteral("Search on this one network adapter (a name such as eth1, or one of its addresses)."),
        QStringLiteral("NAME|ADDRESS") };
    QCommandLineOption json { QStringLiteral("json"), QStringLiteral("Print the results as JSON.") };
    QCommandLineOption verbose { QStringLiteral("verbose"),
        QStringLiteral("Also tell the network adapters the search skipped, and why.") };

    Parser(QString subcommand, QString syn, const QString &description)
        : sub(std::move(subcommand))
        , synopsis(std::move(syn))
    {
        p.setApplicationDescription(description);
        p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        p.addOption(help);
    }

    // False: exit with *code (help shown, or a usage error reported).
    bool parse(const QStringList &args, int *code)
    {
        if (!p.parse(QStringList { QStringLiteral("tessellan") } + args)) {
            QString why = p.errorText();
            if (const QStringList unknown = p.unknownOptionNames(); !unknown.isEmpty()) {
                why = QStringLiteral("unknown option '%1'").arg(visible(asGiven(args, unknown.first())));
            } else {
                if (why.endsWith(QLatin1Char('.')))
                    why.chop(1);
                if (!why.isEmpty())
                    why[0] = why[0].toLower();
            }
            *code = usage(why);
            return false;
        }
        g_verbose = p.optionNames().contains(QStringLiteral("verbose"));
        if (p.isSet(help)) {
            QString text = p.helpText();
            const qsizetype end = text.indexOf(QLatin1Char('\n'));
            text.replace(0, end, QStringLiteral("Usage: tessellan %1 %2").arg(sub, synopsis));
            print(stdout, text);
            *code = Done;
            return false;
        }
        return true;
    }

    int usage(const QString &why)
    {
        error(QStringLiteral("%1: %2").arg(sub, why));
        print(
            stderr, QStringLiteral("Usage: tessellan %1 %2\nTry 'tessellan %1 --help' for more.\n").arg(sub, synopsis));
        return Trouble;
    }

    // An unknown option as it was typed ("--jsn", "-x"), without a value.
    static QString asGiven(const QStringList &args, const QString &name)
    {
        for (const QString &a : args) {
            const QString typed = a.section(QLatin1Char('='), 0, 0);
            if (typed == QLatin1String("--") + name || typed == QLatin1Char('-') + name)
                return typed;
        }
        return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    }
};

// The wall file's vocabulary: "address" for where it answers, and the
// network section as the file holds it (mode 0 DHCP, 1 static).
QJsonObject foundJson(const Found &f)
{
    const discovery::DeviceRecord &r = f.record;
    auto s = [](const std::string &t) { return QString::fromLatin1(t.data(), qsizetype(t.size())); };
    auto dotted = [&](const std::string &t) {
        const QString plain = plainAddress(s(t));
        return plain.isEmpty() ? s(t) : plain;
    };
    const QJsonObject network { { QStringLiteral("mode"), r.ipMode == discovery::IpModeDhcp ? 0 : 1 },
        { QStringLiteral("address"), f.ip }, { QStringLiteral("mask"), dotted(r.subnetMask) },
        { QStringLiteral("gateway"), dotted(r.gatewayIp) } };
    return QJsonObject { { QStringLiteral("mac"), f.mac }, { QStringLiteral("address"), f.ip },
        { QStringLiteral("network"), network }, { QStringLiteral("firmware"), s(r.firmwareVersion) },
        { QStringLiteral("hardware"), s(r.hardwareVersion) }, { QStringLiteral("serial"), s(r.serialNumber) },
        { QStringLiteral("product"), s(r.productName) }, { QStringLiteral("description"), s(r.description) } };
}

void printJson(const QJsonArray &a)
{
    print(stdout, QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented)));
}

int interruptedExit(const QString &what)
{
    progress().endLive();
    error(QStringLiteral("interrupted: ") + what);
    return g_interrupts->exitCode();
}

// search

int cmdSearch(const QStringList &args)
{
    Parser ps(QStringLiteral("search"), QStringLiteral("[--adapter NAME|ADDRESS] [--json]"),
        QStringLiteral("Searches the local network for controllers (one search, one second, on every adapter)\n"
                       "and lists their MAC and address."));
    ps.p.addOptions({ ps.adapter, ps.json });
    int code = Done;
    if (!ps.parse(args, &code))
        return code;
    if (!ps.p.positionalArguments().isEmpty())
        return ps.usage(QStringLiteral("search takes no ADDRESS"));
    SearchResult s;
    QString why;
    if (!search(ps.p.value(ps.adapter), &s, &why)) {
        error(why);
        return Trouble;
    }
    if (g_interrupts->caught())
        return interruptedExit(QStringLiteral("the search was cut short"));
    if (ps.p.isSet(ps.json)) {
        QJsonArray a;
        for (const Found &f : s.found)
            a.append(foundJson(f));
        printJson(a);
    } else {
        for (const Found &f : s.found)
            out(QStringLiteral("%1  %2  %3")
                    .arg(f.mac, f.ip.leftJustified(15), zarn::visibleText(f.record.description))
                    .trimmed());
    }
    error(QStringLiteral("%1 controller%2 found").arg(s.found.size()).arg(s.found.size() == 1 ? "" : "s"));
    return Done;
}

// Targets named on the command line, for show and backup (no file, or a
// file only to find a MAC's address or an address's MAC).
bool namedTargets(const QList<Named> &named, const SearchResult &s, const WallFile *file, QList<Target> *targets,
    QStringList *notFound)
{
    for (const Named &n : named) {
        Target t;
        if (n.isMac) {
            t.mac = n.text;
            t.address = s.ipOf(n.text);
            const int i = file ? file->indexOfMac(n.text) : -1;
            if (t.address.isEmpty() && i >= 0)
                t.address = file->controllers[i].address;
            if (t.address.isEmpty()) {
                *notFound << QStringLiteral("%1: no search answer names it%2")
                                 .arg(n.text, file ? QStringLiteral(" and the file holds no entry for it") : QString());
                continue;
            }
        } else {
            t.address = n.text;
            t.mac = s.macOf(n.text);
            if (t.mac.isEmpty() && file)
                for (const WallEntry &e : file->controllers)
                    if (e.address == n.text) {
                        t.mac = e.mac;
                        break;
                    }
        }
        *targets << t;
    }
    return true;
}

// show

QString shownValue(const ValueRow &r, const Reading &reading)
{
    const QString raw = QString::fromLatin1(reading.raw);
    if (r.kind == Kind::Address) {
        const QString plain = plainAddress(raw);
        return plain.isEmpty() ? QStringLiteral("\"%1\" (no address)").arg(visible(raw)) : plain;
    }
    if (r.kind == Kind::Firmware && reading.usable() && raw.size() == 3)
        return raw.left(1) + QLatin1Char('.') + raw.mid(1);
    if (reading.usable()) {
        const std::string_view choice = choiceName(r.id, *reading.number);
        const QString name = QString::fromLatin1(choice.data(), qsizetype(choice.size()));
        return name.isEmpty() ? QString::number(*reading.number)
                              : QStringLiteral("%1 (%2)").arg(*reading.number).arg(name);
    }
    return QStringLiteral("\"%1\" (outside %2..%3)").arg(visible(raw)).arg(r.min).arg(r.max);
}

// The sections in the order show prints them.
constexpr Section kShowOrder[] = { Section::Power, Section::Unit, Section::Layout, Section::Bypass, Section::Bezel,
    Section::Windows, Section::Io, Section::Image, Section::Network };

int cmdShow(const QStringList &args)
{
    Parser ps(QStringLiteral("show"),
        QStringLiteral("[ADDRESS...] [--json] [--no-search] [--adapter NAME|ADDRESS] [--verbose]"),
        QStringLiteral("Reads every value each controller reports (the full Refresh, the image values and the\n"
                       "window edges) and prints them. ADDRESS is a dotted IPv4 address or a MAC; a search\n"
                       "matches the two. Without ADDRESS: every controller the search finds."));
    ps.p.addPositionalArgument(
        QStringLiteral("ADDRESS"), QStringLiteral("A controller's address or MAC."), QStringLiteral("[ADDRESS...]"));
    ps.noSearch.setDescription(
        QStringLiteral("Do not search: go by the addresses given (a MAC then names no controller)."));
    ps.p.addOptions({ ps.json, ps.noSearch, ps.adapter, ps.verbose });
    int code = Done;
    if (!ps.parse(args, &code))
        return code;
    QList<Named> named;
    if (ps.p.positionalArguments().isEmpty() && ps.p.isSet(ps.noSearch))
        return ps.usage(QStringLiteral("with --no-search, name at least one ADDRESS"));
    if (!parseAll(ps.p.positionalArguments(), &named))
        return Trouble;
    const SearchResult s = searchOrSkip(ps.p.isSet(ps.noSearch), ps.p.value(ps.adapter));
    if (g_interrupts->caught())
        return interruptedExit(QStringLiteral("nothing was sent"));
    QList<Target> targets;
    QStringList notFound;
    if (named.isEmpty()) {
        for (const Found &f : s.found)
            targets << Target { f.mac, f.ip, -1 };
        if (targets.isEmpty()) {
            error(QStringLiteral("no controller answered the search: nothing shown"));
            return Failed;
        }
    }
    namedTargets(named, s, nullptr, &targets, &notFound);
    if (!settleTargets(targets, notFound))
        return Trouble;

    Runner runner(
        targets, [](int) { return seq::readAll(); }, QStringLiteral("show"));
    runner.onFinished = [&](int i) {
        const Runner::Result &r = runner.results()[i];
        if (!r.ok)
            error(QStringLiteral("%1: %2: not read").arg(targets[i].name(), r.why));
    };
    runner.run();
    if (g_interrupts->caught())
        return interruptedExit(QStringLiteral("nothing shown"));

    bool failed = !notFound.isEmpty();
    QJsonArray a;
    bool first = true;
    for (int i = 0; i < targets.size(); ++i) {
        if (!runner.results()[i].ok) {
            failed = true;
            continue;
        }
        const ControllerModel &m = runner.links().link(i)->model();
        if (ps.p.isSet(ps.json)) {
            QStringList problems;
            QJsonObject o = entryJson(entryFromModel(m, &problems));
            if (targets[i].mac.isEmpty())
                o.remove(QStringLiteral("mac"));
            for (const QString &p : problems)
                error(QStringLiteral("%1: %2: its section is left out").arg(targets[i].name(), visible(p)));
            // Not a setting of the file, but what a person asks first.
            if (const Reading &power = m.reading(Value::Power); power.usable())
                o.insert(QStringLiteral("power"), QJsonObject { { QStringLiteral("on"), *power.number } });
            a.append(o);
            continue;
        }
        if (!first)
            out(QString());
        first = false;
        out(targets[i].name());
        for (Section section : kShowOrder) {
            bool any = false;
            for (const ValueRow &r : kValues) {
                const Reading &reading = m.reading(r.id);
                if (r.section != section || !reading.known())
                    continue;
                if (!any)
                    out(QStringLiteral("  ") + QString::fromLatin1(sectionName(section).data()));
                any = true;
                const QString key = QString::fromLatin1(r.key.data(), qsizetype(r.key.size()));
                out(QStringLiteral("    %1 %2").arg(key.leftJustified(22), shownValue(r, reading)));
            }
        }
    }
    if (ps.p.isSet(ps.json))
        printJson(a);
    return failed ? Failed : Done;
}

// --map MAC=ADDRESS: the entry of MAC goes to another controller.
struct Mapping {
    QString mac;
    Named to;
};

QCommandLineOption mapOption(const QString &description)
{
    return QCommandLineOption(QStringLiteral("map"), description, QStringLiteral("MAC=ADDRESS"));
}

// False (and the message) on a malformed one.
bool parseMaps(Parser &ps, const QCommandLineOption &option, QList<Mapping> *maps)
{
    for (const QString &m : ps.p.values(option)) {
        const qsizetype eq = m.indexOf(QLatin1Char('='));
        const auto from = parseNamed(m.left(eq));
        QList<Named> to;
        if (eq < 0 || !from || !from->isMac) {
            ps.usage(QStringLiteral("--map wants MAC=ADDRESS, not \"%1\"").arg(visible(m)));
            return false;
        }
        if (!parseAll({ m.mid(eq + 1) }, &to, QStringLiteral("--map")))
            return false;
        *maps << Mapping { from->text, to.first() };
    }
    return true;
}

// The address a mapping sends to; empty (and told in notFound) when a MAC
// given there did not answer.
QString mappedAddress(const Mapping &m, const SearchResult &s, QStringList *notFound)
{
    if (!m.to.isMac)
        return m.to.text;
    const QString address = s.ipOf(m.to.text);
    if (address.isEmpty())
        *notFound << QStringLiteral("%1 (--map %2=%1): no search answer names it").arg(m.to.text, m.mac);
    return address;
}

// backup

int cmdBackup(const QStringList &args)
{
    Parser ps(QStringLiteral("backup"),
        QStringLiteral(
            "[ADDRESS...] -o FILE [--map MAC=ADDRESS]... [--no-search] [--adapter NAME|ADDRESS] [--verbose]"),
        QStringLiteral("Reads every listed controller side by side and writes their values to the wall file\n"
                       "FILE. Without ADDRESS: every controller the search finds. Where FILE is a wall file\n"
                       "already, what a controller cannot report (the layout), the wall and the entries of\n"
                       "controllers not read now are kept; a controller that fails keeps its earlier entry."));
    ps.p.addPositionalArgument(
        QStringLiteral("ADDRESS"), QStringLiteral("A controller's address or MAC."), QStringLiteral("[ADDRESS...]"));
    const QCommandLineOption output({ QStringLiteral("o"), QStringLiteral("output") },
        QStringLiteral("The wall file to write."), QStringLiteral("FILE"));
    const QCommandLineOption map
        = mapOption(QStringLiteral("The controller at ADDRESS replaces MAC: the file's entry of MAC (its layout)\n"
                                   "becomes that controller's, and MAC's entry goes."));
    ps.p.addOptions({ output, map, ps.noSearch, ps.adapter, ps.verbose });
    int code = Done;
    if (!ps.parse(args, &code))
        return code;
    if (!ps.p.isSet(output))
        return ps.usage(QStringLiteral("-o FILE is missing"));
    const QString fileName = ps.p.value(output);
    QList<Named> named;
    if (!parseAll(ps.p.positionalArguments(), &named))
        return Trouble;
    QList<Mapping> maps;
    if (!parseMaps(ps, map, &maps))
        return Trouble;
    WallFile earlier;
    const bool haveEarlier = QFileInfo::exists(fileName);
    QString why;
    if (haveEarlier && !readWallFile(fileName, &earlier, &why)) {
        error(visible(why));
        error(QStringLiteral("%1 is left as it is: give another FILE, or move this one away").arg(visible(fileName)));
        return Trouble;
    }
    for (const Mapping &m : maps)
        if (earlier.indexOfMac(m.mac) < 0)
            return ps.usage(QStringLiteral("--map: %1 holds no entry for %2").arg(visible(fileName), m.mac));
    // Said before any controller is read: a backup that cannot land is no backup.
    if (const auto unwritable = tessellan::checkWritable(fileName)) {
        error(visible(unwritable->message()));
        return Trouble;
    }
    const SearchResult s = searchOrSkip(ps.p.isSet(ps.noSearch), ps.p.value(ps.adapter));
    if (g_interrupts->caught())
        return interruptedExit(QStringLiteral("nothing was sent"));
    // The replacements: each takes over its old entry, and is read now.
    QList<Target> replacements;
    for (const Mapping &m : maps) {
        QStringList missing;
        const QString address = mappedAddress(m, s, &missing);
        const QString mac = m.to.isMac ? m.to.text : s.macOf(address);
        if (mac.isEmpty() && missing.isEmpty())
            missing << QStringLiteral("--map %1=%2: no search answer names the controller at %2, so its MAC is "
                                      "not known")
                           .arg(m.mac, address);
        if (!missing.isEmpty()) {
            error(missing.first());
            error(QStringLiteral("nothing read: %1 is left as it is").arg(visible(fileName)));
            return Trouble;
        }
        earlier = moveEntry(earlier, m.mac, mac);
        earlier.controllers[earlier.indexOfMac(mac)].address = address;
        replacements << Target { mac, address, -1 };
    }

    QList<Target> targets;
    QStringList notFound;
    if (!named.isEmpty()) {
        namedTargets(named, s, haveEarlier ? &earlier : nullptr, &targets, &notFound);
    } else if (!s.found.isEmpty()) {
        for (const Found &f : s.found)
            targets << Target { f.mac, f.ip, -1 };
    } else {
        for (const WallEntry &e : earlier.controllers) {
            const QString ip = s.ipOf(e.mac);
            targets << Target { e.mac, ip.isEmpty() ? e.address : ip, -1 };
        }
    }
    targets << replacements;
    if (!settleTargets(targets, notFound))
        return Trouble;
    // An entry whose controller seems replaced is kept, and the way to move it told.
    for (const WallEntry &e : earlier.controllers)
        if (const QString there = s.macOf(e.address); s.ran && s.ipOf(e.mac).isEmpty() && !there.isEmpty())
            error(QStringLiteral("%1: not found, its entry kept; %2 answers at %3 now (--map %1=%3 gives it "
                                 "this entry's layout)")
                      .arg(e.mac, there, e.address));
    // The file keys every entry by MAC: a controller without one has no place in it.
    QList<Target> keyed;
    for (const Target &t : targets) {
        if (t.mac.isEmpty())
            notFound << t.address;
        if (t.mac.isEmpty())
            error(QStringLiteral("%1: no search answer names its MAC and the file holds no entry at that address, "
                                 "so it has no place in the file: not read")
                      .arg(t.address));
        else
            keyed << t;
    }
    if (keyed.isEmpty()) {
        error(QStringLiteral("no controller to back up: %1 not written").arg(visible(fileName)));
        return Failed;
    }

    Runner runner(
        keyed, [](int) { return seq::readAll(); }, QStringLiteral("backup"));
    WallFile fresh;
    int failed = 0;
    runner.onFinished = [&](int i) {
        const Runner::Result &r = runner.results()[i];
        if (!r.ok) {
            ++failed;
            error(QStringLiteral("%1: %2: not backed up%3")
                      .arg(keyed[i].name(), r.why,
                          earlier.indexOfMac(keyed[i].mac) >= 0 ? QStringLiteral(", its earlier entry kept")
                                                                : QString()));
            return;
        }
        QStringList problems;
        WallEntry e = entryFromModel(runner.links().link(i)->model(), &problems);
        e.mac = keyed[i].mac;
        e.address = keyed[i].address;
        fresh.controllers << e;
        for (const QString &p : problems)
            error(QStringLiteral("%1: %2: its section is not backed up").arg(keyed[i].name(), visible(p)));
        if (!problems.isEmpty())
            ++failed;
        else
            error(QStringLiteral("%1: backed up").arg(keyed[i].name()));
    };
    runner.run();
    if (g_interrupts->caught())
        return interruptedExit(visible(fileName) + QStringLiteral(" not written"));
    if (fresh.controllers.isEmpty()) {
        error(QStringLiteral("nothing backed up: %1 not written").arg(visible(fileName)));
        return Failed;
    }
    const WallFile merged = mergeWallFiles(earlier, fresh);
    if (!writeWallFile(fileName, merged, &why)) {
        error(visible(why));
        return Trouble;
    }
    out(QStringLiteral("backed up %1 of %2 controller%3 to %4")
            .arg(fresh.controllers.size())
            .arg(keyed.size() + notFound.size())
            .arg(keyed.size() + notFound.size() == 1 ? "" : "s", visible(fileName)));
    if (haveEarlier) {
        QStringList kept;
        if (earlier.wall)
            kept << QStringLiteral("the wall");
        int layouts = 0;
        for (const WallEntry &e : fresh.controllers) {
            const int i = earlier.indexOfMac(e.mac);
            if (i >= 0 && earlier.controllers[i].hasSection(Section::Layout))
                ++layouts;
        }
        if (layouts > 0)
            kept << QStringLiteral("the layout of %1 controller%2").arg(layouts).arg(layouts == 1 ? "" : "s");
        const int others = int(merged.controllers.size() - fresh.controllers.size());
        if (others > 0)
            kept << QStringLiteral("%1 entr%2 not read now").arg(others).arg(others == 1 ? "y" : "ies");
        if (!kept.isEmpty())
            out(QStringLiteral("kept from the earlier file: ") + kept.join(QStringLiteral(", ")));
    }
    return failed > 0 || !notFound.isEmpty() ? Failed : Done;
}

// restore and diff

// An entry whose MAC no search answer names is not worked on, even where
// another controller now answers at its address (a replacement): that one
// is told, with the --map that would send the entry there.
QString notFoundText(const WallEntry &e, const SearchResult &s)
{
    const QString there = s.macOf(e.address);
    if (there.isEmpty())
        return QStringLiteral("%1: not found: no search answer names it").arg(e.mac);
    return QStringLiteral("%1: not found: %2 answers at %3 now (--map %1=%3 sends this entry there)")
        .arg(e.mac, there, e.address);
}

// The file's entries to work on: those named (by MAC, or by the address a
// search or the file gives), else every entry. With a search, an entry
// goes to the address its MAC answered from, and only there; without one
// the file's addresses are trusted.
void fileTargets(const WallFile &file, const QList<Named> &named, const SearchResult &s, QList<Target> *targets,
    QStringList *notFound)
{
    if (named.isEmpty()) {
        for (int i = 0; i < file.controllers.size(); ++i) {
            const WallEntry &e = file.controllers[i];
            const QString ip = s.ipOf(e.mac);
            if (s.ran && ip.isEmpty())
                *notFound << notFoundText(e, s);
            else
                *targets << Target { e.mac, s.ran ? ip : e.address, i };
        }
        return;
    }
    for (const Named &n : named) {
        if (n.isMac) {
            const int i = file.indexOfMac(n.text);
            if (i < 0) {
                *notFound << QStringLiteral("%1: the file holds no entry for it").arg(n.text);
                continue;
            }
            const QString ip = s.ipOf(n.text);
            if (s.ran && ip.isEmpty())
                *notFound << notFoundText(file.controllers[i], s);
            else
                *targets << Target { n.text, s.ran ? ip : file.controllers[i].address, i };
            continue;
        }
        const QString mac = s.macOf(n.text);
        int i = -1;
        if (!mac.isEmpty()) {
            i = file.indexOfMac(mac);
            if (i < 0) {
                *notFound << QStringLiteral("%1 is %2, which the file holds no entry for (--map MAC=%1 sends "
                                            "another entry there)")
                                 .arg(n.text, mac);
                continue;
            }
        } else if (s.ran) {
            *notFound << QStringLiteral("%1: no search answer comes from it").arg(n.text);
            continue;
        } else {
            for (int k = 0; k < file.controllers.size() && i < 0; ++k)
                if (file.controllers[k].address == n.text)
                    i = k;
            if (i < 0) {
                *notFound << QStringLiteral("%1: the file holds no entry at that address").arg(n.text);
                continue;
            }
        }
        *targets << Target { file.controllers[i].mac, n.text, i };
    }
}

// Each mapped entry goes only where it is mapped.
void applyMaps(const WallFile &file, const QList<Mapping> &maps, const SearchResult &s, QList<Target> *targets,
    QStringList *notFound)
{
    for (const Mapping &m : maps) {
        const int i = file.indexOfMac(m.mac);
        targets->removeIf([&](const Target &t) { return t.entry == i; });
        // Its own entry may have been found missing before it was mapped.
        notFound->removeIf([&](const QString &n) { return n.startsWith(m.mac + QLatin1Char(':')); });
        const QString address = mappedAddress(m, s, notFound);
        if (!address.isEmpty())
            *targets << Target { m.to.isMac ? m.to.text : s.macOf(address), address, i };
    }
}

bool readFile(const QString &name, WallFile *file, bool sends = true)
{
    QString why;
    if (readWallFile(name, file, &why))
        return true;
    error(visible(why));
    if (sends)
        error(QStringLiteral("nothing sent"));
    return false;
}

int cmdRestore(const QStringList &args)
{
    Parser ps(QStringLiteral("restore"),
        QStringLiteral("FILE [ADDRESS...] [--only SECTION[,SECTION...]] [--map MAC=ADDRESS]... [--network] "
                       "[--dry-run] [--no-search] [--adapter NAME|ADDRESS]"),
        QStringLiteral("Sends every setting the wall file FILE holds, with the commands TV's pages send.\n"
                       "Without ADDRESS: every controller the file names, at the address the search finds\n"
                       "for its MAC, else at the address in the file. Sections: unit, layout, bypass, bezel,\n"
                       "windows, io, image; the network settings only with --network, last."));
    ps.p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The wall file."));
    ps.p.addPositionalArgument(QStringLiteral("ADDRESS"),
        QStringLiteral("Restore only these controllers (address or MAC)."), QStringLiteral("[ADDRESS...]"));
    const QCommandLineOption only(QStringLiteral("only"),
        QStringLiteral("Send only these sections (layout, bezel, windows, bypass, io, image, unit)."),
        QStringLiteral("SECTION[,SECTION...]"));
    const QCommandLineOption map
        = mapOption(QStringLiteral("Send the entry of MAC to the controller at ADDRESS (a replacement); with --map "
                                   "and no\nADDRESS only the mapped entries are sent."));
    const QCommandLineOption network(QStringLiteral("network"),
        QStringLiteral("Also send the network settings (address mode, address, mask, gateway), last, and re-link."));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
        QStringLiteral("Print, per controller, the exact command lines a restore sends; connect to nothing."));
    ps.p.addOptions({ only, map, network, dryRun, ps.noSearch, ps.adapter, ps.verbose });
    int code = Done;
    if (!ps.parse(args, &code))
        return code;
    QStringList pos = ps.p.positionalArguments();
    if (pos.isEmpty())
        return ps.usage(QStringLiteral("FILE is missing"));
    const QString fileName = pos.takeFirst();

    SectionSet sections = SectionSet::settings();
    if (ps.p.isSet(only)) {
        sections = {};
        for (const QString &v : ps.p.values(only))
            for (const QString &name : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const auto s = sectionByName(name.trimmed());
                if (s == Section::Network)
                    return ps.usage(QStringLiteral("the network goes with --network, not --only"));
                if (!s)
                    return ps.usage(QStringLiteral("--only: no section \"%1\" (layout, bezel, windows, bypass, io, "
                                                   "image, unit)")
                                        .arg(visible(name)));
                sections.add(*s);
            }
        if (sections.empty())
            return ps.usage(QStringLiteral("--only names no section"));
    }
    if (ps.p.isSet(network))
        sections.add(Section::Network);

    QList<Named> named;
    if (!parseAll(pos, &named))
        return Trouble;
    QList<Mapping> maps;
    if (!parseMaps(ps, map, &maps))
        return Trouble;
    WallFile file;
    if (!readFile(fileName, &file))
        return Trouble;
    for (const Mapping &m : maps)
        if (file.indexOfMac(m.mac) < 0)
            return ps.usage(QStringLiteral("--map: the file holds no entry for %1").arg(m.mac));

    const SearchResult s = searchOrSkip(ps.p.isSet(ps.noSearch), ps.p.value(ps.adapter));
    if (g_interrupts->caught())
        return interruptedExit(QStringLiteral("nothing was sent"));
    QList<Target> targets;
    QStringList notFound;
    if (!named.isEmpty() || maps.isEmpty())
        fileTargets(file, named, s, &targets, &notFound);
    applyMaps(file, maps, s, &targets, &notFound);
    if (!settleTargets(targets, notFound))
        return Trouble;

    auto planFor = [&](int i) { return restorePlan(file.controllers[targets[i].entry], sections); };
    if (ps.p.isSet(dryRun)) {
        for (int i = 0; i < targets.size(); ++i) {
            const WallEntry &e = file.controllers[targets[i].entry];
            out(QStringLiteral("# %1 %2%3")
                    .arg(e.mac, targets[i].address,
                        targets[i].mac.isEmpty() || targets[i].mac == e.mac
                            ? QString()
                            : QStringLiteral(" (the controller there is %1)").arg(targets[i].mac)));
            for (QByteArray line : planFor(i).lines()) {
                line.chop(2);
                out(QString::fromLatin1(line));
            }
        }
        return notFound.isEmpty() ? Done : Failed;
    }

    Runner runner(targets, planFor, QStringLiteral("restore"));
    QStringList partly;
    int done = 0;
    runner.onFinished = [&](int i) {
        const Runner::Result &r = runner.results()[i];
        const WallEntry &e = file.controllers[targets[i].entry];
        const QString who = targets[i].mac.isEmpty() || targets[i].mac == e.mac
            ? targets[i].name()
            : QStringLiteral("%1 (entry of %2)").arg(targets[i].name(), e.mac);
        const RestoreOutcome o = r.reached ? restoreOutcome(restorePlan(e, sections), r.job) : notReached(r.why);
        if (o.state == RestoreOutcome::State::Restored)
            ++done;
        else if (o.state == RestoreOutcome::State::Partly)
            partly << who;
        error(who + QStringLiteral(": ") + o.text);
    };
    runner.run();
    const int total = int(targets.size() + notFound.size());
    out(QStringLiteral("restored %1 of %2 controller%3").arg(done).arg(total).arg(total == 1 ? "" : "s"));
    // The list once, on stderr: in the interrupt's line when there is one.
    const QString partlyList = QStringLiteral("partly restored: ") + partly.join(QStringLiteral(", "));
    if (g_interrupts->caught())
        return interruptedExit(
            partly.isEmpty() ? QStringLiteral("no controller was left partly restored") : partlyList);
    if (!partly.isEmpty())
        error(partlyList);
    return done == total ? Done : Failed;
}

// A value of a difference as JSON: a number where it is one, an address
// or the firmware as text, what the controller sent as it stood, null
// where it was not read.
QJsonValue diffJson(Value v, const QString &text)
{
    if (text == QLatin1String("(not read)"))
        return QJsonValue::Null;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok && row(v).kind != Kind::Address && row(v).kind != Kind::Firmware)
        return n;
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

int cmdDiff(const QStringList &args)
{
    Parser ps(QStringLiteral("diff"),
        QStringLiteral("FILE [ADDRESS...] [--network] [--json] [--no-search] [--adapter NAME|ADDRESS]"),
        QStringLiteral("Reads the controllers and prints every value that differs from what a restore of FILE\n"
                       "would send (the layout cannot be read, so it is not compared; the network only with\n"
                       "--network). Exit status 0: no difference, 1: differences, 2: trouble or a controller\n"
                       "that could not be read."));
    ps.p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The wall file."));
    ps.p.addPositionalArgument(
        QStringLiteral("ADDRESS"), QStringLiteral("Compare only these controllers."), QStringLiteral("[ADDRESS...]"));
    const QCommandLineOption network(QStringLiteral("network"), QStringLiteral("Compare the network settings too."));
    const QCommandLineOption map = mapOption(
        QStringLiteral("Compare the entry of MAC with the controller at ADDRESS (a replacement); with --map and "
                       "no\nADDRESS only the mapped entries are compared."));
    ps.p.addOptions({ network, map, ps.json, ps.noSearch, ps.adapter, ps.verbose });
    int code = Done;
    if (!ps.parse(args, &code))
        return code;
    QStringList pos = ps.p.positionalArguments();
    if (pos.isEmpty())
        return ps.usage(QStringLiteral("FILE is missing"));
    const QString fileName = pos.takeFirst();
    QList<Named> named;
    if (!parseAll(pos, &named))
        return Trouble;
    QList<Mapping> maps;
    if (!parseMaps(ps, map, &maps))
        return Trouble;
    WallFile file;
    if (!readFile(fileName, &file, false))
        return Trouble;
    for (const Mapping &m : maps)
        if (file.indexOfMac(m.mac) < 0)
            return ps.usage(QStringLiteral("--map: the file holds no entry for %1").arg(m.mac));
    const SearchResult s = searchOrSkip(ps.p.isSet(ps.noSearch), ps.p.value(ps.adapter));
    if (g_interrupts->caught())
        return interruptedExit(QStringLiteral("nothing was read"));
    QList<Target> targets;
    QStringList notFound;
    if (!named.isEmpty() || maps.isEmpty())
        fileTargets(file, named, s, &targets, &notFound);
    applyMaps(file, maps, s, &targets, &notFound);
    if (!settleTargets(targets, notFound))
        return Trouble;
    SectionSet sections = SectionSet::settings();
    if (ps.p.isSet(network))
        sections.add(Section::Network);

    Runner runner(
        targets, [](int) { return seq::readAll(); }, QStringLiteral("diff"));
    runner.onFinished = [&](int i) {
        const Runner::Result &r = runner.results()[i];
        if (!r.ok)
            error(QStringLiteral("%1: %2: not read").arg(targets[i].name(), r.why));
    };
    runner.run();
    if (g_interrupts->caught())
        return interruptedExit(QStringLiteral("not compared"));
    bool unreadable = !notFound.isEmpty(), differ = false;
    QJsonArray a;
    // Every controller of the comparison has its element, the unread too.
    for (const QString &n : notFound) {
        QString head = n.section(QLatin1Char(' '), 0, 0);
        if (head.endsWith(QLatin1Char(':')))
            head.chop(1);
        const auto named = parseNamed(head);
        QJsonObject o { { QStringLiteral("read"), false }, { QStringLiteral("error"), n } };
        if (named)
            o.insert(named->isMac ? QStringLiteral("mac") : QStringLiteral("address"), named->text);
        a.append(o);
    }
    for (int i = 0; i < targets.size(); ++i) {
        QJsonObject o { { QStringLiteral("mac"), file.controllers[targets[i].entry].mac },
            { QStringLiteral("address"), targets[i].address } };
        if (!targets[i].mac.isEmpty() && targets[i].mac != file.controllers[targets[i].entry].mac)
            o.insert(QStringLiteral("controller_mac"), targets[i].mac);
        if (!runner.results()[i].ok) {
            unreadable = true;
            o.insert(QStringLiteral("read"), false);
            o.insert(QStringLiteral("error"), runner.results()[i].why);
            a.append(o);
            continue;
        }
        const WallEntry &e = file.controllers[targets[i].entry];
        const QList<Difference> d = differences(e, runner.links().link(i)->model(), sections);
        differ = differ || !d.isEmpty();
        QJsonArray list;
        for (const Difference &x : d) {
            if (ps.p.isSet(ps.json))
                list.append(QJsonObject { { QStringLiteral("key"), keyText(x.value) },
                    { QStringLiteral("file"), diffJson(x.value, x.inFile) },
                    { QStringLiteral("controller"), diffJson(x.value, x.reported) } });
            else
                out(QStringLiteral("%1 %2: %3: file %4, controller %5")
                        .arg(e.mac, targets[i].address, keyText(x.value), x.inFile, visible(x.reported)));
        }
        o.insert(QStringLiteral("read"), true);
        o.insert(QStringLiteral("differences"), list);
        a.append(o);
    }
    if (ps.p.isSet(ps.json))
        printJson(a);
    if (unreadable)
        return Trouble;
    return differ ? Failed : Done;
}

// status, identify

// The targets named, or every one the search found; false: exit with *code.
bool statusTargets(Parser &ps, const QString &verb, bool needNamed, QList<Target> *targets, QStringList *notFound,
    int *code)
{
    QList<Named> named;
    if (ps.p.positionalArguments().isEmpty() && (needNamed || ps.p.isSet(ps.noSearch))) {
        *code = ps.usage(needNamed ? QStringLiteral("name at least one ADDRESS")
                                   : QStringLiteral("with --no-search, name at least one ADDRESS"));
        return false;
    }
    if (!parseAll(ps.p.positionalArguments(), &named)) {
        *code = Trouble;
        return false;
    }
    const SearchResult s = searchOrSkip(ps.p.isSet(ps.noSearch), ps.p.value(ps.adapter));
    if (g_interrupts->caught()) {
        *code = interruptedExit(QStringLiteral("nothing was sent"));
        return false;
    }
    if (named.isEmpty()) {
        for (const Found &f : s.found)
            *targets << Target { f.mac, f.ip, -1 };
        if (targets->isEmpty()) {
            error(QStringLiteral("no controller answered the search: nothing %1").arg(verb));
            *code = Failed;
            return false;
        }
    }
    namedTargets(named, s, nullptr, targets, notFound);
    if (!settleTargets(*targets, *notFound)) {
        *code = Trouble;
        return false;
    }
    return true;
}

QString fromView(std::string_view t)
{
    return QString::fromLatin1(t.data(), qsizetype(t.size()));
}

int cmdStatus(const QStringList &args)
{
    Parser ps(QStringLiteral("status"),
        QStringLiteral("[ADDRESS...] [--json] [--no-search] [--adapter NAME|ADDRESS] [--verbose]"),
        QStringLiteral("Reads each controller's power, unit number, firmware and output resolution, side by\n"
                       "side, and prints one row per controller with its connection, last reply and last\n"
                       "failure. ADDRESS is a dotted IPv4 address or a MAC; a search matches the two.\n"
                       "Without ADDRESS: every controller the search finds. Exit status 1 when any did\n"
                       "not answer."));
    ps.p.addPositionalArgument(
        QStringLiteral("ADDRESS"), QStringLiteral("A controller's address or MAC."), QStringLiteral("[ADDRESS...]"));
    ps.noSearch.setDescription(
        QStringLiteral("Do not search: go by the addresses given (a MAC then names no controller)."));
    ps.p.addOptions({ ps.json, ps.noSearch, ps.adapter, ps.verbose });
    int code = Done;
    if (!ps.parse(args, &code))
        return code;
    QList<Target> targets;
    QStringList notFound;
    if (!statusTargets(ps, QStringLiteral("read"), false, &targets, &notFound, &code))
        return code;

    DeferSignals defer;
    LinkSet links(controlPort());
    links.setReplyTimeoutMs(replyTimeoutMs());
    QList<LinkSet::Controller> list;
    for (const Target &t : targets)
        list.append({ t.mac, t.address });
    links.setControllers(list);
    WallStatus status(links, kConnectTimeoutMs);
    QEventLoop loop;
    QList<int> missed;
    QObject::connect(&status, &WallStatus::refreshed, &loop, [&](const QList<int> &m) {
        missed = m;
        loop.quit();
    });
    // An interrupt ends every connection: no new command goes out.
    QObject::connect(g_interrupts, &Interrupts::interrupted, &loop, [&] { links.abortAll(); });
    progress().live(QStringLiteral("status: reading %1 controllers").arg(targets.size()));
    status.refresh();
    loop.exec();
    progress().endLive();
    // As they stood at the end of the read, before the goodbyes.
    const QList<StatusRow> rows = status.rows();
    for (int i = 0; i < links.count(); ++i)
        if (DeviceLink *l = links.link(i); l->isConnected())
            l->socket()->disconnectFromHost();
    if (g_interrupts->caught())
        return interruptedExit(QStringLiteral("status not read"));

    for (int i : missed)
        error(QStringLiteral("%1: %2: not read").arg(targets[i].name(),
            rows[i].lastFailure.isEmpty() ? WallStatus::connectionText(rows[i].connection) : rows[i].lastFailure));
    if (ps.p.isSet(ps.json)) {
        QJsonArray a;
        for (const StatusRow &r : rows) {
            const ControllerModel &m = links.link(r.index)->model();
            QJsonObject o;
            if (!r.mac.isEmpty())
                o.insert(QStringLiteral("mac"), r.mac);
            o.insert(QStringLiteral("address"), r.address);
            o.insert(QStringLiteral("read"), r.answered);
            o.insert(QStringLiteral("connection"), WallStatus::connectionText(r.connection));
            if (const auto on = m.number(Value::Power))
                o.insert(QStringLiteral("power"), QJsonObject { { QStringLiteral("on"), *on } });
            QJsonObject unit;
            if (const auto n = m.number(Value::UnitNumber))
                unit.insert(QStringLiteral("number"), *n);
            if (m.reading(Value::Firmware).usable())
                unit.insert(QStringLiteral("firmware"), r.firmware);
            if (!unit.isEmpty())
                o.insert(QStringLiteral("unit"), unit);
            if (const auto n = m.number(Value::Resolution)) {
                QJsonObject io { { QStringLiteral("resolution"), *n } };
                if (const std::string_view name = choiceName(Value::Resolution, *n); !name.empty())
                    io.insert(QStringLiteral("resolution_name"), fromView(name));
                o.insert(QStringLiteral("io"), io);
            }
            if (r.lastReply.isValid())
                o.insert(QStringLiteral("last_reply"), r.lastReply.toString(Qt::ISODateWithMs));
            if (!r.lastFailure.isEmpty())
                o.insert(QStringLiteral("error"), r.lastFailure);
            a.append(o);
        }
        for (const QString &n : notFound)
            a.append(QJsonObject { { QStringLiteral("read"), false }, { QStringLiteral("error"), n } });
        printJson(a);
    } else {
        const QStringList head { QStringLiteral("MAC"), QStringLiteral("ADDRESS"), QStringLiteral("CONNECTION"),
            QStringLiteral("POWER"), QStringLiteral("UNIT"), QStringLiteral("FIRMWARE"), QStringLiteral("RESOLUTION"),
            QStringLiteral("LAST REPLY"), QStringLiteral("LAST FAILURE") };
        QList<QStringList> table { head };
        auto orDash = [](const QString &t) { return t.isEmpty() ? QStringLiteral("-") : t; };
        for (const StatusRow &r : rows)
            table.append({ orDash(r.mac), r.address, WallStatus::connectionText(r.connection), orDash(r.power),
                orDash(r.unitNumber), orDash(r.firmware), orDash(r.resolution),
                r.lastReply.isValid() ? r.lastReply.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz"))
                                      : QStringLiteral("-"),
                orDash(visible(r.lastFailure)) });
        QList<int> widths(head.size(), 0);
        for (const QStringList &line : table)
            for (int c = 0; c < line.size(); ++c)
                widths[c] = std::max(widths[c], int(line[c].size()));
        for (const QStringList &line : table) {
            QString text;
            for (int c = 0; c < line.size(); ++c)
                text += c + 1 < line.size() ? line[c].leftJustified(widths[c] + 2) : line[c];
            out(text);
        }
    }
    return missed.isEmpty() && notFound.isEmpty() ? Done : Failed;
}

int cmdIdentify(const QStringList &args)
{
    Parser ps(QStringLiteral("identify"),
        QStringLiteral("ADDRESS... [--no-search] [--adapter NAME|ADDRESS] [--verbose]"),
        QStringLiteral("Shows the on-screen information on the screens of these controllers (\"SOSDI\"), so\n"
                       "that you can see which screens each one drives. ADDRESS is a dotted IPv4 address or\n"
                       "a MAC; a search matches the two."));
    ps.p.addPositionalArgument(
        QStringLiteral("ADDRESS"), QStringLiteral("A controller's address or MAC."), QStringLiteral("ADDRESS..."));
    ps.noSearch.setDescription(
        QStringLiteral("Do not search: go by the addresses given (a MAC then names no controller)."));
    ps.p.addOptions({ ps.noSearch, ps.adapter, ps.verbose });
    int code = Done;
    if (!ps.parse(args, &code))
        return code;
    QList<Target> targets;
    QStringList notFound;
    if (!statusTargets(ps, QStringLiteral("identified"), true, &targets, &notFound, &code))
        return code;
    Runner runner(
        targets, [](int) { return WallStatus::identifyPlan(); }, QStringLiteral("identify"));
    runner.onFinished = [&](int i) {
        const Runner::Result &r = runner.results()[i];
        if (r.ok)
            out(QStringLiteral("%1: shows its on-screen information").arg(targets[i].name()));
        else
            error(QStringLiteral("%1: %2: not identified").arg(targets[i].name(), r.why));
    };
    runner.run();
    if (g_interrupts->caught())
        return interruptedExit(QStringLiteral("not all identified"));
    bool failed = !notFound.isEmpty();
    for (const Runner::Result &r : runner.results())
        failed = failed || !r.ok;
    return failed ? Failed : Done;
}

QString mainHelp()
{
    return QStringLiteral(
        "Usage: tessellan COMMAND [OPTIONS]\n"
        "Sets up ZARN-07QM video-wall controllers from the command line.\n"
        "\n"
        "Commands:\n"
        "  search [--adapter NAME|ADDRESS] [--json]\n"
        "      list the controllers on the local network\n"
        "  show [ADDRESS...] [--json]\n"
        "      read and print every value of these controllers (without ADDRESS: of all found)\n"
        "  backup [ADDRESS...] -o FILE [--map MAC=ADDRESS]...\n"
        "      read the controllers and write their settings to a wall file\n"
        "  restore FILE [ADDRESS...] [--only SECTION[,SECTION...]] [--map MAC=ADDRESS]... [--network] [--dry-run]\n"
        "      send the settings of a wall file to the controllers\n"
        "  diff FILE [ADDRESS...] [--map MAC=ADDRESS]... [--json]\n"
        "      print every value that differs from the wall file\n"
        "  status [ADDRESS...] [--json]\n"
        "      print each controller's connection, power, unit number, firmware and resolution\n"
        "  identify ADDRESS...\n"
        "      show the on-screen information on these controllers' screens\n"
        "\n"
        "Every command but search also takes --no-search, every one --adapter NAME|ADDRESS\n"
        "and --verbose. ADDRESS is a dotted IPv4 address or a MAC (00:1C:5A:00:00:01, either\n"
        "case). 'tessellan COMMAND --help' tells more; 'tessellan --version' (-V) the version.\n"
        "Exit status: 0 done, 1 some controllers failed or not found (diff: differences),\n"
        "2 trouble, nothing sent.\n");
}

// The command nearest a mistyped one, when it is only a slip away.
QString nearestCommand(const QString &typed, const QStringList &commands)
{
    auto distance = [](const QString &a, const QString &b) {
        QList<int> row(b.size() + 1);
        for (int j = 0; j <= b.size(); ++j)
            row[j] = j;
        for (int i = 1; i <= a.size(); ++i) {
            int diagonal = row[0];
            row[0] = i;
            for (int j = 1; j <= b.size(); ++j) {
                const int above = row[j];
                row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    QString best;
    int bestDistance = 3;
    for (const QString &c : commands)
        if (const int d = distance(typed.toLower(), c); d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    return best;
}

} // namespace

int run(const QStringList &arguments)
{
    Interrupts interrupts;
    g_interrupts = &interrupts;
    const QStringList args = arguments.mid(1);
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    int code = Trouble;
    if (sub == QLatin1String("--help") || sub == QLatin1String("-h") || sub == QLatin1String("help")) {
        print(stdout, mainHelp());
        code = Done;
    } else if (sub == QLatin1String("--version") || sub == QLatin1String("-V") || sub == QLatin1String("version")) {
        if (!rest.isEmpty()) {
            error(QStringLiteral("%1 takes nothing more, not \"%2\"").arg(sub, visible(rest.first())));
        } else {
            out(QStringLiteral("tessellan ") + QCoreApplication::applicationVersion());
            code = Done;
        }
    } else if (sub.isEmpty()) {
        print(stderr, mainHelp());
    } else if (sub == QLatin1String("search")) {
        code = cmdSearch(rest);
    } else if (sub == QLatin1String("show")) {
        code = cmdShow(rest);
    } else if (sub == QLatin1String("backup")) {
        code = cmdBackup(rest);
    } else if (sub == QLatin1String("restore")) {
        code = cmdRestore(rest);
    } else if (sub == QLatin1String("diff")) {
        code = cmdDiff(rest);
    } else if (sub == QLatin1String("status")) {
        code = cmdStatus(rest);
    } else if (sub == QLatin1String("identify")) {
        code = cmdIdentify(rest);
    } else if (sub.startsWith(QLatin1Char('-'))) {
        error(QStringLiteral("unknown option '%1'").arg(visible(sub.section(QLatin1Char('='), 0, 0))));
        print(stderr, QStringLiteral("Usage: tessellan COMMAND [OPTIONS]\nTry 'tessellan --help' for more.\n"));
    } else {
        const QString near = nearestCommand(sub,
            { QStringLiteral("search"), QStringLiteral("show"), QStringLiteral("backup"), QStringLiteral("restore"),
                QStringLiteral("diff"), QStringLiteral("status"), QStringLiteral("identify"), QStringLiteral("help"),
                QStringLiteral("version") });
        error(near.isEmpty() ? QStringLiteral("unknown command '%1' (see tessellan --help)").arg(visible(sub))
                             : QStringLiteral("unknown command '%1' (did you mean '%2'?)").arg(visible(sub), near));
    }
    // Output that did not all arrive is a failure, whatever was done.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int e = errno;
        error(QStringLiteral("cannot write to standard output: ") + QString::fromLocal8Bit(std::strerror(e)));
        if (code == Done)
            code = Trouble;
    }
    if (interrupts.caught())
        code = interrupts.exitCode();
    g_interrupts = nullptr;
    return code;
}

} // namespace cli

#include "cli.moc"
