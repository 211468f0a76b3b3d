// Device search: runs ZARN from the wall tool's folder, waits for it to end
// and reads the two hand-off files it leaves there. No widgets.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QIODevice;
class QProcess;
class QTimer;

namespace tv {

// ZARN's device counter is 8-bit, so "MAC.txt" lines past this many are
// not counted.
inline constexpr int kMaxDevices = 255;

// What the hand-off files say. `macs` holds one entry per "MAC.txt" line
// (its first 17 characters), `ips` the dotted address of each entry.
struct HandOff {
    QStringList macs;
    QStringList ips;
    int found = 0; // entries before the 10-socket limit was applied, counted up to kMaxDevices
    bool moreFound = false; // further lines followed the ones counted
};

// Reads "MAC.txt" and the last line of "IP.txt" in `folder`, keeping at
// most `limit` entries. False with `error` set when a file cannot be read.
// Holds a bounded amount of either file, whatever its size.
bool readHandOff(const QString &folder, int limit, HandOff *out, QString *error);

// The readers behind readHandOff, on an open device read in fixed blocks.
// The first 17 characters of each of the first `limit` lines are appended
// to `macs`; returns the number of lines, counted up to
// max(limit, kMaxDevices) with `more` telling whether any followed, or -1
// on a read error.
int readMacLines(QIODevice *dev, int limit, QStringList *macs, bool *more = nullptr);
// The first `keep` bytes of the device's last line, without its line end,
// found by reading back from the end. False on a sequential device or a
// read error.
bool readLastLine(QIODevice *dev, qsizetype keep, QByteArray *line);

// One 15-character "IP.txt" field to a plain dotted address: each of the
// four 3-character fields parsed as a number (blanks skipped; empty or not
// numeric gives 0).
QString plainAddress(const QString &addressLine, int entry);

// Runs ZARN without waiting on it: start() returns at once and finished()
// comes when ZARN has ended, failed to start, or outlived the bound and was
// stopped.
class DeviceSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 10000;
    // After the bound: time to end when asked, then to be reaped when killed.
    static constexpr int kStopGraceMs = 500;
    static constexpr int kKillWaitMs = 2000;

    // `folder` holds ZARN and receives its files; `program` is its file name.
    explicit DeviceSearch(QString folder, QString program = QStringLiteral("ZARN"), int timeoutMs = kDefaultTimeoutMs,
        QObject *parent = nullptr);
    ~DeviceSearch() override;

    enum class Outcome { Running, Finished, NotStarted, TimedOut, Failed };
    void start();
    Outcome outcome() const { return m_outcome; }
    // Why it did not finish, as the operator is told.
    QString error() const { return m_error; }

    QString folder() const { return m_folder; }
    QString programPath() const;
    int timeoutMs() const { return m_timeoutMs; }

signals:
    // ZARN outlived the bound; it is being stopped now.
    void stopping();
    void finished();

private:
    void ended();
    void expired();
    void finish(Outcome outcome, const QString &error = {});

    QString m_folder;
    QString m_program;
    int m_timeoutMs;
    QProcess *m_zarn = nullptr;
    QTimer *m_timer;
    enum class Stage { Idle, Waiting, Terminating, Killing, Done } m_stage = Stage::Idle;
    Outcome m_outcome = Outcome::Running;
    QString m_error;
};

} // namespace tv
