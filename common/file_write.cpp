#include "file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace tessellan {

namespace {

std::optional<WriteFault> g_fault;

int injected(WriteStep step, int file, int write = 0)
{
    if (!g_fault || g_fault->step != step || g_fault->file != file)
        return 0;
    if (step == WriteStep::Write && g_fault->write != write)
        return 0;
    return g_fault->error;
}

QString reasonOf(int error)
{
    return qt_error_string(error);
}

bool standsThere(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// What QSaveFile would get wrong or word badly: it replaces a symlink loop
// with a file of its own, and says "Unknown error" for a path under a file.
std::optional<QString> pathFault(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return reasonOf(EISDIR);
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("not a regular file");
        return std::nullopt;
    }
    if (errno != ENOENT)
        return reasonOf(errno);
#else
    if (QFileInfo(path).isDir())
        return QStringLiteral("Is a directory");
#endif
    return std::nullopt;
}

// A second name for the old file, so that it can be put back after a later
// file of the set has failed. A hard link costs no space on a full disk.
std::optional<QString> keepOld(const QString &target, QString *why)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name
            = info.dir().filePath(QStringLiteral(".%1.old.%2")
                                      .arg(info.fileName())
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
#ifdef Q_OS_UNIX
        if (::link(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()) == 0)
            return name;
        if (errno == EEXIST)
            continue;
#endif
        if (QFile::copy(target, name))
            return name;
        if (!QFileInfo::exists(name)) {
            *why = reasonOf(errno);
            return std::nullopt;
        }
    }
    *why = reasonOf(EEXIST);
    return std::nullopt;
}

bool putBack(const QString &backup, const QString &target)
{
#ifdef Q_OS_UNIX
    return std::rename(QFile::encodeName(backup).constData(), QFile::encodeName(target).constData()) == 0;
#else
    QFile::remove(target);
    return QFile::rename(backup, target);
#endif
}

struct Pending {
    QString path;
    QString target; // where the old file's bytes are: a symlink's target
    bool existed = false;
    std::unique_ptr<QSaveFile> file;
    std::optional<QString> backup;
    bool committed = false;
};

WriteFailure failure(const Pending &p, WriteStep step, const QString &reason)
{
    return WriteFailure { p.path, step, reason.isEmpty() ? reasonOf(EIO) : reason, p.existed };
}

QString fileError(const QSaveFile &f)
{
    // QFileDevice says "Unknown error" where it kept no words of its own.
    return f.error() == QFileDevice::NoError ? QString() : f.errorString();
}

std::optional<WriteFailure> prepare(const FileToWrite &f, int index, Pending *p)
{
    p->path = f.path;
    p->existed = standsThere(f.path);
    if (const auto bad = pathFault(f.path))
        return failure(*p, WriteStep::Open, *bad);
    if (const int e = injected(WriteStep::Open, index))
        return failure(*p, WriteStep::Open, reasonOf(e));
    p->target = p->existed ? QFileInfo(f.path).canonicalFilePath() : f.path;
    if (p->target.isEmpty())
        p->target = f.path;
    p->file = std::make_unique<QSaveFile>(f.path);
    // Unbuffered: every write reaches the system here, where it is checked.
    if (!p->file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure(*p, WriteStep::Open, p->file->errorString());

    const qsizetype size = f.bytes.size();
    int chunk = 0;
    for (qsizetype at = 0; at < size; ++chunk) {
        if (const int e = injected(WriteStep::Write, index, chunk))
            return failure(*p, WriteStep::Write, reasonOf(e));
        const qsizetype end = std::min(size, at + kWriteChunk);
        while (at < end) {
            // A short write is followed by one that tells why it stopped.
            const qint64 n = p->file->write(f.bytes.constData() + at, end - at);
            if (n <= 0)
                return failure(*p, WriteStep::Write, fileError(*p->file));
            at += n;
        }
    }
    if (const int e = injected(WriteStep::Flush, index))
        return failure(*p, WriteStep::Flush, reasonOf(e));
    if (!p->file->flush())
        return failure(*p, WriteStep::Flush, fileError(*p->file));
#ifdef Q_OS_UNIX
    // A file system that allocates late reports a full disk only here.
    if (::fsync(p->file->handle()) != 0 && errno != EINVAL)
        return failure(*p, WriteStep::Flush, reasonOf(errno));
#endif
    if (p->file->error() != QFileDevice::NoError)
        return failure(*p, WriteStep::Flush, p->file->errorString());
    return std::nullopt;
}

void rollBack(std::vector<Pending> &pending)
{
    for (Pending &p : pending) {
        if (p.committed) {
            if (p.backup)
                putBack(*p.backup, p.target);
            else
                QFile::remove(p.target);
            p.backup.reset();
        }
        if (p.backup)
            QFile::remove(*p.backup);
        if (p.file && !p.committed)
            p.file->cancelWriting();
    }
}

} // namespace

QString WriteFailure::outcome() const
{
    return existed ? QStringLiteral("%1 is left as it was").arg(path) : QStringLiteral("nothing is written");
}

QString WriteFailure::message() const
{
    return QStringLiteral("%1: cannot write: %2; %3").arg(path, reason, outcome());
}

std::optional<WriteFailure> writeFileWhole(const QString &path, const QByteArray &bytes)
{
    return writeFilesWhole({ FileToWrite { path, bytes } });
}

std::optional<WriteFailure> writeFilesWhole(const QList<FileToWrite> &files)
{
    std::vector<Pending> pending(std::size_t(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        if (auto failed = prepare(files[i], i, &pending[std::size_t(i)])) {
            rollBack(pending);
            return failed;
        }
    }
    // Every file is on disk in full before the first takes its place; the
    // old ones are kept aside until the last has.
    const bool together = files.size() > 1;
    for (int i = 0; i < files.size(); ++i) {
        Pending &p = pending[std::size_t(i)];
        if (together && p.existed) {
            QString why;
            p.backup = keepOld(p.target, &why);
            if (!p.backup) {
                rollBack(pending);
                return failure(p, WriteStep::Commit, why);
            }
        }
        if (const int e = injected(WriteStep::Commit, i)) {
            rollBack(pending);
            return failure(p, WriteStep::Commit, reasonOf(e));
        }
        if (!p.file->commit()) {
            const QString why = p.file->errorString();
            rollBack(pending);
            return failure(p, WriteStep::Commit, why);
        }
        p.committed = true;
    }
    for (Pending &p : pending)
        if (p.backup)
            QFile::remove(*p.backup);
    return std::nullopt;
}

std::optional<WriteFailure> checkWritable(const QString &path)
{
    Pending p;
    p.path = path;
    p.existed = standsThere(path);
    if (const auto bad = pathFault(path))
        return failure(p, WriteStep::Open, *bad);
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        return failure(p, WriteStep::Open, probe.errorString());
    probe.cancelWriting();
    return std::nullopt;
}

ScopedWriteFault::ScopedWriteFault(const WriteFault &fault)
{
    g_fault = fault;
}

ScopedWriteFault::~ScopedWriteFault()
{
    g_fault.reset();
}

} // namespace tessellan
