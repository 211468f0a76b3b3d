// The wall jobs: a backup (controllers to a wall file) and a restore (a
// file's sections, or a designer's plans, to controllers), the one road for
// the command line, TV's Save/Open wall and the designer's Send.
//
// A backup asks everything that could refuse it (the earlier file, whether
// the file can be written, the entries a --map moves) before it reads any
// controller, keeps what controllers cannot report (the layout, the wall,
// entries not read now) and writes the file whole or not at all. A restore
// runs each controller's plan side by side, each ending with a read that
// confirms its last lines, and gives each controller one outcome
// (restore_outcome.h). Both run on a link set whose controllers are
// connected; a caller that connects them itself (the command line) uses the
// same pieces controller by controller: plan, take, then write or results.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "link_set.h"
#include "restore_outcome.h"
#include "wall_file.h"

namespace tv {

// A replacement: the file's entry of `from` (the controller taken away)
// becomes that of `to` (the one put in its place), as `--map FROM=TO`.
struct MacMove {
    QString from, to;
    QString address; // where `to` answers; empty: keep the entry's
    bool operator==(const MacMove &) const = default;
};

// How the listed controllers meet a file's entries, by MAC.
struct ListedMatch {
    QMap<int, int> entries; // listed controller -> its entry
    QList<int> absent; // listed controllers the file holds no entry for
    QList<int> unlisted; // entries no listed controller has
    QList<int> noMac; // of `absent`, those whose MAC is not known
    // Exactly one of each: the entry's controller was replaced by the
    // listed one. More than one of either cannot be paired by MAC alone,
    // and a controller without a MAC would have no place in the file.
    bool oneReplacement() const { return absent.size() == 1 && unlisted.size() == 1 && noMac.isEmpty(); }
};
ListedMatch matchListed(const WallFile &file, const QStringList &listedMacs);

// A wall file written over the one at `path`, keeping what that one holds:
// `merge` gets the earlier file (empty where none stands) and gives the
// new one, written whole or not at all. False: `error` says why and the
// file is as it was; `unreadable` tells that the earlier file could not
// be read (written over, what it holds would be lost).
bool writeOver(const QString &path, const std::function<WallFile(const WallFile &earlier)> &merge, QString *error,
    bool *unreadable = nullptr);

// ------------------------------------------------------------------ backup

struct BackupResult {
    enum class State { Read, NotRead };
    State state = State::NotRead;
    QString mac, address;
    QString why; // not read: why ("no reply to RBY within 5000 ms")
    QStringList leftOut; // read: values outside their range, their sections left out
    bool keptEarlier = false; // not read: the earlier file's entry stays
};

class BackupJob : public QObject {
    Q_OBJECT
public:
    enum class Refusal { None, Unreadable, Unwritable };

    explicit BackupJob(QObject *parent = nullptr);

    // Before any controller is read: the earlier file at `path` (where one
    // stands there) read whole, and whether `path` can be written.
    Refusal open(const QString &path, QString *error);
    bool hadEarlier() const { return m_hadEarlier; }
    const WallFile &earlier() const { return m_earlier; }
    // The earlier entry of `move.from` goes to `move.to` (any entry of
    // `to` dropped); false when the file holds none of `from`.
    bool move(const MacMove &move);

    static Plan plan() { return seq::readAll(); }
    // One controller's read ended: its entry, as it reported it (under
    // `mac` and `address`), or the earlier one kept.
    const BackupResult &take(
        int index, const QString &mac, const QString &address, const JobResult &job, const ControllerModel &model);
    // One the read never reached (not connected, refused, interrupted).
    const BackupResult &notRead(int index, const QString &mac, const QString &address, const QString &why);

    // Reads `indexes` of `links` side by side, then writes: finished() once
    // the file is written or has failed (writeError()). A new list of
    // controllers ends the job unwritten (abandoned()).
    void start(LinkSet &links, const QList<int> &indexes);
    bool running() const { return m_batch != 0; }

    // The earlier file with every entry read now, written whole or not at
    // all. False: the message ("FILE: cannot write: REASON; FILE is left as
    // it was") in writeError().
    bool write();
    QString writeError() const { return m_writeError; }
    const WallFile &written() const { return m_written; }

    const QMap<int, BackupResult> &results() const { return m_results; }
    const QList<WallEntry> &fresh() const { return m_fresh; }
    // What the file kept from the earlier one: "the wall, the layout of 2
    // controllers, 1 entry not read now"; empty for none.
    QString keptText() const;

signals:
    void controllerDone(int index, const tv::BackupResult &result);
    void finished();
    void abandoned();

private:
    QString m_path;
    WallFile m_earlier, m_written;
    bool m_hadEarlier = false;
    QMap<int, BackupResult> m_results;
    QList<WallEntry> m_fresh;
    QString m_writeError;
    LinkSet::BatchId m_batch = 0;
    QList<QMetaObject::Connection> m_watch;
};

// ----------------------------------------------------------------- restore

class RestoreJob : public QObject {
    Q_OBJECT
public:
    explicit RestoreJob(QObject *parent = nullptr);

    // Controller `index` takes `entry`'s `sections` (restorePlan).
    void add(int index, const WallEntry &entry, SectionSet sections);
    // Controller `index` takes `plan` as it is (the designer's wall).
    void addPlan(int index, const Plan &plan);
    void clear();
    QList<int> indexes() const { return m_plans.keys(); }
    Plan plan(int index) const { return m_plans.value(index); }

    // One controller's job ended.
    const RestoreOutcome &take(int index, const JobResult &job);
    // One no job reached.
    const RestoreOutcome &notReached(int index, const QString &reason);

    // Every added controller side by side on `links`: finished() once each
    // has ended; abandoned() if a new list of controllers took the links.
    void start(LinkSet &links);
    bool running() const { return m_batch != 0; }
    LinkSet::BatchId batch() const { return m_batch; }

    const QMap<int, RestoreOutcome> &results() const { return m_results; }
    int restoredCount() const;

signals:
    void controllerDone(int index, const tv::RestoreOutcome &outcome);
    void finished();
    void abandoned();

private:
    QMap<int, Plan> m_plans;
    QMap<int, RestoreOutcome> m_results;
    LinkSet::BatchId m_batch = 0;
    QList<QMetaObject::Connection> m_watch;
};

} // namespace tv
