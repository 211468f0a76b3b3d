// What passed on one controller's connection: every line sent, every reply
// and every unasked text received, with the wall-clock time to the
// millisecond. Bounded: past the cap the oldest lines go first, and one
// marker counts them.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>

namespace tv {

class TrafficLog : public QObject {
    Q_OBJECT
public:
    enum class Direction { Sent, Received, Unasked };
    struct Entry {
        qint64 msecsSinceEpoch;
        Direction direction;
        QByteArray text;
    };

    static constexpr qsizetype kDefaultCapBytes = 1 << 20;
    // What an entry weighs besides its text, so that empty lines count too.
    static constexpr qsizetype kEntryOverhead = 32;

    explicit TrafficLog(qsizetype capBytes = kDefaultCapBytes, QObject *parent = nullptr);

    void add(Direction direction, const QByteArray &text);
    void clear();

    const std::deque<Entry> &entries() const { return m_entries; }
    qint64 dropped() const { return m_dropped; }
    qsizetype bytes() const { return m_bytes; }
    qsizetype capBytes() const { return m_cap; }

    // "12:04:31.512 02:5A:52:4E:00:03 > RPOW": time, the controller, ">" sent
    // or "<" received, the text with CR LF taken off and control characters
    // shown as visible symbols.
    static QString format(const Entry &e, const QString &controller);
    static QString visible(const QByteArray &text);
    // "(N lines dropped)", or empty while nothing was.
    QString droppedMarker() const;

signals:
    void added(const tv::TrafficLog::Entry &entry);
    void trimmed(); // oldest entries went

private:
    std::deque<Entry> m_entries;
    qsizetype m_cap;
    qsizetype m_bytes = 0;
    qint64 m_dropped = 0;
};

} // namespace tv
