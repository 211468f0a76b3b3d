#include "exchange.h"

#include <QTcpSocket>

#include "connection.h"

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

} // namespace

Exchange::Exchange(Connection &connection, int replyTimeoutMs, FailureHandler onFailure)
    : m_conn(&connection)
    , m_timeoutMs(replyTimeoutMs)
    , m_onFailure(std::move(onFailure))
{
    if (connection.m_active)
        return;
    m_open = true;
    connection.m_active = this;
    // A late tick would cut the wait short of its bound.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_loop, [this] {
        // One timer for the whole sequence: it is moved on only when it
        // fires before the current step's bound.
        qint64 left = m_deadline.remainingTime();
        if (left <= 0 && m_conn) {
            // Text held for the rest of its reply gets its last chance; it
            // may answer the step, and the next command goes out.
            m_conn->replyBoundEnded();
            if (!m_waiting)
                return;
            left = m_deadline.remainingTime();
        }
        if (left > 0)
            m_timer.start(int(left));
        else
            fail(Result::NoReply);
    });
    emit connection.sequenceStarted();
}

Exchange::~Exchange()
{
    if (!m_open || !m_conn)
        return;
    StepBytes &steps = m_conn->steps();
    for (const FamilyInfo &i : kReception)
        if (m_touched.of(i.family))
            steps.of(i.family) = 0;
    m_conn->m_active = nullptr;
    emit m_conn->sequenceEnded();
}

void Exchange::fail(Result r)
{
    if (m_result != Result::Done)
        return;
    m_result = r;
    // Named only now: most lines are answered and never need a name.
    m_awaited = mnemonicOf(m_awaitedLine);
    finish(r);
}

void Exchange::finish(Result)
{
    m_waiting = false;
    m_timer.stop();
    m_loop.quit();
}

Exchange::Result Exchange::wait()
{
    m_waiting = true;
    m_deadline.setRemainingTime(m_timeoutMs, Qt::PreciseTimer);
    if (!m_timer.isActive())
        m_timer.start(m_timeoutMs);
    m_loop.exec();
    // Deleted meanwhile: m_result says Gone and nothing else is touched.
    if (m_result == Result::Gone)
        return m_result;
    m_waiting = false;
    m_timer.stop();
    // Told after the loop has ended, not from inside a reply's dispatch.
    if (m_result != Result::Done && m_onFailure)
        m_onFailure(m_result, m_awaited);
    return m_result;
}

Exchange::Result Exchange::request(Family family, quint8 first, const QByteArray &line, bool allIp, quint8 until)
{
    return runSteps(family, first, { { line, until } }, allIp);
}

Exchange::Result Exchange::run(const ReadTable &table)
{
    std::vector<Step> steps;
    steps.reserve(table.rows().size());
    for (const ReadRow &row : table.rows()) {
        QByteArray line(row.command.data(), qsizetype(row.command.size()));
        line += "\r\n";
        steps.push_back({ std::move(line), quint8(row.step + 1), row.replyBytes() });
    }
    return runSteps(table.family(), table.rows().empty() ? 0 : table.rows().front().step, std::move(steps));
}

Exchange::Result Exchange::runSteps(Family family, quint8 first, std::vector<Step> steps, bool allIpFirst)
{
    if (!m_open)
        return Result::Gone; // nothing was sent
    if (m_result != Result::Done || !m_conn || steps.empty())
        return m_result;
    Connection &c = *m_conn;
    if (!c.selectedConnected()) {
        m_awaitedLine = steps.front().line;
        fail(Result::Lost);
        if (m_onFailure)
            m_onFailure(m_result, m_awaited);
        return m_result;
    }
    m_family = family;
    m_steps = std::move(steps);
    m_row = 0;
    m_allIpFirst = allIpFirst;
    c.steps().of(family) = first;
    m_touched.of(family) = 1;
    sendRow();
    const Result r = wait();
    m_steps.clear();
    if (r != Result::Gone) {
        c.steps().of(family) = 0;
        c.setAwaitedReplyBytes(control::kUnitWidth);
    }
    return r;
}

void Exchange::sendRow()
{
    const Step &step = m_steps[m_row];
    m_until = step.until;
    m_awaitedLine = step.line;
    m_conn->setAwaitedReplyBytes(step.replyBytes);
    if (m_row == 0 && m_allIpFirst)
        m_conn->writeAll(step.line);
    else
        m_conn->write(m_conn->selected(), step.line);
    if (m_waiting)
        m_deadline.setRemainingTime(m_timeoutMs, Qt::PreciseTimer);
}

bool Exchange::waitConnected(int index, int ms)
{
    if (!m_open || !m_conn)
        return false;
    QTcpSocket *s = m_conn->wsk_client(index);
    if (!s)
        return false;
    if (s->state() == QAbstractSocket::ConnectedState)
        return true;
    if (s->state() == QAbstractSocket::UnconnectedState)
        return false;
    m_connectIndex = index;
    m_waiting = true;
    QTimer bound;
    bound.setTimerType(Qt::PreciseTimer);
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &m_loop, [this] { finish(Result::Done); });
    bound.start(ms);
    m_loop.exec();
    if (m_result == Result::Gone)
        return false;
    m_waiting = false;
    m_connectIndex = -1;
    return s->state() == QAbstractSocket::ConnectedState;
}

void Exchange::replyDispatched()
{
    if (!m_waiting || m_connectIndex >= 0 || !m_conn)
        return;
    StepBytes &steps = m_conn->steps();
    // A step reached is reached, whatever else came in the same arrival:
    // this runs after every single reply.
    while (steps.of(m_family) >= m_until) {
        if (m_row + 1 < m_steps.size()) {
            ++m_row;
            // Out before anything repaints: the device can work meanwhile.
            sendRow();
        } else {
            finish(Result::Done);
            return;
        }
    }
}

void Exchange::socketStateChanged(int index)
{
    if (!m_waiting || !m_conn)
        return;
    if (m_connectIndex >= 0) {
        const auto st = m_conn->wsk_client(m_connectIndex)->state();
        if (index == m_connectIndex
            && (st == QAbstractSocket::ConnectedState || st == QAbstractSocket::UnconnectedState))
            finish(Result::Done);
        return;
    }
    if (index == m_conn->selected() && !m_conn->selectedConnected())
        fail(Result::Lost);
}

void Exchange::connectionGone()
{
    m_result = Result::Gone;
    m_conn = nullptr;
    m_waiting = false;
    m_timer.stop();
    m_loop.quit();
}

} // namespace tv
