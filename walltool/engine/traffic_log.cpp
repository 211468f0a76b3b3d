#include "traffic_log.h"

#include <QDateTime>

#include "visible_text.h"

namespace tv {

TrafficLog::TrafficLog(qsizetype capBytes, QObject *parent)
    : QObject(parent)
    , m_cap(capBytes)
{
}

void TrafficLog::add(Direction direction, const QByteArray &text)
{
    // One arrival heavier than the whole cap keeps only its end.
    const qsizetype room = m_cap - kEntryOverhead;
    Entry e { QDateTime::currentMSecsSinceEpoch(), direction, text.size() > room ? text.right(room) : text };
    m_bytes += e.text.size() + kEntryOverhead;
    m_entries.push_back(e);
    bool trimmedAny = false;
    while (m_bytes > m_cap && m_entries.size() > 1) {
        m_bytes -= m_entries.front().text.size() + kEntryOverhead;
        m_entries.pop_front();
        ++m_dropped;
        trimmedAny = true;
    }
    if (trimmedAny)
        emit trimmed();
    emit added(m_entries.back());
}

void TrafficLog::clear()
{
    m_entries.clear();
    m_bytes = 0;
    m_dropped = 0;
    emit trimmed();
}

QString TrafficLog::visible(const QByteArray &text)
{
    QByteArray t = text;
    if (t.endsWith("\r\n"))
        t.chop(2);
    return tessellan::visibleText(t.toStdString());
}

QString TrafficLog::format(const Entry &e, const QString &controller)
{
    const QString time = QDateTime::fromMSecsSinceEpoch(e.msecsSinceEpoch).toString(QStringLiteral("HH:mm:ss.zzz"));
    const QChar arrow = e.direction == Direction::Sent ? QLatin1Char('>') : QLatin1Char('<');
    return QStringLiteral("%1 %2 %3 %4").arg(time, controller, arrow, visible(e.text));
}

QString TrafficLog::droppedMarker() const
{
    return m_dropped ? QStringLiteral("(%1 lines dropped)").arg(m_dropped) : QString();
}

} // namespace tv
