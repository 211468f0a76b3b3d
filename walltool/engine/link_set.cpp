#include "link_set.h"

#include <QPointer>

namespace tv {

LinkSet::LinkSet(quint16 port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
}

LinkSet::~LinkSet()
{
    // Links first, while the batches they report to still stand.
    for (auto &l : m_links)
        disconnect(l.get(), nullptr, this, nullptr);
    m_links.clear();
}

void LinkSet::setControllers(const QList<Controller> &list)
{
    for (auto &l : m_links)
        disconnect(l.get(), nullptr, this, nullptr);
    m_links.clear();
    m_batches.clear();
    for (int i = 0; i < list.size(); ++i) {
        auto link = std::make_unique<DeviceLink>(i, m_port);
        DeviceLink *l = link.get();
        l->setReplyTimeoutMs(m_replyTimeoutMs);
        l->setQuietGapMs(m_quietGapMs);
        l->model().setMac(list[i].mac);
        l->model().setAddress(list[i].address);
        l->setFanOut(
            [this, i](const Step &step, const std::function<bool()> &ownRow) { return fanOutFrom(i, step, ownRow); });
        connect(l, &DeviceLink::jobStarted, this, [this, i](JobId id) { emit jobStarted(i, id); });
        connect(l, &DeviceLink::progress, this, [this, i](JobId id, int v) {
            emit progress(i, id, v);
            for (auto it = m_batches.begin(); it != m_batches.end(); ++it)
                if (it->jobs.value(i) == id)
                    emit batchProgress(it.key(), i, v);
        });
        connect(l, &DeviceLink::jobFinished, this, [this, i](JobId id, const JobResult &r) { jobEnded(i, id, r); });
        connect(l, &DeviceLink::lineSent, this, [this, i](const QByteArray &b) { emit lineSent(i, b); });
        connect(l, &DeviceLink::replyReceived, this, [this, i](const QByteArray &b) { emit replyReceived(i, b); });
        connect(l, &DeviceLink::noiseReceived, this, [this, i](const QByteArray &b) { emit noiseReceived(i, b); });
        connect(
            l, &DeviceLink::stateChanged, this, [this, i](QAbstractSocket::SocketState s) { emit stateChanged(i, s); });
        connect(l, &DeviceLink::connectionFailed, this, [this, i](LinkFailure f) { emit connectionFailed(i, f); });
        m_links.push_back(std::move(link));
    }
    emit controllersChanged();
}

DeviceLink *LinkSet::link(int index) const
{
    return index >= 0 && index < count() ? m_links[std::size_t(index)].get() : nullptr;
}

void LinkSet::setReplyTimeoutMs(int ms)
{
    m_replyTimeoutMs = ms;
    for (auto &l : m_links)
        l->setReplyTimeoutMs(ms);
}

void LinkSet::setQuietGapMs(int ms)
{
    m_quietGapMs = ms;
    for (auto &l : m_links)
        l->setQuietGapMs(ms);
}

void LinkSet::connectLink(int index)
{
    if (DeviceLink *l = link(index))
        l->connectTo(l->model().address());
}

void LinkSet::connectLink(int index, int boundMs)
{
    if (DeviceLink *l = link(index))
        l->connectTo(l->model().address(), boundMs);
}

void LinkSet::abort(int index)
{
    if (DeviceLink *l = link(index))
        l->abort();
}

void LinkSet::abortAll()
{
    for (auto &l : m_links)
        l->abort();
}

bool LinkSet::isConnected(int index) const
{
    const DeviceLink *l = link(index);
    return l && l->isConnected();
}

Plan LinkSet::lineJob(Sequence command)
{
    command.first = 0;
    for (Step &s : command.steps) {
        s.until = 0;
        s.fanOut = false;
    }
    return Plan(std::move(command));
}

QList<int> LinkSet::fanOut(const Step &step)
{
    return fanOutFrom(-1, step, {});
}

QList<int> LinkSet::fanOutFrom(int owner, const Step &step, const std::function<bool()> &ownRow)
{
    // A write may end a job, or a slot the list itself: copies of both.
    const Step line = step;
    QList<QPointer<DeviceLink>> links;
    for (auto &l : m_links)
        links << l.get();
    QList<int> missed;
    for (int i = 0; i < links.size(); ++i) {
        if (i == owner) {
            if (!ownRow())
                missed << i;
        } else if (!links[i] || !links[i]->isConnected()) {
            missed << i;
        } else {
            // An idle link writes it at once, a busy one after its exchange.
            links[i]->run(lineJob(Sequence { Family::System, 0, { line }, -1 }));
        }
    }
    return missed;
}

QString LinkSet::names(const QList<int> &indexes) const
{
    QStringList out;
    for (int i : indexes)
        if (const DeviceLink *l = link(i))
            out << (l->model().mac().isEmpty() ? l->model().address() : l->model().mac());
    return out.join(QStringLiteral(", "));
}

JobId LinkSet::run(int index, Plan plan)
{
    DeviceLink *l = link(index);
    return l ? l->run(std::move(plan)) : 0;
}

LinkSet::BatchId LinkSet::runEach(const QList<int> &indexes, const std::function<Plan(int)> &planFor)
{
    const BatchId id = m_nextBatch++;
    Batch &b = m_batches[id];
    for (int i : indexes) {
        DeviceLink *l = link(i);
        if (!l)
            continue;
        b.jobs.insert(i, l->run(planFor(i)));
    }
    if (b.jobs.isEmpty()) {
        m_batches.remove(id);
        QMetaObject::invokeMethod(
            this, [this, id] { emit batchFinished(id, {}); }, Qt::QueuedConnection);
    }
    return id;
}

void LinkSet::cancelBatch(BatchId id)
{
    const auto it = m_batches.constFind(id);
    if (it == m_batches.constEnd())
        return;
    const QMap<int, JobId> jobs = it->jobs;
    for (auto j = jobs.begin(); j != jobs.end(); ++j)
        if (DeviceLink *l = link(j.key()))
            l->cancel(j.value());
}

void LinkSet::jobEnded(int index, JobId id, const JobResult &result)
{
    emit jobFinished(index, id, result);
    for (auto it = m_batches.begin(); it != m_batches.end(); ++it) {
        Batch &b = *it;
        if (b.jobs.value(index) != id)
            continue;
        b.jobs.remove(index);
        b.results.insert(index, result);
        const BatchId batch = it.key();
        emit controllerFinished(batch, index, result);
        if (b.jobs.isEmpty()) {
            const QMap<int, JobResult> results = m_batches.take(batch).results;
            emit batchFinished(batch, results);
        }
        return;
    }
}

} // namespace tv
