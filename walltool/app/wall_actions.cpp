#include "wall_actions.h"

#include <QFileDialog>
#include <QFileInfo>

#include "file_write.h"
#include "messages.h"
#include "restore_outcome.h"
#include "wall_file.h"

namespace tv {

namespace {

QString why(const JobResult &r)
{
    switch (r.outcome) {
    case Outcome::NoReply: return QStringLiteral("No reply to %1").arg(r.awaited);
    case Outcome::Lost: return QStringLiteral("not connected");
    case Outcome::Cancelled: return QStringLiteral("cancelled");
    case Outcome::Done: break;
    }
    return {};
}

} // namespace

WallActions::WallActions(LinkSet &links, Messages &messages, QWidget *dialogParent)
    : QObject(dialogParent)
    , m_links(links)
    , m_messages(messages)
    , m_dialogParent(dialogParent)
{
    m_askPath = [this](bool save) {
        const QString filter = QStringLiteral("Wall files (*.json);;All files (*)");
        return save ? QFileDialog::getSaveFileName(m_dialogParent, QStringLiteral("Save wall"), {}, filter)
                    : QFileDialog::getOpenFileName(m_dialogParent, QStringLiteral("Open wall"), {}, filter);
    };
    connect(&m_links, &LinkSet::batchFinished, this, [this](LinkSet::BatchId id, const QMap<int, JobResult> &results) {
        if (id != m_batch)
            return;
        m_batch = 0;
        if (const auto done = std::exchange(m_done, {}))
            done(results);
        emit finished();
    });
    // A new list ends every batch with it.
    connect(&m_links, &LinkSet::controllersChanged, this, [this] {
        if (!m_batch)
            return;
        m_batch = 0;
        m_done = {};
        emit finished();
    });
}

void WallActions::run(const QList<int> &indexes, const std::function<Plan(int)> &planFor,
    std::function<void(const QMap<int, JobResult> &)> done)
{
    emit started();
    m_done = std::move(done);
    m_batch = m_links.runEach(indexes, planFor);
}

QString WallActions::failures(const QMap<int, JobResult> &results) const
{
    QStringList out;
    for (auto it = results.begin(); it != results.end(); ++it)
        if (it->outcome != Outcome::Done)
            out << QStringLiteral("%1 (%2)").arg(m_links.names({ it.key() }), why(*it));
    return out.join(QStringLiteral(", "));
}

void WallActions::saveWall()
{
    if (busy())
        return;
    if (m_links.count() == 0) {
        m_messages.exclamation(QStringLiteral("No controller is listed: search first !"));
        return;
    }
    const QString path = m_askPath(true);
    if (path.isEmpty())
        return;
    WallFile earlier;
    QString error;
    if (QFileInfo::exists(path) && !readWallFile(path, &earlier, &error)) {
        // Written over, what it holds of other controllers would be lost.
        m_messages.exclamation(error);
        return;
    }
    // Said before the controllers are read, not after.
    if (const auto unwritable = tessellan::checkWritable(path)) {
        m_messages.exclamation(unwritable->message());
        return;
    }
    QList<int> all;
    for (int i = 0; i < m_links.count(); ++i)
        all << i;
    run(
        all, [](int) { return seq::readAll(); },
        [this, path, earlier](const QMap<int, JobResult> &results) {
            WallFile fresh;
            QStringList problems;
            for (auto it = results.begin(); it != results.end(); ++it)
                if (it->outcome == Outcome::Done)
                    if (const DeviceLink *l = m_links.link(it.key()))
                        fresh.controllers << entryFromModel(l->model(), &problems);
            QString error;
            if (!writeWallFile(path, mergeWallFiles(earlier, fresh), &error)) {
                m_messages.exclamation(error);
                return;
            }
            const QString failed = failures(results);
            QString text = QStringLiteral("Wall saved: %1 of %2 controllers in %3 !")
                               .arg(fresh.controllers.size())
                               .arg(results.size())
                               .arg(QFileInfo(path).fileName());
            if (!failed.isEmpty())
                text += QStringLiteral(" Not read, kept as the file held them: %1 !").arg(failed);
            if (!problems.isEmpty())
                text += QStringLiteral(" Left out, outside their range: %1 !").arg(problems.join(QStringLiteral(", ")));
            if (failed.isEmpty() && problems.isEmpty())
                m_messages.information(text);
            else
                m_messages.exclamation(text);
        });
}

void WallActions::openWall()
{
    if (busy())
        return;
    if (m_links.count() == 0) {
        m_messages.exclamation(QStringLiteral("No controller is listed: search first !"));
        return;
    }
    const QString path = m_askPath(false);
    if (path.isEmpty())
        return;
    WallFile file;
    QString error;
    if (!readWallFile(path, &file, &error)) {
        m_messages.exclamation(error);
        return;
    }
    QMap<int, WallEntry> entries;
    QList<int> absent;
    for (int i = 0; i < m_links.count(); ++i) {
        const int at = file.indexOfMac(m_links.link(i)->model().mac());
        if (at < 0)
            absent << i;
        else
            entries.insert(i, file.controllers.at(at));
    }
    const QString name = QFileInfo(path).fileName();
    if (entries.isEmpty()) {
        m_messages.exclamation(QStringLiteral("%1 holds none of the listed controllers !").arg(name));
        return;
    }
    QString question = QStringLiteral("Write the wall in %1 to %2 controllers ?").arg(name).arg(entries.size());
    if (!absent.isEmpty())
        question += QStringLiteral(" The file does not hold %1.").arg(m_links.names(absent));
    if (!m_messages.question(question))
        return;
    // Never the network settings: a wrong address would lose the controller.
    run(
        entries.keys(), [entries](int i) { return restorePlan(entries.value(i), SectionSet::settings()); },
        [this, entries](const QMap<int, JobResult> &results) {
            // Written only where the controller confirmed the last line.
            QStringList failures;
            for (auto it = results.begin(); it != results.end(); ++it) {
                const RestoreOutcome o
                    = restoreOutcome(restorePlan(entries.value(it.key()), SectionSet::settings()), *it);
                if (o.state != RestoreOutcome::State::Restored)
                    failures << QStringLiteral("%1 (%2)").arg(
                        m_links.names({ it.key() }), o.state == RestoreOutcome::State::Partly ? o.text : o.reason);
            }
            const QString failed = failures.join(QStringLiteral(", "));
            if (failed.isEmpty())
                m_messages.information(QStringLiteral("Wall written to %1 controllers !").arg(results.size()));
            else
                m_messages.exclamation(QStringLiteral("Wall written; these controllers failed: %1 !").arg(failed));
        });
}

} // namespace tv
