#include "device_search.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tv {

namespace {

constexpr qsizetype kBlock = 64 * 1024;
constexpr qsizetype kMacChars = 17;
constexpr qsizetype kIpChars = 15;

// Index of the last byte in [0, end) that `match` accepts, -1 if none,
// -2 on a read error. Reads back from `end` one block at a time.
template <typename Match> qint64 findBack(QIODevice *dev, QByteArray &buf, qint64 end, Match match)
{
    while (end > 0) {
        const qint64 from = std::max<qint64>(0, end - kBlock);
        const qint64 len = end - from;
        if (!dev->seek(from) || dev->read(buf.data(), len) != len)
            return -2;
        for (qint64 i = len - 1; i >= 0; --i)
            if (match(buf.at(i)))
                return from + i;
        end = from;
    }
    return -1;
}

QString cannotRead(const QString &path)
{
    return QStringLiteral("Cannot read %1 !").arg(QDir::toNativeSeparators(path));
}

int fieldNumber(const QString &field)
{
    int n = 0;
    bool any = false;
    for (QChar c : field) {
        if (c == QLatin1Char(' '))
            continue;
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        n = n * 10 + (c.unicode() - '0');
        any = true;
    }
    return any ? n : 0;
}

} // namespace

QString plainAddress(const QString &addressLine, int entry)
{
    QStringList parts;
    for (int f = 0; f < 4; ++f)
        parts << QString::number(fieldNumber(addressLine.mid(15 * entry + 4 * f, 3)));
    return parts.join(QLatin1Char('.'));
}

int readMacLines(QIODevice *dev, int limit, QStringList *macs, bool *more)
{
    const int countTo = std::max(limit, kMaxDevices);
    if (more)
        *more = false;
    QByteArray buf(kBlock, Qt::Uninitialized);
    QByteArray head; // first characters of the current line
    bool inLine = false;
    bool tailText = false; // past the head, something other than CR: the head's CRs are not the line end
    int lines = 0;
    auto endLine = [&] {
        if (lines < limit) {
            if (!tailText)
                while (head.endsWith('\r'))
                    head.chop(1);
            macs->append(QString::fromLatin1(head));
        }
        ++lines;
        head.clear();
        inLine = tailText = false;
    };
    qint64 n;
    while ((n = dev->read(buf.data(), buf.size())) > 0) {
        const char *p = buf.constData();
        const char *const end = p + n;
        while (p < end) {
            if (lines == countTo) {
                if (more)
                    *more = true;
                return lines;
            }
            const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            const char *stop = nl ? nl : end;
            inLine = true;
            if (lines < limit) {
                const qsizetype take = std::min<qsizetype>(kMacChars - head.size(), stop - p);
                head.append(p, take);
                if (!tailText)
                    tailText = std::any_of(p + take, stop, [](char c) { return c != '\r'; });
            }
            if (!nl)
                break;
            endLine();
            p = nl + 1;
        }
    }
    if (n < 0)
        return -1;
    if (inLine)
        endLine();
    return lines;
}

bool readLastLine(QIODevice *dev, qsizetype keep, QByteArray *line)
{
    line->clear();
    if (dev->isSequential())
        return false;
    if (keep <= 0)
        return true;
    qint64 end = dev->size();
    char c;
    // One LF ends the last line, and CRs before it are not part of it.
    if (end > 0) {
        if (!dev->seek(end - 1) || !dev->getChar(&c))
            return false;
        if (c == '\n')
            --end;
    }
    QByteArray buf(kBlock, Qt::Uninitialized);
    const qint64 lastText = findBack(dev, buf, end, [](char c) { return c != '\r'; });
    if (lastText == -2)
        return false;
    end = lastText + 1;
    const qint64 lf = findBack(dev, buf, end, [](char c) { return c == '\n'; });
    if (lf == -2)
        return false;
    const qint64 start = lf + 1;
    const qint64 len = std::min<qint64>(keep, end - start);
    if (len > 0) {
        line->resize(len);
        if (!dev->seek(start) || dev->read(line->data(), len) != len)
            return false;
    }
    return true;
}

bool readHandOff(const QString &folder, int limit, HandOff *out, QString *error)
{
    const QDir dir(folder);
    const QString macPath = dir.filePath(QStringLiteral("MAC.txt"));
    const QString ipPath = dir.filePath(QStringLiteral("IP.txt"));
    QFile mac(macPath), ip(ipPath);
    HandOff h;
    if (!mac.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || (h.found = readMacLines(&mac, limit, &h.macs, &h.moreFound)) < 0) {
        if (error)
            *error = cannotRead(macPath);
        return false;
    }
    // Only the fields of the listed entries are used.
    QByteArray addressLine;
    if (!ip.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
        || !readLastLine(&ip, kIpChars * h.macs.size(), &addressLine)) {
        if (error)
            *error = cannotRead(ipPath);
        return false;
    }
    const QString address = QString::fromLatin1(addressLine);
    for (int i = 0; i < h.macs.size(); ++i)
        h.ips << plainAddress(address, i);
    *out = h;
    return true;
}

DeviceSearch::DeviceSearch(QString folder, QString program, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_program(std::move(program))
    , m_timeoutMs(timeoutMs)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &DeviceSearch::expired);
}

DeviceSearch::~DeviceSearch()
{
    if (!m_zarn)
        return;
    disconnect(m_zarn, nullptr, this, nullptr);
    // QProcess's destructor waits for the process to end: one still running
    // is stopped and left to be reaped later instead.
    if (m_zarn->state() == QProcess::NotRunning) {
        delete m_zarn;
        return;
    }
    m_zarn->setParent(nullptr);
    connect(m_zarn, &QProcess::finished, m_zarn, &QObject::deleteLater);
    m_zarn->kill();
}

QString DeviceSearch::programPath() const
{
    return QDir(m_folder).filePath(m_program);
}

void DeviceSearch::start()
{
    if (m_stage != Stage::Idle)
        return;
    m_zarn = new QProcess(this);
    m_zarn->setProgram(programPath());
    m_zarn->setWorkingDirectory(m_folder);
    m_zarn->setProcessChannelMode(QProcess::ForwardedChannels);
    m_zarn->setStandardInputFile(QProcess::nullDevice());
    connect(m_zarn, &QProcess::finished, this, &DeviceSearch::ended);
    connect(m_zarn, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            finish(
                Outcome::NotStarted, QStringLiteral("Cannot start %1 !").arg(QDir::toNativeSeparators(programPath())));
    });
    m_stage = Stage::Waiting;
    m_timer->start(m_timeoutMs);
    m_zarn->start();
}

void DeviceSearch::ended()
{
    if (m_stage == Stage::Done)
        return;
    if (m_stage != Stage::Waiting) {
        finish(Outcome::TimedOut,
            QStringLiteral("ZARN did not end within %1 s and was stopped; it may be waiting on one of its messages "
                           "(port 31002 taken by another program, or no usable network). The device list is empty !")
                .arg(m_timeoutMs / 1000.0, 0, 'g', 3));
        return;
    }
    // A ZARN that could not search writes no files: what is there is stale.
    if (m_zarn->exitStatus() != QProcess::NormalExit || m_zarn->exitCode() != 0) {
        finish(Outcome::Failed,
            QStringLiteral("ZARN could not search (exit code %1). The device list is empty !")
                .arg(m_zarn->exitStatus() == QProcess::NormalExit ? m_zarn->exitCode() : -1));
        return;
    }
    finish(Outcome::Finished);
}

void DeviceSearch::expired()
{
    switch (m_stage) {
    case Stage::Waiting:
        // Asked first, then forced; each wait is bounded.
        m_stage = Stage::Terminating;
        emit stopping();
        m_zarn->terminate();
        m_timer->start(kStopGraceMs);
        break;
    case Stage::Terminating:
        m_stage = Stage::Killing;
        m_zarn->kill();
        m_timer->start(kKillWaitMs);
        break;
    case Stage::Killing:
        // Not even reaped after the kill: reported anyway, reaped later.
        m_stage = Stage::Terminating;
        ended();
        break;
    case Stage::Idle:
    case Stage::Done: break;
    }
}

void DeviceSearch::finish(Outcome outcome, const QString &error)
{
    if (m_stage == Stage::Done)
        return;
    m_stage = Stage::Done;
    m_timer->stop();
    m_outcome = outcome;
    m_error = error;
    // Told from the event loop, never from inside start().
    QMetaObject::invokeMethod(this, &DeviceSearch::finished, Qt::QueuedConnection);
}

} // namespace tv
