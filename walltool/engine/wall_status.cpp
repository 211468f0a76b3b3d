#include "wall_status.h"

#include <QPointer>

#include "link_set.h"
#include "session.h"

namespace tv {

namespace {

constexpr Value kStatusValues[] = { Value::Power, Value::UnitNumber, Value::Firmware, Value::Resolution };

// A value text the row cannot name is shown as it came, marked.
QString unnamed(const Reading &r)
{
    return QStringLiteral("? (%1)").arg(QString::fromLatin1(r.raw));
}

QString shown(const ControllerModel &m, Value v)
{
    const Reading &r = m.reading(v);
    if (r.state != Reading::State::Read)
        return {};
    if (!r.usable())
        return unnamed(r);
    const int n = *r.number;
    switch (v) {
    case Value::Firmware: {
        const QString digits = QString::fromLatin1(r.raw);
        return digits.left(1) + QLatin1Char('.') + digits.mid(1);
    }
    case Value::UnitNumber: return QString::number(n);
    default: {
        const std::string_view c = choiceName(v, n);
        const QString name = QString::fromLatin1(c.data(), qsizetype(c.size()));
        return name.isEmpty() ? unnamed(r) : name;
    }
    }
}

} // namespace

WallStatus::WallStatus(Session &session, QObject *parent)
    : QObject(parent)
    , m_links(session.links())
    , m_session(&session)
    , m_connectTimeoutMs(session.options().connectTimeoutMs)
{
    attach();
    connect(&session, &Session::selectionChanged, this, [this] {
        for (int i = 0; i < count(); ++i)
            emit rowChanged(i);
    });
}

WallStatus::WallStatus(LinkSet &links, int connectTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_links(links)
    , m_connectTimeoutMs(connectTimeoutMs)
{
    attach();
}

// Its connections go with it; the link set may already be gone (the
// command line keeps both until the program ends, in no set order).
WallStatus::~WallStatus() = default;

void WallStatus::attach()
{
    qRegisterMetaType<tv::JobResult>();
    m_state.resize(std::size_t(m_links.count()));
    connect(&m_links, &LinkSet::controllersChanged, this, &WallStatus::reset);
    connect(&m_links, &LinkSet::stateChanged, this, &WallStatus::stateChanged);
    connect(&m_links, &LinkSet::jobFinished, this, &WallStatus::jobEnded);
    connect(&m_links, &LinkSet::replyReceived, this, [this](int i) { emit rowChanged(i); });
    m_connectBound.setSingleShot(true);
    connect(&m_connectBound, &QTimer::timeout, this, [this] {
        for (int i = 0; i < count(); ++i)
            if (m_state[std::size_t(i)].phase == Phase::Connecting) {
                noteFailure(i, failureText(LinkFailure::TimedOut));
                endRow(i);
            }
    });
    connect(&m_periodic, &QTimer::timeout, this, [this] {
        if (!m_running)
            refresh();
    });
    m_marks.setSingleShot(true);
    connect(&m_marks, &QTimer::timeout, this, &WallStatus::clearMarks);
}

void WallStatus::reset()
{
    // The old links went, and their jobs with them.
    m_connectBound.stop();
    m_state.assign(std::size_t(m_links.count()), State {});
    const bool wasRunning = std::exchange(m_running, false);
    m_pending = 0;
    emit rowsReset();
    if (wasRunning)
        emit refreshed({});
}

int WallStatus::count() const
{
    return int(m_state.size());
}

int WallStatus::connectTimeoutMs() const
{
    return m_connectTimeoutMs;
}

StatusRow WallStatus::row(int index) const
{
    StatusRow r;
    const DeviceLink *l = m_links.link(index);
    if (!l || index >= count())
        return r;
    const State &s = m_state[std::size_t(index)];
    const ControllerModel &m = l->model();
    r.index = index;
    r.mac = m.mac();
    r.address = m.address();
    r.selected = m_session && m_session->selected() == index;
    r.power = shown(m, Value::Power);
    r.unitNumber = shown(m, Value::UnitNumber);
    r.firmware = shown(m, Value::Firmware);
    r.resolution = shown(m, Value::Resolution);
    r.lastReply = l->lastReplyAt();
    r.answered = s.answered;
    r.reading = s.phase != Phase::Idle;
    r.identifying = s.markedUntil.isValid();

    // A failure of the link counts from its time: one of before the last
    // connect is history, not the state.
    const bool linkFailed
        = l->lastFailure() != LinkFailure::None && (!s.connectedAt.isValid() || l->lastFailureAt() >= s.connectedAt);
    switch (l->state()) {
    case QAbstractSocket::ConnectedState: r.connection = Connection::Connected; break;
    case QAbstractSocket::UnconnectedState:
        r.connection = !linkFailed                      ? Connection::NotTried
            : l->lastFailure() == LinkFailure::Refused  ? Connection::Refused
            : l->lastFailure() == LinkFailure::TimedOut ? Connection::TimedOut
                                                        : Connection::Lost;
        break;
    default: r.connection = Connection::Connecting; break;
    }
    if (l->lastFailure() != LinkFailure::None && (!s.failureAt.isValid() || l->lastFailureAt() > s.failureAt))
        r.lastFailure = failureText(l->lastFailure());
    else
        r.lastFailure = s.failure;
    return r;
}

QList<StatusRow> WallStatus::rows() const
{
    QList<StatusRow> out;
    for (int i = 0; i < count(); ++i)
        out.append(row(i));
    return out;
}

Plan WallStatus::readPlan()
{
    // One row of the table each, in the order they are listed there.
    Plan p;
    for (const Value v : kStatusValues)
        p.then(seq::read(tv::row(v).family, tv::row(v).step, 1));
    return p;
}

Plan WallStatus::identifyPlan()
{
    // The read after it confirms that the controller took the line.
    Plan p(seq::command(QByteArrayLiteral("SOSDI\r\n")));
    p.then(seq::read(tv::row(Value::Power).family, tv::row(Value::Power).step, 1));
    return p;
}

QString WallStatus::connectionText(Connection c)
{
    switch (c) {
    case Connection::NotTried: return QStringLiteral("not tried");
    case Connection::Connecting: return QStringLiteral("connecting");
    case Connection::Connected: return QStringLiteral("connected");
    case Connection::Refused: return QStringLiteral("refused");
    case Connection::TimedOut: return QStringLiteral("timed out");
    case Connection::Lost: return QStringLiteral("lost");
    }
    return {};
}

QString WallStatus::failureText(LinkFailure f)
{
    switch (f) {
    case LinkFailure::None: return {};
    case LinkFailure::Refused: return QStringLiteral("refused");
    case LinkFailure::TimedOut: return QStringLiteral("timed out");
    case LinkFailure::Lost: return QStringLiteral("lost");
    }
    return {};
}

QString WallStatus::outcomeText(const JobResult &r)
{
    switch (r.outcome) {
    case Outcome::Done: return {};
    case Outcome::NoReply: return QStringLiteral("no reply to %1").arg(r.awaited);
    case Outcome::Lost:
        return r.awaited.isEmpty() ? QStringLiteral("lost")
                                   : QStringLiteral("lost before the reply to %1").arg(r.awaited);
    case Outcome::Cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

bool WallStatus::refresh()
{
    if (m_running)
        return false;
    m_running = true;
    m_pending = count();
    emit refreshStarted();
    bool waits = false;
    for (int i = 0; i < count(); ++i) {
        State &s = m_state[std::size_t(i)];
        DeviceLink *l = m_links.link(i);
        s.phase = Phase::Connecting;
        if (l->isConnected()) {
            startRead(i);
            continue;
        }
        if (l->state() == QAbstractSocket::UnconnectedState) {
            l->connectTo(l->model().address(), connectTimeoutMs());
            if (l->state() == QAbstractSocket::UnconnectedState) {
                // Not an address a controller can have: nothing tried.
                s.answered = false;
                endRow(i);
                continue;
            }
        }
        waits = true;
        emit rowChanged(i);
    }
    // The link's own bound ends a connect of ours; this one a connect that
    // another window started.
    if (waits)
        m_connectBound.start(connectTimeoutMs() + 500);
    if (m_pending == 0)
        QMetaObject::invokeMethod(this, &WallStatus::finishIfDone, Qt::QueuedConnection);
    return true;
}

void WallStatus::stateChanged(int index, QAbstractSocket::SocketState s)
{
    if (index >= count())
        return;
    State &st = m_state[std::size_t(index)];
    if (s == QAbstractSocket::ConnectedState)
        st.connectedAt = QDateTime::currentDateTimeUtc();
    if (s == QAbstractSocket::ConnectedState && st.identifyWaitsConnect) {
        st.identifyWaitsConnect = false;
        startIdentify(index);
    }
    if (st.phase == Phase::Connecting) {
        if (s == QAbstractSocket::ConnectedState)
            startRead(index);
        else if (s == QAbstractSocket::UnconnectedState)
            endRow(index); // the link's failure says why
    }
    if (s == QAbstractSocket::UnconnectedState && st.identifyWaitsConnect) {
        st.identifyWaitsConnect = false;
        QPointer<WallStatus> self(this);
        JobResult r;
        r.outcome = Outcome::Lost;
        r.unconnected = true;
        emit identified(index, r);
        if (!self)
            return;
    }
    emit rowChanged(index);
}

void WallStatus::startRead(int index)
{
    State &s = m_state[std::size_t(index)];
    s.phase = Phase::Reading;
    s.readJob = m_links.link(index)->run(readPlan());
    emit rowChanged(index);
}

void WallStatus::jobEnded(int index, JobId id, const JobResult &result)
{
    if (index >= count())
        return;
    State &s = m_state[std::size_t(index)];
    if (s.identifyJob != 0 && id == s.identifyJob) {
        s.identifyJob = 0;
        if (result.outcome != Outcome::Done)
            noteFailure(index, outcomeText(result));
        QPointer<WallStatus> self(this);
        emit identified(index, result);
        if (!self)
            return;
        emit rowChanged(index);
        return;
    }
    if (s.phase != Phase::Reading || id != s.readJob)
        return;
    s.readJob = 0;
    s.answered = result.outcome == Outcome::Done;
    if (!s.answered)
        noteFailure(index, outcomeText(result));
    endRow(index);
}

void WallStatus::noteFailure(int index, const QString &text)
{
    State &s = m_state[std::size_t(index)];
    s.failure = text;
    s.failureAt = QDateTime::currentDateTimeUtc();
}

void WallStatus::endRow(int index)
{
    State &s = m_state[std::size_t(index)];
    if (s.phase == Phase::Idle)
        return;
    if (s.phase == Phase::Connecting)
        s.answered = false;
    s.phase = Phase::Idle;
    --m_pending;
    emit rowChanged(index);
    if (m_pending == 0)
        // From the event loop: the link's failure is told by then.
        QMetaObject::invokeMethod(this, &WallStatus::finishIfDone, Qt::QueuedConnection);
}

void WallStatus::finishIfDone()
{
    if (!m_running || m_pending > 0)
        return;
    m_running = false;
    m_connectBound.stop();
    QList<int> missed;
    for (int i = 0; i < count(); ++i)
        if (!m_state[std::size_t(i)].answered)
            missed.append(i);
    emit refreshed(missed);
}

void WallStatus::setPeriodSeconds(int seconds)
{
    m_periodS = seconds <= 0 ? 0 : std::clamp(seconds, kMinPeriodS, kMaxPeriodS);
    if (m_periodS == 0)
        m_periodic.stop();
    else
        m_periodic.start(m_periodS * 1000);
}

bool WallStatus::identify(int index)
{
    DeviceLink *l = m_links.link(index);
    if (!l || index >= count())
        return false;
    State &s = m_state[std::size_t(index)];
    s.markedUntil = QDateTime::currentDateTimeUtc().addMSecs(kIdentifyMarkMs);
    m_marks.start(kIdentifyMarkMs);
    if (l->isConnected()) {
        startIdentify(index);
    } else {
        if (l->state() == QAbstractSocket::UnconnectedState) {
            l->connectTo(l->model().address(), connectTimeoutMs());
            if (l->state() == QAbstractSocket::UnconnectedState) {
                s.markedUntil = {};
                emit rowChanged(index);
                return false;
            }
        }
        s.identifyWaitsConnect = true;
    }
    emit rowChanged(index);
    return true;
}

void WallStatus::startIdentify(int index)
{
    m_state[std::size_t(index)].identifyJob = m_links.link(index)->run(identifyPlan());
}

void WallStatus::clearMarks()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime next;
    for (int i = 0; i < count(); ++i) {
        State &s = m_state[std::size_t(i)];
        if (!s.markedUntil.isValid())
            continue;
        if (s.markedUntil <= now) {
            s.markedUntil = {};
            emit rowChanged(i);
        } else if (!next.isValid() || s.markedUntil < next) {
            next = s.markedUntil;
        }
    }
    if (next.isValid())
        m_marks.start(int(std::max<qint64>(1, now.msecsTo(next))));
}

} // namespace tv
