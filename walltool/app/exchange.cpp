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
        const qint64 left = m_deadline.remainingTime();
        if (left > 0)
            m_timer.start(int(left));
        else
            fail(Result::NoReply, m_awaited);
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

void Exchange::fail(Result r, const QString &awaited)
{
    if (m_result != Result::Done)
        return;
    m_result = r;
    m_awaited = awaited;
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
    if (!m_open)
        return Result::Gone; // nothing was sent
    if (m_result != Result::Done || !m_conn)
        return m_result;
    Connection &c = *m_conn;
    m_awaited = mnemonicOf(line);
    if (!c.selectedConnected()) {
        fail(Result::Lost, m_awaited);
        if (m_onFailure)
            m_onFailure(m_result, m_awaited);
        return m_result;
    }
    m_family = family;
    m_until = until;
    m_rows = {};
    m_row = 0;
    c.steps().of(family) = first;
    m_touched.of(family) = 1;
    if (allIp)
        c.writeAll(line);
    else
        c.write(c.selected(), line);
    const Result r = wait();
    if (r != Result::Gone)
        c.steps().of(family) = 0;
    return r;
}

Exchange::Result Exchange::run(const ReadTable &table)
{
    if (!m_open)
        return Result::Gone;
    if (m_result != Result::Done || !m_conn || table.rows().empty())
        return m_result;
    Connection &c = *m_conn;
    if (!c.selectedConnected()) {
        m_awaited
            = QString::fromLatin1(table.rows().front().command.data(), qsizetype(table.rows().front().command.size()))
                  .section(QLatin1Char(' '), 0, 0);
        fail(Result::Lost, m_awaited);
        if (m_onFailure)
            m_onFailure(m_result, m_awaited);
        return m_result;
    }
    m_family = table.family();
    m_rows = table.rows();
    m_row = 0;
    c.steps().of(m_family) = m_rows.front().step;
    m_touched.of(m_family) = 1;
    sendRow();
    const Result r = wait();
    m_rows = {};
    if (r != Result::Gone)
        c.steps().of(table.family()) = 0;
    return r;
}

void Exchange::sendRow()
{
    const ReadRow &row = m_rows[m_row];
    m_until = quint8(row.step + 1);
    const std::string_view cmd = row.command;
    QByteArray line(cmd.data(), qsizetype(cmd.size()));
    m_awaited = mnemonicOf(line);
    line += "\r\n";
    m_conn->write(m_conn->selected(), line);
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
        if (m_row + 1 < m_rows.size()) {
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
        fail(Result::Lost, m_awaited);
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
