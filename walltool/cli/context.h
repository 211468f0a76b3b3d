// What every subcommand shares while the program runs: its output, the
// progress on stderr, the interrupts, and the settings the environment
// gives. One lives for the whole program; a command ends by calling
// finish() with its exit status.
#pragma once

#include <QObject>
#include <QString>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace cli {

void print(FILE *to, const QString &text);

// stderr: a line per event, and on a terminal one live line under them.
class Progress {
public:
    Progress();
    void line(const QString &text);
    void live(const QString &text);
    void endLive();

private:
    void clearLive();
    void drawLive();
    bool m_tty;
    QString m_live;
};

// SIGINT and SIGTERM. While a stage that waits on the network runs (the
// search, the controllers' work) a signal becomes an event, so that the
// work unwinds and says what was left; anywhere else (a file that blocks
// in open() or read(), a full pipe on stdout) the program ends at once, as
// nothing is in flight.
class Interrupts : public QObject {
    Q_OBJECT
public:
    Interrupts();
    ~Interrupts() override;
    int caught() const;
    int exitCode() const { return 128 + caught(); }

    // Signals wait for the event loop while one of these lives.
    class Defer {
    public:
        Defer();
        ~Defer();
        Defer(const Defer &) = delete;
        Defer &operator=(const Defer &) = delete;
    };

signals:
    void interrupted();

private:
    QSocketNotifier *m_notifier = nullptr;
    bool m_told = false;
};

// Read once at the start.
struct Settings {
    quint16 controlPort = 23;
    // A controller that takes longer than this to accept the connection
    // counts as not there; the others go on meanwhile.
    int connectTimeoutMs = 3000;
    int replyTimeoutMs = 0;
    int searchMs = 1000;
    QString searchLoopback; // TESSELLAN_SEARCH_LOOPBACK, for tests
    static Settings fromEnvironment();
};

class Context {
public:
    Context();
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    Progress progress;
    Interrupts interrupts;
    const Settings settings;
    // Set by the command's options (--verbose).
    bool verbose = false;

    void out(const QString &line) { print(stdout, line + QLatin1Char('\n')); }
    void error(const QString &text) { progress.line(text); }
    // The interrupt's line ("interrupted: what") and its exit status.
    int interruptedExit(const QString &what);

    // Keeps a stage of a command (a search, a runner) until the program ends,
    // so that it may end from inside its own signals.
    template <class T, class... Args> T *make(Args &&...args)
    {
        auto p = std::make_unique<T>(std::forward<Args>(args)...);
        T *raw = p.get();
        m_kept.push_back(std::move(p));
        return raw;
    }

    // The command has ended with `code`: the output is flushed and checked,
    // an interrupt's status wins, and onFinished is told (once).
    void finish(int code);
    bool finished() const { return m_code.has_value(); }
    int exitCode() const { return m_code.value_or(2); }
    std::function<void(int code)> onFinished;

private:
    std::vector<std::unique_ptr<QObject>> m_kept;
    std::optional<int> m_code;
};

} // namespace cli
