#include "device_search.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

namespace tv {

namespace {

// Lines without their CR LF (or LF); a last line without an end still counts.
bool readLines(const QString &path, QList<QByteArray> *lines, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot read %1 !").arg(QDir::toNativeSeparators(path));
        return false;
    }
    lines->clear();
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        lines->append(line);
    }
    return true;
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

bool readHandOff(const QString &folder, int limit, HandOff *out, QString *error)
{
    const QDir dir(folder);
    QList<QByteArray> macLines, ipLines;
    if (!readLines(dir.filePath(QStringLiteral("MAC.txt")), &macLines, error))
        return false;
    if (!readLines(dir.filePath(QStringLiteral("IP.txt")), &ipLines, error))
        return false;
    const QString addressLine = ipLines.isEmpty() ? QString() : QString::fromLatin1(ipLines.last());
    HandOff h;
    h.found = int(macLines.size());
    for (int i = 0; i < macLines.size() && i < limit; ++i) {
        h.macs << QString::fromLatin1(macLines.at(i).left(17));
        h.ips << plainAddress(addressLine, i);
    }
    *out = h;
    return true;
}

DeviceSearch::DeviceSearch(QString folder, QString program, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_program(std::move(program))
    , m_timeoutMs(timeoutMs)
{
}

QString DeviceSearch::programPath() const
{
    return QDir(m_folder).filePath(m_program);
}

DeviceSearch::Outcome DeviceSearch::run(QString *error)
{
    QProcess zarn;
    zarn.setProgram(programPath());
    zarn.setWorkingDirectory(m_folder);
    zarn.setProcessChannelMode(QProcess::ForwardedChannels);
    zarn.setStandardInputFile(QProcess::nullDevice());

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&zarn, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&zarn, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });

    zarn.start();
    if (zarn.state() == QProcess::NotRunning && zarn.error() == QProcess::FailedToStart) {
        if (error)
            *error = QStringLiteral("Cannot start %1 !").arg(QDir::toNativeSeparators(programPath()));
        return Outcome::NotStarted;
    }
    timer.start(m_timeoutMs);
    if (zarn.state() != QProcess::NotRunning)
        loop.exec();

    if (zarn.error() == QProcess::FailedToStart) {
        if (error)
            *error = QStringLiteral("Cannot start %1 !").arg(QDir::toNativeSeparators(programPath()));
        return Outcome::NotStarted;
    }
    if (zarn.state() != QProcess::NotRunning) {
        zarn.kill();
        zarn.waitForFinished(2000);
        if (error)
            *error = QStringLiteral("ZARN did not end within %1 s and was stopped. The device list is empty !")
                         .arg(m_timeoutMs / 1000.0, 0, 'g', 3);
        return Outcome::TimedOut;
    }
    // A ZARN that could not search writes no files: what is there is stale.
    if (zarn.exitStatus() != QProcess::NormalExit || zarn.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ZARN could not search (exit code %1). The device list is empty !")
                         .arg(zarn.exitStatus() == QProcess::NormalExit ? zarn.exitCode() : -1);
        return Outcome::Failed;
    }
    return Outcome::Finished;
}

} // namespace tv
