#include "wall_actions.h"

#include <QFileDialog>
#include <QFileInfo>

#include "messages.h"

namespace tv {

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
    connect(&m_backup, &BackupJob::finished, this, [this] {
        saved();
        emit finished();
    });
    connect(&m_restore, &RestoreJob::finished, this, [this] {
        opened();
        emit finished();
    });
    // A new list ends every job with it.
    connect(&m_backup, &BackupJob::abandoned, this, &WallActions::finished);
    connect(&m_restore, &RestoreJob::abandoned, this, &WallActions::finished);
}

QStringList WallActions::listedMacs() const
{
    QStringList macs;
    for (int i = 0; i < m_links.count(); ++i)
        macs << m_links.link(i)->model().mac();
    return macs;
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
    QString error;
    if (m_backup.open(path, &error) != BackupJob::Refusal::None) {
        m_messages.exclamation(error);
        return;
    }
    // A replaced controller's entry goes under the new MAC, as backup --map does.
    const QStringList listed = listedMacs();
    for (const MacMove &m : std::as_const(m_moves))
        if (!listed.contains(m.from, Qt::CaseInsensitive) && listed.contains(m.to, Qt::CaseInsensitive))
            m_backup.move(m);
    QList<int> all;
    for (int i = 0; i < m_links.count(); ++i)
        all << i;
    m_savePath = path;
    emit started();
    m_backup.start(m_links, all);
}

void WallActions::saved()
{
    if (!m_backup.writeError().isEmpty()) {
        m_messages.exclamation(m_backup.writeError());
        return;
    }
    QStringList failed, problems;
    const QMap<int, BackupResult> &results = m_backup.results();
    for (auto it = results.begin(); it != results.end(); ++it) {
        if (it->state == BackupResult::State::NotRead)
            failed << QStringLiteral("%1 (%2)").arg(m_links.names({ it.key() }), it->why);
        problems += it->leftOut;
    }
    QString text = QStringLiteral("Wall saved: %1 of %2 controllers in %3 !")
                       .arg(m_backup.fresh().size())
                       .arg(results.size())
                       .arg(QFileInfo(m_savePath).fileName());
    if (!failed.isEmpty())
        text += QStringLiteral(" Not read, kept as the file held them: %1 !").arg(failed.join(QStringLiteral(", ")));
    if (!problems.isEmpty())
        text += QStringLiteral(" Left out, outside their range: %1 !").arg(problems.join(QStringLiteral(", ")));
    if (failed.isEmpty() && problems.isEmpty())
        m_messages.information(text);
    else
        m_messages.exclamation(text);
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
    ListedMatch match = matchListed(file, listedMacs());
    const QString name = QFileInfo(path).fileName();
    if (match.entries.isEmpty() && !match.oneReplacement()) {
        m_messages.exclamation(QStringLiteral("%1 holds none of the listed controllers !").arg(name));
        return;
    }
    // One entry without its controller and one controller without its
    // entry: most likely a swapped controller. Where more are unpaired the
    // MACs cannot tell which is which, so none is guessed.
    std::optional<MacMove> replacement;
    if (match.oneReplacement()) {
        const int listed = match.absent.first(), entry = match.unlisted.first();
        const QString newMac = m_links.link(listed)->model().mac(), oldMac = file.controllers.at(entry).mac;
        if (m_messages.question(QStringLiteral(
                "%1 is not in the file and %2 is not listed. Write %2's settings to %1 (a replacement) ?")
                                    .arg(newMac, oldMac))) {
            match.entries.insert(listed, entry);
            match.absent.clear();
            replacement = MacMove { oldMac, newMac, {} };
        } else if (match.entries.isEmpty()) {
            return;
        }
    }
    QString question = QStringLiteral("Write the wall in %1 to %2 controllers ?").arg(name).arg(match.entries.size());
    if (!match.absent.isEmpty())
        question += QStringLiteral(" The file does not hold %1.").arg(m_links.names(match.absent));
    if (!m_messages.question(question))
        return;
    if (replacement) {
        m_moves.removeIf([&](const MacMove &m) { return m.from == replacement->from || m.to == replacement->to; });
        m_moves << *replacement;
    }
    // Never the network settings: a wrong address would lose the controller.
    m_restore.clear();
    for (auto it = match.entries.begin(); it != match.entries.end(); ++it)
        m_restore.add(it.key(), file.controllers.at(it.value()), SectionSet::settings());
    emit started();
    m_restore.start(m_links);
}

void WallActions::opened()
{
    // Written only where the controller confirmed the last line.
    QStringList failures;
    const QMap<int, RestoreOutcome> &results = m_restore.results();
    for (auto it = results.begin(); it != results.end(); ++it)
        if (it->state != RestoreOutcome::State::Restored)
            failures << QStringLiteral("%1 (%2)").arg(
                m_links.names({ it.key() }), it->state == RestoreOutcome::State::Partly ? it->text : it->reason);
    if (failures.isEmpty())
        m_messages.information(QStringLiteral("Wall written to %1 controllers !").arg(results.size()));
    else
        m_messages.exclamation(
            QStringLiteral("Wall written; these controllers failed: %1 !").arg(failures.join(QStringLiteral(", "))));
}

} // namespace tv
