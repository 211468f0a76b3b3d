// What the subcommands share: ADDRESS arguments, the search, the targets
// and the runner that works on them side by side, option parsing, and the
// wall file's targets, maps and JSON. Every stage that waits ends with a
// callback on the running event loop.
#pragma once

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "context.h"
#include "discovery_protocol.h"
#include "link_set.h"
#include "registry.h"
#include "wall_file.h"

namespace zarn {
class DiscoveryEngine;
}

namespace cli {

// Text from the network or a file, shown as plain text on one line.
QString visible(const QString &text);

// An ADDRESS argument: a dotted IPv4 address or a MAC text, either case.
struct Named {
    bool isMac = false;
    QString text; // MAC in upper case, address plain dotted
    QString given;
};

std::optional<Named> parseNamed(const QString &given);
// Parses every ADDRESS; false (and the message) on the first malformed one.
bool parseAll(
    Context &ctx, const QStringList &args, QList<Named> *out, const QString &what = QStringLiteral("ADDRESS"));

// The search: one discovery run on every adapter (or the one chosen).
struct Found {
    QString mac, ip;
    discovery::DeviceRecord record;
};

struct SearchResult {
    bool ran = false;
    QList<Found> found;
    QString ipOf(const QString &mac) const;
    QString macOf(const QString &ip) const;
};

// The controllers a command names (MACs, and addresses it wants the MACs
// of): its search ends as soon as every one of them has answered.
struct Wanted {
    QStringList macs, addresses;
    void add(const Named &n) { (n.isMac ? macs : addresses) << n.text; }
    int count() const { return int(macs.size() + addresses.size()); }
};

class Search : public QObject {
public:
    // ok false when no search could go out; `why` says so.
    using Then = std::function<void(bool ok, const QString &why)>;
    explicit Search(Context &ctx);
    ~Search() override;
    // Sends the search (both copies, on every adapter) and waits the full
    // time, or until every one `wanted` names has answered, or an interrupt.
    void start(const QString &adapter, Then then, const Wanted &wanted = {});
    const SearchResult &result() const { return m_result; }

private:
    void end();
    void answered();
    Context &m_ctx;
    Wanted m_wanted;
    std::unique_ptr<zarn::DiscoveryEngine> m_engine;
    std::optional<Interrupts::Defer> m_defer;
    QTimer m_timer;
    SearchResult m_result;
    Then m_then;
    bool m_ended = false;
};

// Searches unless told not to; a search that cannot go out is reported and
// the addresses given or in the file serve instead.
void searchOrSkip(Context &ctx, bool skip, const QString &adapter, const Wanted &wanted,
    std::function<void(const SearchResult &)> then);

// One controller to work on.
struct Target {
    QString mac; // empty: no search named it
    QString address;
    int entry = -1; // its entry in the file, if any

    QString name() const { return mac.isEmpty() ? address : mac + QLatin1Char(' ') + address; }
};

// The targets as they will be worked on: each once, every name that was
// not found told; false when two of them would share an address.
bool settleTargets(Context &ctx, QList<Target> &targets, const QStringList &notFound);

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
        tv::JobResult job; // how its job ended, once it ran
    };

    Runner(Context &ctx, const QList<Target> &targets, std::function<tv::Plan(int)> planFor, QString verb);

    tv::LinkSet &links() { return m_links; }
    const QList<Result> &results() const { return m_results; }
    // Told as each controller ends, before the next is told.
    std::function<void(int index)> onFinished;

    // `then` comes on the event loop once every controller has ended.
    void run(std::function<void()> then);

private:
    enum class Phase { Connecting, Running, Ended };

    void stateChanged(int i, QAbstractSocket::SocketState s);
    // A connect that did not stand (fail() ignores it once past connecting).
    void connectionFailed(int i, tv::LinkFailure failure);
    void jobEnded(int i, const tv::JobResult &r);
    void fail(int i, const QString &why);
    void end(int i);
    void cancelAll();
    void showLive();
    void allEnded();

    Context &m_ctx;
    QList<Target> m_targets;
    std::function<tv::Plan(int)> m_planFor;
    QString m_verb;
    tv::LinkSet m_links;
    QList<Result> m_results;
    QList<Phase> m_phase;
    int m_left = 0;
    std::optional<Interrupts::Defer> m_defer;
    std::function<void()> m_then;
};

// The options most commands take.
namespace option {
QCommandLineOption noSearch();
QCommandLineOption adapter();
QCommandLineOption json();
QCommandLineOption verbose();
// --map MAC=ADDRESS: the entry of MAC goes to another controller.
QCommandLineOption map(const QString &description);
} // namespace option

// A command's own command line, as its Command declares it.
struct Parser {
    Parser(Context &ctx, const Command &command);

    // False: exit with *code (help shown, or a usage error reported).
    bool parse(const QStringList &args, int *code);
    int usage(const QString &why);
    bool isSet(const char *name) const { return p.isSet(QLatin1String(name)); }
    QString value(const char *name) const { return p.value(QLatin1String(name)); }
    QStringList values(const char *name) const { return p.values(QLatin1String(name)); }

    Context &ctx;
    const Command &command;
    QCommandLineParser p;
    QCommandLineOption help { { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help.") };
};

QJsonObject foundJson(const Found &f);
void printJson(const QJsonArray &a);

// Targets named on the command line, for show and backup (no file, or a
// file only to find a MAC's address or an address's MAC).
void namedTargets(const QList<Named> &named, const SearchResult &s, const tv::WallFile *file, QList<Target> *targets,
    QStringList *notFound);

// The controllers a command works on: those its arguments name or, where
// it takes none and `allWhenNone`, every one the search finds. Parsed,
// searched for (the search ends once the named have answered) and settled;
// then `then`. Every way out before `then` finishes the program with its
// message; `nothing` ends the one said where none answered ("nothing shown").
void namedOrFound(Context &ctx, const std::shared_ptr<Parser> &ps, bool allWhenNone, const QString &nothing,
    std::function<void(const QList<Target> &targets, const QStringList &notFound)> then);

struct Mapping {
    QString mac;
    Named to;
};

// False (and the message) on a malformed one.
bool parseMaps(Parser &ps, QList<Mapping> *maps);
// The address a mapping sends to; empty (and told in notFound) when a MAC
// given there did not answer.
QString mappedAddress(const Mapping &m, const SearchResult &s, QStringList *notFound);

// The file's entries to work on (restore and diff): those named, else every
// entry; each mapped entry only where it is mapped.
void fileTargets(const tv::WallFile &file, const QList<Named> &named, const SearchResult &s, QList<Target> *targets,
    QStringList *notFound);
void applyMaps(const tv::WallFile &file, const QList<Mapping> &maps, const SearchResult &s, QList<Target> *targets,
    QStringList *notFound);
// Who restore and diff name: the entries named, else every entry of the
// file (else none, with --map alone), and where each --map sends.
Wanted fileWanted(const tv::WallFile &file, const QList<Named> &named, const QList<Mapping> &maps);
bool readFile(Context &ctx, const QString &name, tv::WallFile *file, bool sends = true);

} // namespace cli
