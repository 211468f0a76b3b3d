#include "wall_jobs.h"

#include <QFileInfo>

#include "file_write.h"

namespace tv {

namespace {

// Watches one batch of `links`: each controller's end, the batch's end,
// and a new list of controllers, which takes the batch's links with it.
template <typename Job>
QList<QMetaObject::Connection> watchBatch(LinkSet &links, Job *job, LinkSet::BatchId *batch,
    std::function<void(int, const JobResult &)> ended, std::function<void()> done)
{
    QList<QMetaObject::Connection> out;
    out << QObject::connect(
        &links, &LinkSet::controllerFinished, job, [batch, ended](LinkSet::BatchId b, int i, const JobResult &r) {
            if (b == *batch)
                ended(i, r);
        });
    out << QObject::connect(
        &links, &LinkSet::batchFinished, job, [batch, done](LinkSet::BatchId b, const QMap<int, JobResult> &) {
            if (b == *batch)
                done();
        });
    out << QObject::connect(&links, &LinkSet::controllersChanged, job, [batch, job] {
        if (*batch == 0)
            return;
        *batch = 0;
        emit job->abandoned();
    });
    return out;
}

void unwatch(QList<QMetaObject::Connection> &watch)
{
    for (const QMetaObject::Connection &c : std::as_const(watch))
        QObject::disconnect(c);
    watch.clear();
}

} // namespace

ListedMatch matchListed(const WallFile &file, const QStringList &listedMacs)
{
    ListedMatch m;
    QList<bool> taken(file.controllers.size(), false);
    for (int i = 0; i < listedMacs.size(); ++i) {
        const int at = listedMacs[i].isEmpty() ? -1 : file.indexOfMac(listedMacs[i]);
        if (at < 0) {
            m.absent << i;
            if (listedMacs[i].isEmpty())
                m.noMac << i;
        } else {
            m.entries.insert(i, at);
            taken[at] = true;
        }
    }
    for (int k = 0; k < file.controllers.size(); ++k)
        if (!taken[k])
            m.unlisted << k;
    return m;
}

bool writeOver(
    const QString &path, const std::function<WallFile(const WallFile &)> &merge, QString *error, bool *unreadable)
{
    WallFile earlier;
    QString why;
    const bool bad = QFileInfo::exists(path) && !readWallFile(path, &earlier, &why);
    if (unreadable)
        *unreadable = bad;
    if (bad || !writeWallFile(path, merge(earlier), &why)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ backup

BackupJob::BackupJob(QObject *parent)
    : QObject(parent)
{
}

BackupJob::Refusal BackupJob::open(const QString &path, QString *error)
{
    m_path = path;
    m_earlier = {};
    m_written = {};
    m_results.clear();
    m_fresh.clear();
    m_writeError.clear();
    m_hadEarlier = QFileInfo::exists(path);
    QString why;
    // Written over, what it holds of other controllers would be lost.
    if (m_hadEarlier && !readWallFile(path, &m_earlier, &why)) {
        if (error)
            *error = why;
        return Refusal::Unreadable;
    }
    // A backup that cannot land is no backup: said before any read.
    if (const auto unwritable = tessellan::checkWritable(path)) {
        if (error)
            *error = unwritable->message();
        return Refusal::Unwritable;
    }
    return Refusal::None;
}

bool BackupJob::move(const MacMove &move)
{
    if (m_earlier.indexOfMac(move.from) < 0)
        return false;
    m_earlier = moveEntry(m_earlier, move.from, move.to);
    if (!move.address.isEmpty())
        m_earlier.controllers[m_earlier.indexOfMac(move.to)].address = move.address;
    return true;
}

const BackupResult &BackupJob::take(
    int index, const QString &mac, const QString &address, const JobResult &job, const ControllerModel &model)
{
    if (job.outcome != Outcome::Done)
        return notRead(index, mac, address, jobFailure(job));
    BackupResult r;
    r.state = BackupResult::State::Read;
    r.mac = mac;
    r.address = address;
    WallEntry e = entryFromModel(model, &r.leftOut);
    e.mac = mac;
    e.address = address;
    m_fresh << e;
    return m_results[index] = r;
}

const BackupResult &BackupJob::notRead(int index, const QString &mac, const QString &address, const QString &why)
{
    BackupResult r;
    r.mac = mac;
    r.address = address;
    r.why = why;
    r.keptEarlier = m_earlier.indexOfMac(mac) >= 0;
    return m_results[index] = r;
}

void BackupJob::start(LinkSet &links, const QList<int> &indexes)
{
    unwatch(m_watch);
    m_watch = watchBatch(
        links, this, &m_batch,
        [this, &links](int i, const JobResult &r) {
            const DeviceLink *l = links.link(i);
            if (!l)
                return;
            const ControllerModel &model = l->model();
            emit controllerDone(i, take(i, model.mac().toUpper(), model.address(), r, model));
        },
        [this] {
            m_batch = 0;
            unwatch(m_watch);
            write();
            emit finished();
        });
    m_batch = links.runEach(indexes, [](int) { return plan(); });
}

bool BackupJob::write()
{
    WallFile fresh;
    fresh.controllers = m_fresh;
    m_written = mergeWallFiles(m_earlier, fresh);
    m_writeError.clear();
    if (writeWallFile(m_path, m_written, &m_writeError))
        return true;
    m_written = {};
    return false;
}

QString BackupJob::keptText() const
{
    if (!m_hadEarlier)
        return {};
    QStringList kept;
    if (m_earlier.wall)
        kept << QStringLiteral("the wall");
    int layouts = 0;
    for (const WallEntry &e : m_fresh) {
        const int i = m_earlier.indexOfMac(e.mac);
        if (i >= 0 && m_earlier.controllers[i].hasSection(Section::Layout))
            ++layouts;
    }
    if (layouts > 0)
        kept << QStringLiteral("the layout of %1 controller%2").arg(layouts).arg(layouts == 1 ? "" : "s");
    const int others = int(m_written.controllers.size() - m_fresh.size());
    if (others > 0)
        kept << QStringLiteral("%1 entr%2 not read now").arg(others).arg(others == 1 ? "y" : "ies");
    return kept.join(QStringLiteral(", "));
}

// ----------------------------------------------------------------- restore

RestoreJob::RestoreJob(QObject *parent)
    : QObject(parent)
{
}

void RestoreJob::add(int index, const WallEntry &entry, SectionSet sections)
{
    m_plans.insert(index, restorePlan(entry, sections));
}

void RestoreJob::addPlan(int index, const Plan &plan)
{
    m_plans.insert(index, plan);
}

void RestoreJob::clear()
{
    m_plans.clear();
    m_results.clear();
}

const RestoreOutcome &RestoreJob::take(int index, const JobResult &job)
{
    return m_results[index] = restoreOutcome(m_plans.value(index), job);
}

const RestoreOutcome &RestoreJob::notReached(int index, const QString &reason)
{
    return m_results[index] = tv::notReached(reason);
}

void RestoreJob::start(LinkSet &links)
{
    m_results.clear();
    unwatch(m_watch);
    m_watch = watchBatch(
        links, this, &m_batch, [this](int i, const JobResult &r) { emit controllerDone(i, take(i, r)); },
        [this] {
            m_batch = 0;
            unwatch(m_watch);
            emit finished();
        });
    // A controller without a link is reached by no job.
    for (int i : m_plans.keys())
        if (!links.link(i))
            notReached(i, QStringLiteral("not listed"));
    m_batch = links.runEach(m_plans.keys(), [this](int i) { return m_plans.value(i); });
}

int RestoreJob::restoredCount() const
{
    int n = 0;
    for (const RestoreOutcome &o : m_results)
        n += o.state == RestoreOutcome::State::Restored;
    return n;
}

} // namespace tv
