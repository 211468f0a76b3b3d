// The failure points of a whole-or-nothing write, for every writer's test:
// open, each write, the flush and the commit of each file of the set.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "file_write.h"

namespace tessellan::testing {

inline QString stepName(WriteStep step)
{
    switch (step) {
    case WriteStep::Open: return QStringLiteral("open");
    case WriteStep::Write: return QStringLiteral("write");
    case WriteStep::Flush: return QStringLiteral("flush");
    case WriteStep::Commit: return QStringLiteral("commit");
    }
    return {};
}

struct FaultPoint {
    QString name; // "file 1 write 2"
    WriteFault fault;
};

// Every point for files of these sizes, in the order a write passes them.
inline QList<FaultPoint> faultPoints(const QList<qsizetype> &sizes, int error = ENOSPC)
{
    QList<FaultPoint> out;
    auto add = [&](WriteStep step, int file, int write = 0) {
        QString name = QStringLiteral("file %1 %2").arg(file).arg(stepName(step));
        if (step == WriteStep::Write)
            name += QStringLiteral(" %1").arg(write);
        out << FaultPoint { name, WriteFault { step, file, write, error } };
    };
    for (int i = 0; i < sizes.size(); ++i) {
        add(WriteStep::Open, i);
        for (qsizetype w = 0; w * kWriteChunk < sizes[i]; ++w)
            add(WriteStep::Write, i, int(w));
        add(WriteStep::Flush, i);
    }
    for (int i = 0; i < sizes.size(); ++i)
        add(WriteStep::Commit, i);
    return out;
}

// Every file of a folder, hidden ones too, with its bytes: what a failed
// write must leave exactly as it found it.
inline QMap<QString, QByteArray> folderBytes(const QString &folder)
{
    QMap<QString, QByteArray> out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(dir.filePath(name));
        out.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return out;
}

inline bool putFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

} // namespace tessellan::testing
