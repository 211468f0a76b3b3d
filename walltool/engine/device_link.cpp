#include "device_link.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include "reply_parsers.h"

namespace tv {

namespace {

// The command a line starts with, for "No reply to RPOW ...".
QString mnemonicOf(const QByteArray &line)
{
    QByteArray m = line;
    const qsizetype end = m.indexOf(' ');
    if (end >= 0)
        m.truncate(end);
    while (m.endsWith('\n') || m.endsWith('\r'))
        m.chop(1);
    return QString::fromLatin1(m);
}

// Units the reply to `family` at `step` must hold for its parser to read it.
std::size_t awaitedUnits(Family family, quint8 step)
{
    for (const ValueRow &r : kValues) {
        if (r.family != family || r.step != step || !r.readable())
            continue;
        switch (r.kind) {
        case Kind::Address: return 12;
        case Kind::Edge: return 2;
        default: return r.unit;
        }
    }
    return 1; // an acknowledgement
}

} // namespace

DeviceLink::DeviceLink(int index, quint16 port, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_port(port)
    , m_socket(new QTcpSocket(this))
{
    qRegisterMetaType<tv::JobResult>();
    // A controller that floods is held back by TCP, not by our memory.
    m_socket->setReadBufferSize(64 * 1024);
    connect(m_socket, &QTcpSocket::readyRead, this, &DeviceLink::readArrivals);
    // One short command at a time, each awaited: no reason to batch.
    connect(m_socket, &QAbstractSocket::connected, this,
        [this] { m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    connect(m_socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        std::optional<LinkFailure> failure;
        if (s == QAbstractSocket::UnconnectedState) {
            m_connectBound.stop();
            // Our own abort or close is no failure.
            if (std::exchange(m_live, false)) {
                const QAbstractSocket::SocketError e = m_socket->error();
                failure = std::exchange(m_boundExpired, false)     ? LinkFailure::TimedOut
                    : e == QAbstractSocket::ConnectionRefusedError ? LinkFailure::Refused
                    : e == QAbstractSocket::SocketTimeoutError     ? LinkFailure::TimedOut
                                                                   : LinkFailure::Lost;
                // Before stateChanged: its listeners read it from there.
                noteFailure(*failure);
            }
            m_framer.reset();
            // Only a line that awaits an answer was "before the reply".
            if (m_job) {
                const Step *st = awaitedStep();
                finish(Outcome::Lost, st && st->until != 0 ? mnemonicOf(st->line) : QString());
            }
        }
        const QPointer<DeviceLink> self(this);
        emit stateChanged(s);
        if (self && failure)
            emit connectionFailed(*failure);
    });
    connect(&m_framer, &ReplyFramer::framed, this,
        [this](const QByteArray &text) { deliver(std::string_view(text.constData(), std::size_t(text.size()))); });
    // A late tick would cut the wait short of its bound.
    m_deadline.setTimerType(Qt::PreciseTimer);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &DeviceLink::expired);

    // A bound in time: a coarse timer may give up early.
    m_connectBound.setTimerType(Qt::PreciseTimer);
    m_connectBound.setSingleShot(true);
    connect(&m_connectBound, &QTimer::timeout, this, [this] {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            return;
        m_boundExpired = true;
        m_socket->abort(); // told as TimedOut by the state change
    });
    connect(m_socket, &QAbstractSocket::connected, &m_connectBound, &QTimer::stop);
}

void DeviceLink::connectTo(const QString &address, int boundMs)
{
    connectTo(address);
    if (m_socket->state() != QAbstractSocket::UnconnectedState && !isConnected())
        m_connectBound.start(boundMs);
}

void DeviceLink::noteFailure(LinkFailure failure)
{
    m_failure = failure;
    m_failureAt = QDateTime::currentDateTimeUtc();
}

DeviceLink::~DeviceLink()
{
    // Nobody waits on a stack: the jobs simply end with the link.
    m_job.reset();
    m_queue.clear();
    disconnect(m_socket, nullptr, this, nullptr);
}

void DeviceLink::connectTo(const QString &address)
{
    abort();
    const QHostAddress host(address);
    // 0.0.0.0 (a short "IP.txt" line) would reach this very machine, and
    // broadcast or multicast is no controller.
    if (host.protocol() != QAbstractSocket::IPv4Protocol || host == QHostAddress(QHostAddress::AnyIPv4)
        || host.isBroadcast() || host.isMulticast())
        return;
    m_model.setAddress(address);
    m_live = true;
    m_socket->connectToHost(host, m_port);
}

void DeviceLink::abort()
{
    m_live = false;
    m_boundExpired = false;
    m_connectBound.stop();
    m_socket->abort();
    m_framer.reset();
}

void DeviceLink::disconnectFromHost()
{
    m_live = false;
    m_connectBound.stop();
    m_socket->disconnectFromHost();
}

QString DeviceLink::errorString() const
{
    return m_socket->errorString();
}

bool DeviceLink::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

QAbstractSocket::SocketState DeviceLink::state() const
{
    return m_socket->state();
}

void DeviceLink::setParser(Family family, Parser parser)
{
    m_parsers[std::size_t(family)] = std::move(parser);
}

// Jobs

JobId DeviceLink::run(Plan plan)
{
    Job j;
    j.id = m_nextId++;
    j.plan = std::move(plan);
    m_queue.push_back(std::move(j));
    const JobId id = m_queue.back().id;
    // An idle link writes the first line at once.
    if (!m_job && !m_startQueued)
        startNext();
    return id;
}

void DeviceLink::cancel(JobId id)
{
    if (m_job && m_job->id == id) {
        finish(Outcome::Cancelled, awaitedStep() ? mnemonicOf(awaitedStep()->line) : QString());
        return;
    }
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->id != id)
            continue;
        m_queue.erase(it);
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                JobResult r;
                r.outcome = Outcome::Cancelled;
                emit jobFinished(id, r);
            },
            Qt::QueuedConnection);
        return;
    }
}

void DeviceLink::cancelAll()
{
    std::deque<Job> queued;
    queued.swap(m_queue);
    for (const Job &j : queued)
        QMetaObject::invokeMethod(
            this,
            [this, id = j.id] {
                JobResult r;
                r.outcome = Outcome::Cancelled;
                emit jobFinished(id, r);
            },
            Qt::QueuedConnection);
    if (m_job)
        cancel(m_job->id);
}

void DeviceLink::startNext()
{
    m_startQueued = false;
    if (m_job || m_queue.empty())
        return;
    m_job = std::move(m_queue.front());
    m_queue.pop_front();
    const JobId id = m_job->id;
    emit jobStarted(id);
    if (m_job && m_job->id == id)
        advance();
}

const Step *DeviceLink::awaitedStep() const
{
    if (!m_job || m_job->sequence >= m_job->plan.sequences.size())
        return nullptr;
    const Sequence &s = m_job->plan.sequences[m_job->sequence];
    return m_job->row < s.steps.size() ? &s.steps[m_job->row] : nullptr;
}

// Moves the job on as far as the step bytes allow: a row whose step was
// reached (or that awaits nothing) gives way to the next, a finished
// sequence to the next sequence, the last to the job's end.
void DeviceLink::advance()
{
    bool sentRow = false;
    while (m_job) {
        Job &j = *m_job;
        if (j.sequence >= j.plan.sequences.size()) {
            finish(Outcome::Done);
            return;
        }
        const Sequence &s = j.plan.sequences[j.sequence];
        quint8 &step = m_steps.of(s.family);
        if (j.row == 0 && !sentRow && s.first != 0 && !j.touched[std::size_t(s.family)]) {
            step = s.first;
            j.touched[std::size_t(s.family)] = true;
        }
        if (j.row >= s.steps.size()) {
            if (j.touched[std::size_t(s.family)]) {
                step = 0;
                j.touched[std::size_t(s.family)] = false;
            }
            const int p = s.progress;
            const JobId id = j.id;
            ++j.sequence;
            j.row = 0;
            if (p >= 0) {
                emit progress(id, p);
                if (!m_job || m_job->id != id)
                    return;
            }
            continue;
        }
        const Step &st = s.steps[j.row];
        if (!sentRow) {
            if (!isConnected()) {
                const bool never = j.written == 0 && j.sequence == 0 && j.row == 0;
                finish(Outcome::Lost, mnemonicOf(st.line), never);
                return;
            }
            if (!writeStep(st))
                return; // the job ended inside the write: its plan is gone
            sentRow = true;
        }
        if (st.until != 0 && step < st.until) {
            j.awaiting = true;
            m_framer.setAwaitedBytes(awaitedLength());
            // One timer for the job, moved on only when it fires before the
            // exchange's bound: re-arming it for every exchange would cost
            // more than the exchange itself.
            m_bound.setRemainingTime(m_replyTimeoutMs, Qt::PreciseTimer);
            if (!m_deadline.isActive())
                m_deadline.start(m_replyTimeoutMs);
            return;
        }
        ++j.row;
        sentRow = false;
    }
}

bool DeviceLink::writeStep(const Step &step)
{
    // A write can end the job (a loss inside the flush, a slot of
    // lineSent), and its plan with it: `step` is not touched after one.
    const QPointer<DeviceLink> self(this);
    const JobId id = m_job->id;
    const QByteArray line = step.line;
    bool wrote = false;
    if (step.fanOut && m_fanOut) {
        const Step copy = step;
        const auto ownRow = [&] {
            // Another link's write may have ended this job meanwhile.
            wrote = self && m_job && m_job->id == id && put(copy.line, copy.sets, true);
            return wrote;
        };
        const QList<int> missed = m_fanOut(copy, ownRow);
        if (!self || !m_job || m_job->id != id)
            return false;
        m_job->notConnected += missed;
    } else {
        wrote = put(line, step.sets, true);
        if (!self || !m_job || m_job->id != id)
            return false;
    }
    if (!wrote) {
        finish(Outcome::Lost, step.until != 0 ? mnemonicOf(line) : QString());
        return false;
    }
    return true;
}

bool DeviceLink::put(const QByteArray &line, const std::vector<SetValue> &sets, bool ofJob)
{
    if (!isConnected())
        return false;
    // Copies: the flush may end the job that owns `line` and `sets`.
    const QByteArray bytes = line;
    const std::vector<SetValue> values = sets;
    const QPointer<DeviceLink> self(this);
    m_socket->write(bytes);
    // Hand it to the system now: a disconnect right after must not drop it.
    m_socket->flush();
    if (!self || m_socket->state() != QAbstractSocket::ConnectedState)
        return false; // lost inside the flush: the line did not go
    if (ofJob && m_job)
        ++m_job->written;
    m_traffic.add(TrafficLog::Direction::Sent, bytes);
    for (const SetValue &s : values)
        m_model.setSent(s.value, s.number);
    emit lineSent(bytes);
    return true;
}

void DeviceLink::expired()
{
    if (!m_job || !m_job->awaiting)
        return;
    if (const qint64 left = m_bound.remainingTime(); left > 0) {
        m_deadline.start(int(left));
        return;
    }
    // The bound ends the wait for more of a piece too: what is there is the reply.
    if (m_framer.holdsPiece()) {
        const JobId id = m_job->id;
        m_framer.replyBoundEnded();
        if (!m_job || m_job->id != id || !m_job->awaiting)
            return; // the piece answered the step
    }
    const Step *st = awaitedStep();
    finish(Outcome::NoReply, st ? mnemonicOf(st->line) : QString());
}

void DeviceLink::finish(Outcome outcome, const QString &awaited, bool unconnected)
{
    if (!m_job)
        return;
    m_deadline.stop();
    m_framer.setAwaitedBytes(control::kUnitWidth);
    Job j = std::move(*m_job);
    m_job.reset();
    for (const FamilyInfo &i : kReception)
        if (j.touched[std::size_t(i.family)])
            m_steps.of(i.family) = 0;
    JobResult result;
    result.outcome = outcome;
    result.awaited = outcome == Outcome::Done ? QString() : awaited;
    result.notConnected = j.notConnected;
    result.written = j.written;
    result.answered = j.answered;
    result.unconnected = unconnected;
    if (outcome == Outcome::NoReply)
        result.boundMs = m_replyTimeoutMs;
    // Told from the event loop: a view may open a message box, and inside
    // the socket's readyRead that would stop further arrivals being signalled.
    QMetaObject::invokeMethod(
        this, [this, id = j.id, result] { emit jobFinished(id, result); }, Qt::QueuedConnection);
    if (!m_queue.empty() && !m_startQueued) {
        m_startQueued = true;
        QMetaObject::invokeMethod(this, &DeviceLink::startNext, Qt::QueuedConnection);
    }
}

// Reception

void DeviceLink::readArrivals()
{
    m_readQueued = false;
    char chunk[kMaxReplyBytes];
    qint64 budget = kReadBudgetBytes;
    const QTcpSocket *socket = m_socket;
    while (budget > 0 && m_socket->bytesAvailable() > 0) {
        const qint64 n = m_socket->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        budget -= n;
        m_framer.feed(std::string_view(chunk, std::size_t(n)));
        if (socket->state() == QAbstractSocket::UnconnectedState)
            return; // a reply's handling ended the connection
    }
    if (m_socket->bytesAvailable() > 0 && !m_readQueued) {
        // More is there: read it on the next turn, after other events.
        m_readQueued = true;
        QMetaObject::invokeMethod(this, &DeviceLink::readArrivals, Qt::QueuedConnection);
    }
}

std::size_t DeviceLink::awaitedLength() const
{
    std::size_t units = 1;
    if (const Step *st = awaitedStep(); st && st->until != 0) {
        const Family f = m_job->plan.sequences[m_job->sequence].family;
        units = awaitedUnits(f, m_steps.of(f));
    }
    return units * control::kUnitWidth;
}

void DeviceLink::deliver(std::string_view text)
{
    const std::size_t start = control::replyStart(text);
    if (start == std::string_view::npos) {
        const QByteArray noise(text.data(), qsizetype(text.size()));
        m_traffic.add(TrafficLog::Direction::Unasked, noise);
        emit noiseReceived(noise);
        return;
    }
    if (start > 0) {
        const QByteArray noise(text.data(), qsizetype(start));
        m_traffic.add(TrafficLog::Direction::Unasked, noise);
        emit noiseReceived(noise);
    }
    const std::string_view reply = text.substr(start);
    dispatch(QByteArray(reply.data(), qsizetype(reply.size())));
}

void DeviceLink::dispatch(const QByteArray &reply)
{
    const std::string_view text(reply.constData(), std::size_t(reply.size()));
    const bool asked = m_job && awaitedStep();
    m_lastReplyAt = QDateTime::currentDateTimeUtc();
    m_traffic.add(asked ? TrafficLog::Direction::Received : TrafficLog::Direction::Unasked, reply);
    dispatchInOrder([&](Family f) {
        const Parser &own = m_parsers[std::size_t(f)];
        return own ? own(text) : parseReply(f, text, m_steps, m_model);
    });
    // The next command goes out first; showing the reply can wait for it.
    const QPointer<DeviceLink> self(this);
    if (m_job && m_job->awaiting) {
        const Sequence &s = m_job->plan.sequences[m_job->sequence];
        const Step *st = awaitedStep();
        if (st && m_steps.of(s.family) >= st->until) {
            m_job->awaiting = false;
            m_job->answered = st->line.chopped(st->line.endsWith("\r\n") ? 2 : 0);
            ++m_job->row;
            advance();
        }
    }
    if (self)
        emit replyReceived(reply);
}

} // namespace tv
