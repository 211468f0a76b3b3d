// Cuts one device's byte stream into replies. Qt Core only: any connection
// to a device can own one.
//
// A reply is a line ended by CR LF; replies that arrive together are handed
// on one by one and a reply split over arrivals is joined. A device that has
// never ended a line may send no CR LF at all: its text is handed on after
// a short quiet gap, but never less than the reply awaited now, so a pause
// inside the first reply cannot cut it in two. Once a device has ended a
// line, a pause never cuts its text; only the line end does.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstddef>
#include <string_view>

#include "control_protocol.h"

namespace tv {

class ReplyFramer : public QObject {
    Q_OBJECT
public:
    // Quiet after which text without CR LF is handed on.
    static constexpr int kQuietGapMs = 50;
    // Text without CR LF is handed on once it outgrows this (the longest
    // reply is 12 units): a device that streams without end cannot pile it up.
    static constexpr std::size_t kMaxPieceBytes = 1024;

    explicit ReplyFramer(QObject *parent = nullptr);

    void setQuietGapMs(int ms) { m_quiet.setInterval(ms); }
    int quietGapMs() const { return m_quiet.interval(); }

    // Length of the reply the current step awaits, 7 per unit ("POWE001"
    // is 7, "OUTP001CBHV010" 14); less than one unit counts as one, which
    // is also what applies while no step waits. The quiet gap never hands
    // on a shorter piece.
    void setAwaitedBytes(std::size_t bytes);
    std::size_t awaitedBytes() const { return m_awaited; }

    // Bytes as they arrived. Complete lines are handed on at once.
    void feed(std::string_view bytes);
    // The wait for the awaited reply is over: a device that has never ended
    // a line gets what it sent so far handed on, however short.
    void replyBoundEnded();
    // Another device's turn: the piece held is dropped (it must not prefix
    // the next device's reply); what is known of the line ends stays.
    void dropPiece();
    // A new connection: nothing held, no line ended yet.
    void reset();

    bool lineEnded() const { return m_lineEnded; }
    bool holdsPiece() const { return m_splitter.hasRest(); }
    std::size_t pieceSize() const { return m_splitter.restSize(); }

signals:
    // One reply as it came: a line with its CR LF, or the text handed on by
    // a quiet gap, the reply bound or the size cap.
    void framed(const QByteArray &text);

private:
    void quietGapElapsed();
    // Hands on what is held, less `lineEndBytes` at its end.
    void handOnPiece(std::size_t lineEndBytes = 0);

    control::ReplySplitter m_splitter;
    QTimer m_quiet;
    std::size_t m_awaited = control::kUnitWidth;
    bool m_lineEnded = false;
    // A piece handed on without its line end: the CR LF (or the LF after a
    // CR) that opens the next arrival closes that piece and is no reply.
    enum class Owed { Nothing, CrLf, Lf };
    Owed m_owed = Owed::Nothing;
    // Counts resets, so a feed stops handing on lines of a connection that
    // was reset by one of its own replies.
    unsigned m_generation = 0;
};

} // namespace tv
