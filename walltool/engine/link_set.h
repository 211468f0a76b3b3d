// The listed controllers, one link each: run a plan on one, on several side
// by side with progress per controller, and the "ALL IP" fan-out, a job on
// every listed controller in index order.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "device_link.h"

namespace tv {

class LinkSet : public QObject {
    Q_OBJECT
public:
    struct Controller {
        QString mac; // empty when no search named it
        QString address; // dotted IPv4
    };
    using BatchId = quint64;

    explicit LinkSet(quint16 port = control::kPort, QObject *parent = nullptr);
    ~LinkSet() override;

    // New links for `list`, index = list entry; the old ones go, their jobs
    // with them.
    void setControllers(const QList<Controller> &list);
    int count() const { return int(m_links.size()); }
    DeviceLink *link(int index) const;
    quint16 port() const { return m_port; }

    void setReplyTimeoutMs(int ms);
    void setQuietGapMs(int ms);

    void connectLink(int index);
    // Gives up after `boundMs` (DeviceLink::connectTo), told by connectionFailed.
    void connectLink(int index, int boundMs);
    void abort(int index);
    void abortAll();
    bool isConnected(int index) const;

    // "ALL IP": the line as a job awaiting nothing on every listed
    // controller in index order, each after the jobs before it on its link;
    // returns the indexes that were not connected (sent nothing).
    QList<int> fanOut(const Step &step);
    // `command` as a job that awaits nothing, on one controller.
    static Plan lineJob(Sequence command);
    // Their MAC texts (or addresses, where no MAC is known), joined by ", ".
    QString names(const QList<int> &indexes) const;

    JobId run(int index, Plan plan);
    // The same work on several controllers side by side; `planFor` gives
    // each its plan. batchFinished comes once every one has ended.
    BatchId runEach(const QList<int> &indexes, const std::function<Plan(int index)> &planFor);
    void cancelBatch(BatchId id);

signals:
    void jobStarted(int index, tv::JobId id);
    void progress(int index, tv::JobId id, int value);
    void jobFinished(int index, tv::JobId id, const tv::JobResult &result);
    void batchProgress(tv::LinkSet::BatchId batch, int index, int value);
    void controllerFinished(tv::LinkSet::BatchId batch, int index, const tv::JobResult &result);
    void batchFinished(tv::LinkSet::BatchId batch, const QMap<int, tv::JobResult> &results);
    void lineSent(int index, const QByteArray &line);
    void replyReceived(int index, const QByteArray &reply);
    void noiseReceived(int index, const QByteArray &text);
    void stateChanged(int index, QAbstractSocket::SocketState state);
    void connectionFailed(int index, tv::LinkFailure failure);
    void controllersChanged();

private:
    struct Batch {
        QMap<int, JobId> jobs; // controller -> its job, while it runs
        QMap<int, JobResult> results;
    };
    void jobEnded(int index, JobId id, const JobResult &result);
    // A fan-out line of a job on `owner`: that job writes its own row.
    QList<int> fanOutFrom(int owner, const Step &step, const std::function<bool()> &ownRow);

    quint16 m_port;
    int m_replyTimeoutMs = DeviceLink::kDefaultReplyTimeoutMs;
    int m_quietGapMs = DeviceLink::kQuietGapMs;
    std::vector<std::unique_ptr<DeviceLink>> m_links;
    QMap<BatchId, Batch> m_batches;
    BatchId m_nextBatch = 1;
};

} // namespace tv
