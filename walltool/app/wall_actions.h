// "Save wall" and "Open wall": the wall file for TV's listed controllers.
// Save reads every listed controller side by side and writes the file,
// keeping what the controllers cannot report; Open asks once, then writes
// every setting the file holds for each listed controller it names, side by
// side, never the network settings. One summary names every controller
// that failed.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "link_set.h"
#include "wall_jobs.h"

class QWidget;

namespace tv {

class Messages;

class WallActions : public QObject {
    Q_OBJECT
public:
    // Asks for a file to save to (`save`) or to open; empty: cancelled.
    using AskPath = std::function<QString(bool save)>;

    WallActions(LinkSet &links, Messages &messages, QWidget *dialogParent);

    void setAskPath(AskPath ask) { m_askPath = std::move(ask); }
    bool busy() const { return m_backup.running() || m_restore.running(); }

    void saveWall();
    void openWall();

signals:
    // Work on the listed controllers began and ended (the window holds its
    // input meanwhile).
    void started();
    void finished();

private:
    void saved();
    void opened();
    QStringList listedMacs() const;

    LinkSet &m_links;
    Messages &m_messages;
    QWidget *m_dialogParent;
    AskPath m_askPath;
    BackupJob m_backup;
    RestoreJob m_restore;
    QString m_savePath;
    // Replacements the operator confirmed: Save writes the entry under the new MAC.
    QList<MacMove> m_moves;
};

} // namespace tv
