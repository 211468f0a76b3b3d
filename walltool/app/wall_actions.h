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
    bool busy() const { return m_batch != 0; }

    void saveWall();
    void openWall();

signals:
    // Work on the listed controllers began and ended (the window holds its
    // input meanwhile).
    void started();
    void finished();

private:
    void run(const QList<int> &indexes, const std::function<Plan(int)> &planFor,
        std::function<void(const QMap<int, JobResult> &)> done);
    // "02:5A:52:4E:00:03 (No reply to RBY)", joined by ", ".
    QString failures(const QMap<int, JobResult> &results) const;

    LinkSet &m_links;
    Messages &m_messages;
    QWidget *m_dialogParent;
    AskPath m_askPath;
    LinkSet::BatchId m_batch = 0;
    std::function<void(const QMap<int, JobResult> &)> m_done;
};

} // namespace tv
