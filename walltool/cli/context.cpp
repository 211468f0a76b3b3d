#include "context.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "cli.h"
#include "device_link.h"

namespace cli {

void print(FILE *to, const QString &text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), to);
}

Progress::Progress()
    : m_tty(::isatty(STDERR_FILENO) == 1)
{
}

void Progress::line(const QString &text)
{
    clearLive();
    print(stderr, QStringLiteral("tessellan: ") + text + QLatin1Char('\n'));
    drawLive();
}

void Progress::live(const QString &text)
{
    m_live = text;
    clearLive();
    drawLive();
}

void Progress::endLive()
{
    clearLive();
    m_live.clear();
}

void Progress::clearLive()
{
    if (m_tty && !m_live.isEmpty())
        print(stderr, QStringLiteral("\r\033[K"));
}

void Progress::drawLive()
{
    if (m_tty && !m_live.isEmpty()) {
        print(stderr, m_live);
        std::fflush(stderr);
    }
}

namespace {

// The signal handler's own state: a handler can reach nothing else.
int s_signalPipe[2] = { -1, -1 };
volatile std::sig_atomic_t s_signal = 0;
volatile std::sig_atomic_t s_deferSignals = 0;

void onSignal(int sig)
{
    const bool first = s_signal == 0;
    if (first)
        s_signal = sig;
    if (!first || s_deferSignals == 0) {
        static const char text[] = "tessellan: interrupted\n";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(128 + (first ? sig : int(s_signal)));
    }
    const char c = char(sig);
    [[maybe_unused]] ssize_t n = ::write(s_signalPipe[1], &c, 1);
}

int envInt(const char *name, int fallback, int lo, int hi)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v >= lo && v <= hi ? v : fallback;
}

} // namespace

Interrupts::Defer::Defer()
{
    s_deferSignals = s_deferSignals + 1;
}

Interrupts::Defer::~Defer()
{
    s_deferSignals = s_deferSignals - 1;
}

Interrupts::Interrupts()
{
    if (::pipe(s_signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char c = 0;
        if (::read(s_signalPipe[0], &c, 1) == 1 && !m_told) {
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

Interrupts::~Interrupts() = default;

int Interrupts::caught() const
{
    return s_signal;
}

Settings Settings::fromEnvironment()
{
    Settings s;
    s.controlPort = quint16(envInt("TESSELLAN_CONTROL_PORT", control::kPort, 1, 65535));
    s.replyTimeoutMs = envInt("TESSELLAN_REPLY_TIMEOUT_MS", tv::DeviceLink::kDefaultReplyTimeoutMs, 10, 600000);
    s.searchMs = envInt("TESSELLAN_SEARCH_MS", 1000, 1, 60000);
    s.searchLoopback = qEnvironmentVariable("TESSELLAN_SEARCH_LOOPBACK");
    return s;
}

Context::Context()
    : settings(Settings::fromEnvironment())
{
}

Context::~Context() = default;

int Context::interruptedExit(const QString &what)
{
    progress.endLive();
    error(QStringLiteral("interrupted: ") + what);
    return interrupts.exitCode();
}

void Context::finish(int code)
{
    if (m_code)
        return;
    // Output that did not all arrive is a failure, whatever was done.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int e = errno;
        error(QStringLiteral("cannot write to standard output: ") + QString::fromLocal8Bit(std::strerror(e)));
        if (code == Done)
            code = Trouble;
    }
    if (interrupts.caught())
        code = interrupts.exitCode();
    m_code = code;
    if (onFinished)
        onFinished(code);
}

} // namespace cli
