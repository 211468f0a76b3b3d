#include "common.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>

#include "cli.h"
#include "restore_outcome.h"
#include "zarn_engine.h"
#include "zarn_text.h"

using namespace tv;

namespace cli {

namespace {

bool searchConfig(Context &ctx, const QString &adapter, zarn::EngineConfig *config)
{
    config->onlyAdapter = adapter;
    // For tests: requests to 127.0.0.1:REQUEST, replies on 127.0.0.1:REPLY,
    // nothing joined, no real adapter used.
    const QString &loopback = ctx.settings.searchLoopback;
    if (loopback.isEmpty())
        return true;
    const QStringList ports = loopback.split(QLatin1Char(':'));
    bool ok1 = false, ok2 = false;
    const uint request = ports.value(0).toUInt(&ok1), reply = ports.value(1).toUInt(&ok2);
    if (ports.size() != 2 || !ok1 || !ok2 || request == 0 || request > 65535 || reply > 65535) {
        ctx.error(QStringLiteral("TESSELLAN_SEARCH_LOOPBACK wants REQUEST_PORT:REPLY_PORT"));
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

// Two targets at one address would be two links to one controller.
bool distinctAddresses(Context &ctx, const QList<Target> &targets)
{
    for (int i = 0; i < targets.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (targets[i].address == targets[j].address) {
                ctx.error(QStringLiteral("%1 and %2 would both go to %3: name one of them, or --map it elsewhere")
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

// An ADDRESS or MAC as it was typed ("--jsn", "-x"), without a value.
QString asGiven(const QStringList &args, const QString &name)
{
    for (const QString &a : args) {
        const QString typed = a.section(QLatin1Char('='), 0, 0);
        if (typed == QLatin1String("--") + name || typed == QLatin1Char('-') + name)
            return typed;
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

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

} // namespace

QString visible(const QString &text)
{
    return zarn::visibleText(text.toStdString());
}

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

bool parseAll(Context &ctx, const QStringList &args, QList<Named> *out, const QString &what)
{
    for (const QString &a : args) {
        const auto n = parseNamed(a);
        if (!n) {
            ctx.error(QStringLiteral("%1 \"%2\" is neither a dotted IPv4 address of a controller nor a MAC "
                                     "such as 00:1C:5A:00:00:01")
                          .arg(what, visible(a)));
            return false;
        }
        *out << *n;
    }
    return true;
}

QString SearchResult::ipOf(const QString &mac) const
{
    for (const Found &f : found)
        if (f.mac == mac)
            return f.ip;
    return {};
}

QString SearchResult::macOf(const QString &ip) const
{
    for (const Found &f : found)
        if (f.ip == ip)
            return f.mac;
    return {};
}

Search::Search(Context &ctx)
    : m_ctx(ctx)
{
    m_timer.setSingleShot(true);
    // A search lasts its full time: a coarse timer may end it 5 % early.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Search::end);
}

Search::~Search() = default;

void Search::start(const QString &adapter, Then then, const Wanted &wanted)
{
    m_then = std::move(then);
    m_wanted = wanted;
    zarn::EngineConfig config;
    if (!searchConfig(m_ctx, adapter, &config)) {
        m_then(false, QStringLiteral("no search"));
        return;
    }
    m_engine = std::make_unique<zarn::DiscoveryEngine>(config);
    if (!m_engine->open() || !m_engine->search()) {
        const QString why = QStringLiteral("search failed: ")
            + m_engine->errorString().replace(QLatin1Char('\n'), QStringLiteral(": "));
        m_engine.reset();
        m_then(false, why);
        return;
    }
    m_ctx.progress.live(QStringLiteral("searching..."));
    m_defer.emplace();
    connect(&m_ctx.interrupts, &Interrupts::interrupted, this, &Search::end);
    if (m_wanted.count() > 0)
        connect(m_engine.get(), &zarn::DiscoveryEngine::deviceAdded, this, &Search::answered);
    if (m_ctx.interrupts.caught()) {
        QMetaObject::invokeMethod(this, &Search::end, Qt::QueuedConnection);
        return;
    }
    m_timer.start(m_ctx.settings.searchMs);
}

void Search::answered()
{
    QStringList macs, addresses;
    for (const discovery::DeviceRecord &r : m_engine->devices()) {
        macs << QString::fromStdString(r.macText).toUpper();
        addresses << plainAddress(QString::fromStdString(r.ipAddress));
    }
    for (const QString &m : m_wanted.macs)
        if (!macs.contains(m))
            return;
    for (const QString &a : m_wanted.addresses)
        if (!addresses.contains(a))
            return;
    if (m_ctx.verbose)
        m_ctx.error(QStringLiteral("search ended early: all %1 named controllers answered").arg(m_wanted.count()));
    end();
}

void Search::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_timer.stop();
    m_defer.reset();
    m_ctx.progress.endLive();
    m_result.ran = true;
    for (const discovery::DeviceRecord &r : m_engine->devices()) {
        const QString mac = QString::fromStdString(r.macText).toUpper();
        const QString ip = plainAddress(QString::fromStdString(r.ipAddress));
        if (mac.isEmpty() || ip.isEmpty())
            continue;
        m_result.found << Found { mac, ip, r };
    }
    // Adapters the search skipped are told with --verbose, or when nobody
    // answered (where they may be why).
    if (m_ctx.verbose || m_result.found.isEmpty())
        for (const zarn::SkippedAdapter &s : m_engine->skippedAdapters())
            m_ctx.error(QStringLiteral("adapter %1 not searched: %2").arg(visible(s.name), visible(s.reason)));
    if (m_engine->droppedReplies() > 0)
        m_ctx.error(QStringLiteral("%1 more controllers answered than the %2 one search lists")
                        .arg(m_engine->droppedReplies())
                        .arg(zarn::DiscoveryEngine::kTableSize));
    // The engine stays open to the end: replies still on their way once the
    // named have answered find a socket, not a refusal that upsets the sender.
    disconnect(m_engine.get(), nullptr, this, nullptr);
    QMetaObject::invokeMethod(
        this, [this] { m_then(true, {}); }, Qt::QueuedConnection);
}

void searchOrSkip(Context &ctx, bool skip, const QString &adapter, const Wanted &wanted,
    std::function<void(const SearchResult &)> then)
{
    if (skip) {
        then(SearchResult {});
        return;
    }
    Search *search = ctx.make<Search>(ctx);
    search->start(
        adapter,
        [&ctx, search, then](bool ok, const QString &why) {
            if (!ok)
                ctx.error(why + QStringLiteral("; going by the addresses given or in the file"));
            then(ok ? search->result() : SearchResult {});
        },
        wanted);
}

bool settleTargets(Context &ctx, QList<Target> &targets, const QStringList &notFound)
{
    targets = unique(targets);
    for (const QString &n : notFound)
        ctx.error(n);
    return distinctAddresses(ctx, targets);
}

Runner::Runner(Context &ctx, const QList<Target> &targets, std::function<Plan(int)> planFor, QString verb)
    : m_ctx(ctx)
    , m_targets(targets)
    , m_planFor(std::move(planFor))
    , m_verb(std::move(verb))
    , m_links(ctx.settings.controlPort)
    , m_results(targets.size())
    , m_phase(targets.size(), Phase::Connecting)
{
}

void Runner::run(std::function<void()> then)
{
    m_then = std::move(then);
    m_defer.emplace();
    QList<LinkSet::Controller> list;
    for (const Target &t : m_targets)
        list.append({ t.mac, t.address });
    m_links.setReplyTimeoutMs(m_ctx.settings.replyTimeoutMs);
    m_links.setControllers(list);
    connect(&m_links, &LinkSet::stateChanged, this, &Runner::stateChanged);
    connect(&m_links, &LinkSet::connectionFailed, this, &Runner::connectionFailed);
    connect(&m_links, &LinkSet::controllerFinished, this,
        [this](LinkSet::BatchId, int i, const JobResult &r) { jobEnded(i, r); });
    connect(&m_links, &LinkSet::lineSent, this, [this](int i, const QByteArray &) { ++m_results[i].linesSent; });
    connect(&m_ctx.interrupts, &Interrupts::interrupted, this, &Runner::cancelAll);
    m_left = int(m_targets.size());
    for (int i = 0; i < m_targets.size(); ++i) {
        if (m_ctx.interrupts.caught())
            break;
        m_links.connectLink(i, m_ctx.settings.connectTimeoutMs);
        if (m_phase[i] == Phase::Connecting && m_links.link(i)->state() == QAbstractSocket::UnconnectedState)
            fail(i, QStringLiteral("no controller can be at %1").arg(m_targets[i].address));
    }
    if (m_ctx.interrupts.caught())
        cancelAll();
    showLive();
    if (m_left == 0)
        QMetaObject::invokeMethod(this, &Runner::allEnded, Qt::QueuedConnection);
}

void Runner::stateChanged(int i, QAbstractSocket::SocketState s)
{
    if (m_phase[i] != Phase::Connecting)
        return;
    if (s == QAbstractSocket::ConnectedState) {
        m_phase[i] = Phase::Running;
        m_results[i].reached = true;
        m_links.runEach({ i }, [this](int index) { return m_planFor(index); });
    }
}

void Runner::connectionFailed(int i, LinkFailure failure)
{
    if (failure == LinkFailure::TimedOut)
        fail(i, QStringLiteral("no connection within %1 ms").arg(m_ctx.settings.connectTimeoutMs));
    else
        fail(i, QStringLiteral("cannot connect: ") + m_links.link(i)->errorString());
}

void Runner::jobEnded(int i, const JobResult &r)
{
    if (m_phase[i] != Phase::Running)
        return;
    Result &res = m_results[i];
    res.ok = r.outcome == Outcome::Done;
    res.why = r.outcome == Outcome::Done ? QStringLiteral("done") : jobFailure(r);
    res.job = r;
    end(i);
}

void Runner::fail(int i, const QString &why)
{
    if (m_phase[i] != Phase::Connecting)
        return;
    m_results[i].why = why;
    end(i);
}

void Runner::end(int i)
{
    m_phase[i] = Phase::Ended;
    // Said goodbye politely, after whatever is still on its way.
    if (DeviceLink *l = m_links.link(i); l && l->isConnected())
        l->disconnectFromHost();
    else
        m_links.abort(i);
    --m_left;
    if (onFinished)
        onFinished(i);
    showLive();
    if (m_left == 0)
        QMetaObject::invokeMethod(this, &Runner::allEnded, Qt::QueuedConnection);
}

void Runner::allEnded()
{
    if (!m_then)
        return;
    m_ctx.progress.endLive();
    m_defer.reset();
    const auto then = std::move(m_then);
    m_then = nullptr;
    then();
}

void Runner::cancelAll()
{
    for (int i = 0; i < m_targets.size(); ++i) {
        if (m_phase[i] == Phase::Connecting)
            fail(i, QStringLiteral("interrupted before it was connected"));
        else if (m_phase[i] == Phase::Running)
            m_links.link(i)->cancelAll();
    }
}

void Runner::showLive()
{
    if (m_left > 0)
        m_ctx.progress.live(QStringLiteral("%1: %2 of %3 controllers done")
                                .arg(m_verb)
                                .arg(m_targets.size() - m_left)
                                .arg(m_targets.size()));
}

namespace option {

QCommandLineOption noSearch()
{
    return { QStringLiteral("no-search"),
        QStringLiteral("Do not search: go by the addresses given and those in the file.") };
}

QCommandLineOption adapter()
{
    return { QStringLiteral("adapter"),
        QStringLiteral("Search on this one network adapter (a name such as eth1, or one of its addresses)."),
        QStringLiteral("NAME|ADDRESS") };
}

QCommandLineOption json()
{
    return { QStringLiteral("json"), QStringLiteral("Print the results as JSON.") };
}

QCommandLineOption verbose()
{
    return { QStringLiteral("verbose"),
        QStringLiteral("Also tell the network adapters the search skipped, and why, and a search that ended early "
                       "because every named controller answered.") };
}

QCommandLineOption map(const QString &description)
{
    return QCommandLineOption(QStringLiteral("map"), description, QStringLiteral("MAC=ADDRESS"));
}

} // namespace option

Parser::Parser(Context &context, const Command &cmd)
    : ctx(context)
    , command(cmd)
{
    p.setApplicationDescription(cmd.description);
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addOption(help);
    for (const Positional &a : cmd.positionals)
        p.addPositionalArgument(a.name, a.description, a.syntax);
    p.addOptions(cmd.options);
}

bool Parser::parse(const QStringList &args, int *code)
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
    ctx.verbose = p.optionNames().contains(QStringLiteral("verbose"));
    if (p.isSet(help)) {
        QString text = p.helpText();
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        text.replace(0, end, QStringLiteral("Usage: tessellan %1 %2").arg(command.name, command.synopsis));
        print(stdout, text);
        *code = Done;
        return false;
    }
    return true;
}

int Parser::usage(const QString &why)
{
    ctx.error(QStringLiteral("%1: %2").arg(command.name, why));
    print(stderr,
        QStringLiteral("Usage: tessellan %1 %2\nTry 'tessellan %1 --help' for more.\n")
            .arg(command.name, command.synopsis));
    return Trouble;
}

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

void namedTargets(const QList<Named> &named, const SearchResult &s, const WallFile *file, QList<Target> *targets,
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
}

void namedOrFound(Context &ctx, const std::shared_ptr<Parser> &ps, bool allWhenNone, const QString &nothing,
    std::function<void(const QList<Target> &targets, const QStringList &notFound)> then)
{
    const QStringList given = ps->p.positionalArguments();
    if (given.isEmpty() && !allWhenNone)
        return ctx.finish(ps->usage(QStringLiteral("name at least one ADDRESS")));
    if (given.isEmpty() && ps->isSet("no-search"))
        return ctx.finish(ps->usage(QStringLiteral("with --no-search, name at least one ADDRESS")));
    QList<Named> named;
    if (!parseAll(ctx, given, &named))
        return ctx.finish(Trouble);
    Wanted wanted;
    for (const Named &n : named)
        wanted.add(n);
    searchOrSkip(ctx, ps->isSet("no-search"), ps->value("adapter"), wanted,
        [&ctx, named, nothing, then = std::move(then)](const SearchResult &s) {
            if (ctx.interrupts.caught())
                return ctx.finish(ctx.interruptedExit(QStringLiteral("nothing was sent")));
            QList<Target> targets;
            QStringList notFound;
            if (named.isEmpty()) {
                for (const Found &f : s.found)
                    targets << Target { f.mac, f.ip, -1 };
                if (targets.isEmpty()) {
                    ctx.error(QStringLiteral("no controller answered the search: ") + nothing);
                    return ctx.finish(Failed);
                }
            }
            namedTargets(named, s, nullptr, &targets, &notFound);
            if (!settleTargets(ctx, targets, notFound))
                return ctx.finish(Trouble);
            then(targets, notFound);
        });
}

bool parseMaps(Parser &ps, QList<Mapping> *maps)
{
    for (const QString &m : ps.values("map")) {
        const qsizetype eq = m.indexOf(QLatin1Char('='));
        const auto from = parseNamed(m.left(eq));
        QList<Named> to;
        if (eq < 0 || !from || !from->isMac) {
            ps.usage(QStringLiteral("--map wants MAC=ADDRESS, not \"%1\"").arg(visible(m)));
            return false;
        }
        if (!parseAll(ps.ctx, { m.mid(eq + 1) }, &to, QStringLiteral("--map")))
            return false;
        *maps << Mapping { from->text, to.first() };
    }
    return true;
}

QString mappedAddress(const Mapping &m, const SearchResult &s, QStringList *notFound)
{
    if (!m.to.isMac)
        return m.to.text;
    const QString address = s.ipOf(m.to.text);
    if (address.isEmpty())
        *notFound << QStringLiteral("%1 (--map %2=%1): no search answer names it").arg(m.to.text, m.mac);
    return address;
}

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

Wanted fileWanted(const WallFile &file, const QList<Named> &named, const QList<Mapping> &maps)
{
    Wanted w;
    for (const Named &n : named)
        w.add(n);
    if (named.isEmpty() && maps.isEmpty())
        for (const WallEntry &e : file.controllers)
            w.macs << e.mac;
    for (const Mapping &m : maps)
        w.add(m.to);
    return w;
}

bool readFile(Context &ctx, const QString &name, WallFile *file, bool sends)
{
    QString why;
    if (readWallFile(name, file, &why))
        return true;
    ctx.error(visible(why));
    if (sends)
        ctx.error(QStringLiteral("nothing sent"));
    return false;
}

} // namespace cli
