#include "reply_framer.h"

#include <algorithm>
#include <string>

namespace tv {

ReplyFramer::ReplyFramer(QObject *parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietGapMs);
    connect(&m_quiet, &QTimer::timeout, this, &ReplyFramer::quietGapElapsed);
}

void ReplyFramer::setAwaitedBytes(std::size_t bytes)
{
    m_awaited = std::max(bytes, control::kUnitWidth);
}

void ReplyFramer::feed(std::string_view bytes)
{
    if (m_owed == Owed::Lf) {
        m_owed = Owed::Nothing;
        if (bytes.starts_with('\n')) {
            bytes.remove_prefix(1);
            m_lineEnded = true;
        }
    } else if (m_owed == Owed::CrLf) {
        m_owed = Owed::Nothing;
        if (bytes.starts_with("\r\n")) {
            bytes.remove_prefix(2);
            m_lineEnded = true;
        } else if (bytes == "\r") {
            bytes.remove_prefix(1);
            m_owed = Owed::Lf;
        }
    }
    const unsigned generation = m_generation;
    for (const std::string &line : m_splitter.feed(bytes)) {
        m_lineEnded = true;
        emit framed(QByteArray(line.data(), qsizetype(line.size())));
        if (generation != m_generation)
            return;
    }
    // Capped while feeding, so no piece outgrows the cap by more than a chunk.
    if (m_splitter.restSize() > kMaxPieceBytes) {
        handOnPiece();
        return;
    }
    if (m_splitter.hasRest() && !m_lineEnded)
        m_quiet.start();
    else
        m_quiet.stop();
}

void ReplyFramer::quietGapElapsed()
{
    if (m_lineEnded)
        return;
    // A CR at the end is the first half of a line end: it stays out of the
    // reply, and the LF that follows closes it.
    const std::string_view rest = m_splitter.rest();
    const bool endsInCr = rest.ends_with('\r');
    // A greeting in front ("login: POWE") is no part of the reply: only what
    // follows the reply's start counts, or the greeting's length would cut a
    // first reply that pauses inside.
    const std::size_t start = control::replyStart(rest);
    const std::size_t length = rest.size() - (start == std::string_view::npos ? 0 : start) - (endsInCr ? 1 : 0);
    // Short of the awaited reply: the rest of it is still on its way.
    if (length < m_awaited)
        return;
    handOnPiece(endsInCr ? 1 : 0);
    m_owed = endsInCr ? Owed::Lf : Owed::CrLf;
}

void ReplyFramer::replyBoundEnded()
{
    if (!m_lineEnded && m_splitter.hasRest())
        handOnPiece();
}

void ReplyFramer::handOnPiece(std::size_t lineEndBytes)
{
    m_quiet.stop();
    if (!m_splitter.hasRest())
        return;
    const std::string piece = m_splitter.takeRest();
    emit framed(QByteArray(piece.data(), qsizetype(piece.size() - lineEndBytes)));
}

void ReplyFramer::dropPiece()
{
    m_splitter.clear();
    m_quiet.stop();
    m_owed = Owed::Nothing;
}

void ReplyFramer::reset()
{
    dropPiece();
    m_lineEnded = false;
    ++m_generation;
}

} // namespace tv
