#include "session.h"

#include <QPointer>

#include <algorithm>

#include "device_search.h"

namespace tv {

namespace {

QList<int> sortedOnce(QList<int> list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

} // namespace

Session::Session(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_links(options.controlPort)
{
    qRegisterMetaType<tv::SessionResult>();
    m_links.setQuietGapMs(m_options.quietGapMs);
    m_links.setReplyTimeoutMs(m_options.replyTimeoutMs);
    connect(&m_links, &LinkSet::jobFinished, this, &Session::jobEnded);
    connect(&m_links, &LinkSet::controllersChanged, this, &Session::linksReplaced);
    connect(&m_links, &LinkSet::progress, this, [this](int index, JobId id, int value) {
        if (m_work && index == m_jobLink && id == m_job)
            emit progress(value);
    });
}

Session::~Session()
{
    // Nobody hears of work that ends with the session.
    disconnect(&m_links, nullptr, this, nullptr);
    disconnect(m_modelFeed);
    if (m_search)
        disconnect(m_search, nullptr, this, nullptr);
}

const ControllerModel *Session::selectedModel() const
{
    const DeviceLink *l = selectedLink();
    return l ? &l->model() : nullptr;
}

const StepBytes &Session::steps() const
{
    static const StepBytes idle;
    const DeviceLink *l = selectedLink();
    return l ? l->steps() : idle;
}

bool Session::settingSelected() const
{
    const DeviceLink *l = selectedLink();
    if (!l)
        return false;
    if (m_work && m_jobLink == m_selected && m_job != 0)
        return true;
    return !l->steps().allIdle() && l->currentJob() == 0;
}

// Work

bool Session::begin(Work work)
{
    if (m_work)
        return false;
    m_work = work;
    m_notReached.clear();
    m_notReachedTold = false;
    m_outOfRange.clear();
    emit started(work);
    return true;
}

void Session::end(Result result)
{
    if (!m_work)
        return;
    result.work = *m_work;
    result.notReached = sortedOnce(m_notReached + result.notReached);
    result.notReachedTold = m_notReachedTold;
    result.outOfRange = m_outOfRange;
    m_work.reset();
    m_job = 0;
    m_jobLink = -1;
    m_notReached.clear();
    m_outOfRange.clear();
    // A view may start the next work from here.
    emit finished(result);
}

void Session::endWith(Outcome outcome)
{
    Result r;
    r.outcome = outcome;
    end(r);
}

void Session::endLater(Outcome outcome)
{
    QMetaObject::invokeMethod(this, [this, outcome] { endWith(outcome); }, Qt::QueuedConnection);
}

void Session::setSelected(int index)
{
    if (index >= m_links.count())
        index = -1;
    if (index == m_selected)
        return;
    m_selected = index;
    disconnect(m_modelFeed);
    if (DeviceLink *l = selectedLink()) {
        const ControllerModel *model = &l->model();
        m_modelFeed = connect(model, &ControllerModel::changed, this,
            [this, model](Value v) { emit valueChanged(v, model->reading(v)); });
    }
    emit selectionChanged(m_selected);
}

bool Session::startRun(Work work, Plan plan, Then then)
{
    DeviceLink *l = selectedLink();
    if (m_work || !l)
        return false;
    begin(work);
    if (plan.startProgress >= 0)
        emit progress(plan.startProgress);
    m_jobLink = m_selected;
    m_then = std::move(then);
    m_job = l->run(std::move(plan));
    return true;
}

void Session::jobEnded(int index, JobId id, const JobResult &result)
{
    if (m_work && index == m_jobLink && id == m_job) {
        m_job = 0;
        m_notReached += result.notConnected;
        QPointer<Session> self(this);
        if (const Then then = std::exchange(m_then, {}))
            then(result);
        if (!self)
            return;
        Result r;
        r.outcome = result.outcome;
        r.awaited = result.awaited;
        end(r);
        return;
    }
    if (m_osdJob != 0 && index == m_osdLink && id == m_osdJob) {
        m_osdJob = 0;
        m_osdLink = -1;
        if (const auto then = std::exchange(m_afterOsd, {}))
            then();
        return;
    }
    for (auto it = m_sends.begin(); it != m_sends.end(); ++it) {
        if (!it->jobs.contains(index) || it->jobs.value(index) != id)
            continue;
        it->jobs.remove(index);
        if (result.outcome != Outcome::Done)
            it->notReached << index;
        if (it->jobs.isEmpty()) {
            Result r;
            r.work = Work::Send;
            r.notReached = sortedOnce(it->notReached);
            r.outcome = r.notReached.isEmpty() ? Outcome::Done : Outcome::Lost;
            m_sends.erase(it);
            emit finished(r);
        }
        return;
    }
}

// Connect, select, search

void Session::awaitConnected(int index, std::function<void(bool)> then)
{
    DeviceLink *l = m_links.link(index);
    // Told from the event loop even when known at once: a work never ends
    // inside the call that started it.
    if (!l || l->state() == QAbstractSocket::UnconnectedState || l->isConnected()) {
        const bool up = l && l->isConnected();
        QMetaObject::invokeMethod(
            this, [then, up] { then(up); }, Qt::QueuedConnection);
        return;
    }
    // The link's bound ends a connect that hangs: it drops to unconnected.
    m_connectThen = std::move(then);
    m_connectWatch = connect(l, &DeviceLink::stateChanged, this, [this, l](QAbstractSocket::SocketState s) {
        if (s != QAbstractSocket::ConnectedState && s != QAbstractSocket::UnconnectedState)
            return;
        disconnect(m_connectWatch);
        if (const auto then = std::exchange(m_connectThen, {}))
            then(s == QAbstractSocket::ConnectedState && l->isConnected());
    });
}

void Session::sendOsdInfo(int index, std::function<void()> then)
{
    DeviceLink *l = m_links.link(index);
    if (!l || !l->isConnected()) {
        then();
        return;
    }
    m_afterOsd = std::move(then);
    m_osdLink = index;
    m_osdJob = l->run(LinkSet::lineJob(seq::command(QByteArrayLiteral("SOSDI\r\n"))));
}

bool Session::connectAll(int index)
{
    if (!begin(Work::Connect))
        return false;
    // The others connect in the background; only the one waited for is bounded.
    for (int i = 0; i < m_links.count(); ++i) {
        if (i == index)
            m_links.connectLink(i, m_options.connectTimeoutMs);
        else
            m_links.connectLink(i);
    }
    setSelected(index);
    if (m_selected < 0) {
        endLater(Outcome::Cancelled);
        return true;
    }
    const int sel = m_selected;
    awaitConnected(sel, [this, sel](bool up) {
        if (!up) {
            endWith(Outcome::Lost);
            return;
        }
        m_connected = true;
        m_afterSearch = false;
        sendOsdInfo(sel, [this] { end({}); });
    });
    return true;
}

bool Session::select(int index)
{
    if (!begin(Work::Select))
        return false;
    setSelected(index);
    if (m_selected < 0) {
        endLater(Outcome::Cancelled);
        return true;
    }
    const int sel = m_selected;
    m_links.connectLink(sel, m_options.connectTimeoutMs);
    awaitConnected(sel, [this, sel](bool up) {
        if (!up) {
            endWith(Outcome::Lost);
            return;
        }
        if (!m_connected) {
            end({});
            return;
        }
        sendOsdInfo(sel, [this] { end({}); });
    });
    return true;
}

bool Session::search()
{
    if (!begin(Work::Search))
        return false;
    disconnectAll();
    setSelected(-1);
    m_links.setControllers({});
    m_search = new DeviceSearch(m_options.zarnFolder, m_options.zarnProgram, m_options.searchTimeoutMs, this);
    connect(m_search, &DeviceSearch::finished, this, &Session::searchEnded);
    m_search->start();
    return true;
}

void Session::searchEnded()
{
    const std::unique_ptr<DeviceSearch, void (*)(DeviceSearch *)> search(
        std::exchange(m_search, nullptr), [](DeviceSearch *s) { s->deleteLater(); });
    Result r;
    HandOff found;
    QString error = search->error();
    if (search->outcome() != DeviceSearch::Outcome::Finished
        || !readHandOff(search->folder(), kSockets, &found, &error)) {
        r.outcome = Outcome::Lost;
        r.error = error;
        end(r);
        return;
    }
    QList<LinkSet::Controller> list;
    for (int i = 0; i < found.macs.size(); ++i)
        list.append({ found.macs.at(i), found.ips.value(i) });
    m_links.setControllers(list);
    r.found = found.found;
    r.moreFound = found.moreFound;
    m_afterSearch = m_links.count() > 0;
    end(r);
}

void Session::disconnectAll()
{
    m_links.abortAll();
    m_connected = false;
    m_afterSearch = false;
    emit disconnected();
}

// Sends

bool Session::queue(int index, const Sequence &command, quint64 sendId)
{
    DeviceLink *l = m_links.link(index);
    if (!l || !l->isConnected())
        return false;
    const JobId id = l->run(LinkSet::lineJob(command));
    if (sendId != 0)
        m_sends[sendId].jobs.insert(index, id);
    return true;
}

void Session::send(const Sequence &command, bool allIp)
{
    const quint64 id = m_nextSend++;
    m_sends.insert(id, {});
    QList<int> missed;
    if (!allIp) {
        if (!queue(m_selected, command, id))
            missed << m_selected;
    } else {
        for (int i = 0; i < m_links.count(); ++i)
            if (!queue(i, command, id))
                missed << i;
    }
    if (allIp && m_work)
        m_notReached += missed; // told once, when the work ends
    else if (allIp)
        m_sends[id].notReached = missed;
    if (!m_sends[id].jobs.isEmpty())
        return;
    // Nothing queued: the end is told from the event loop all the same, and
    // the send counts as under way until then.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            Result r;
            r.work = Work::Send;
            r.outcome = Outcome::Lost;
            r.notReached = m_sends.take(id).notReached;
            emit finished(r);
        },
        Qt::QueuedConnection);
}

void Session::linksReplaced()
{
    // The old links went with their jobs, unannounced. A plan's "ALL IP"
    // lines are the link set's: a job on every other listed controller.
    m_sends.clear();
    m_osdJob = 0;
    m_osdLink = -1;
}

// Reports

void Session::reportOutOfRange(const QString &what)
{
    if (m_work)
        m_outOfRange << what;
    else
        emit valueOutOfRange(what);
}

QString Session::notSentText(const LinkSet &links, const QList<int> &indexes)
{
    const QList<int> missed = sortedOnce(indexes);
    if (missed.isEmpty())
        return {};
    return QStringLiteral(" Not sent to %1 (not connected) !").arg(links.names(missed));
}

QString Session::takeNotSent()
{
    const QString text = notSentText(m_links, m_notReached);
    if (!text.isEmpty())
        m_notReachedTold = true;
    return text;
}

} // namespace tv
