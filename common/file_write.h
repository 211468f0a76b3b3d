// Files written whole or not at all, by every program that writes one.
//
// Qt 6.4's QSaveFile::commit() returns true after a failed flush, so on a
// full disk it puts an empty or cut file in place of a good one. Here every
// write, the flush to disk and the file's error state are checked before
// the new file takes the old one's place, and a failure at any point leaves
// the old file exactly as it was.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cerrno>
#include <optional>

namespace tessellan {

struct FileToWrite {
    QString path;
    QByteArray bytes;
};

// The points where a write can fail, in the order it passes them.
enum class WriteStep { Open, Write, Flush, Commit };

struct WriteFailure {
    QString path; // as given
    WriteStep step = WriteStep::Open;
    QString reason; // the system's words: "No space left on device"
    bool existed = false; // an old file stands at path, unchanged

    // "PATH: cannot write: REASON; PATH is left as it was" (or "; nothing
    // is written" where no file stood there).
    QString message() const;
    QString outcome() const;
};

// Writes `bytes` to `path` in chunks of kWriteChunk, whole or not at all.
std::optional<WriteFailure> writeFileWhole(const QString &path, const QByteArray &bytes);
// Files that belong together: every one is replaced, or none is. The
// failure names the first file that could not be written.
std::optional<WriteFailure> writeFilesWhole(const QList<FileToWrite> &files);
// Whether `path` can be written at all (its folder exists and takes a new
// file; it is no folder and no symlink loop), asked before work that a
// failed write would throw away.
std::optional<WriteFailure> checkWritable(const QString &path);

inline constexpr qsizetype kWriteChunk = 64 * 1024;

// Test seam: while one lives, the writes of this process fail at the
// given point as the system would fail them, with `error` as errno.
struct WriteFault {
    WriteStep step = WriteStep::Write;
    int file = 0; // index in the set given to writeFilesWhole
    int write = 0; // for WriteStep::Write: which chunk
    int error = ENOSPC;
};
class ScopedWriteFault {
public:
    explicit ScopedWriteFault(const WriteFault &fault);
    ~ScopedWriteFault();
    ScopedWriteFault(const ScopedWriteFault &) = delete;
    ScopedWriteFault &operator=(const ScopedWriteFault &) = delete;
};

} // namespace tessellan
