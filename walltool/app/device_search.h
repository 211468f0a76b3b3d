// Device search: runs ZARN from the wall tool's folder, waits for it to end
// and reads the two hand-off files it leaves there. No widgets.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace tv {

// What the hand-off files say. `macs` holds one entry per "MAC.txt" line
// (its first 17 characters), `ips` the dotted address of each entry.
struct HandOff {
    QStringList macs;
    QStringList ips;
    int found = 0; // entries before the 10-socket limit was applied
};

// Reads "MAC.txt" and the last line of "IP.txt" in `folder`, keeping at
// most `limit` entries. False with `error` set when a file cannot be read.
bool readHandOff(const QString &folder, int limit, HandOff *out, QString *error);

// One 15-character "IP.txt" field to a plain dotted address: each of the
// four 3-character fields parsed as a number (blanks skipped; empty or not
// numeric gives 0).
QString plainAddress(const QString &addressLine, int entry);

class DeviceSearch : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 10000;

    // `folder` holds ZARN and receives its files; `program` is its file name.
    explicit DeviceSearch(QString folder, QString program = QStringLiteral("ZARN"), int timeoutMs = kDefaultTimeoutMs,
        QObject *parent = nullptr);

    enum class Outcome { Finished, NotStarted, TimedOut, Failed };
    // Starts ZARN and waits for it to end; events keep flowing meanwhile.
    // A ZARN that outlives the bound is stopped.
    Outcome run(QString *error = nullptr);

    QString folder() const { return m_folder; }
    QString programPath() const;
    int timeoutMs() const { return m_timeoutMs; }

private:
    QString m_folder;
    QString m_program;
    int m_timeoutMs;
};

} // namespace tv
