// Reading a wall file at the 16 MiB cap: one of bare entries (the most
// entries, each checked against every MAC before it) and one of whole
// entries (every value checked), median of 3 reads each, and the peak
// memory.
//   wall-file-bench
// Every figure is printed with its goal, and MISSED beside it when it misses.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "wall_file.h"

namespace {

constexpr qint64 kCap = 16 << 20;
constexpr double kGoalMs = 2000;

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "wall-file-bench: %s\n", qPrintable(why));
    std::exit(1);
}

QByteArray macOf(int i)
{
    return QStringLiteral("00:1C:5A:%1:%2:%3")
        .arg(i >> 16 & 0xff, 2, 16, QLatin1Char('0'))
        .arg(i >> 8 & 0xff, 2, 16, QLatin1Char('0'))
        .arg(i & 0xff, 2, 16, QLatin1Char('0'))
        .toUpper()
        .toLatin1();
}

// Entries made from `entry` (its MAC a placeholder) until the cap, padded to it.
QByteArray fileAtCap(const QByteArray &entry, int *count)
{
    const QByteArray head = R"({"format": "tessellan-wall", "version": 1, "controllers": [)";
    const QByteArray tail = "]}\n";
    QByteArray out = head;
    out.reserve(kCap);
    *count = 0;
    for (;;) {
        QByteArray e = entry;
        e.replace("MAC", macOf(*count));
        if (out.size() + 2 + e.size() + tail.size() > kCap)
            break;
        if (*count)
            out += ",\n";
        out += e;
        ++*count;
    }
    out += tail;
    out += QByteArray(kCap - out.size(), ' ');
    return out;
}

QByteArray wholeEntry()
{
    tv::WallEntry e;
    e.mac = QStringLiteral("MAC");
    e.address = QStringLiteral("10.77.0.10");
    for (const tv::ValueRow &r : tv::kValues) {
        if (r.section == tv::Section::Power)
            continue;
        if (r.kind == tv::Kind::Address)
            e.setText(r.id, QStringLiteral("10.77.0.10"));
        else if (r.kind == tv::Kind::Firmware)
            e.setText(r.id, QStringLiteral("1.10"));
        else
            e.set(r.id, r.min);
    }
    e.set(tv::Value::NetMode, 0);
    return QJsonDocument(tv::entryJson(e)).toJson(QJsonDocument::Compact);
}

void measure(const char *what, const QByteArray &entry)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("wall.json"));
    int count = 0;
    {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(fileAtCap(entry, &count)) != kCap)
            die(QStringLiteral("cannot write ") + name);
    }
    std::vector<double> ms;
    for (int run = 0; run < 3; ++run) {
        tv::WallFile file;
        QString why;
        QElapsedTimer clock;
        clock.start();
        if (!tv::readWallFile(name, &file, &why))
            die(why);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (file.controllers.size() != count)
            die(QStringLiteral("read %1 of %2 entries").arg(file.controllers.size()).arg(count));
    }
    std::sort(ms.begin(), ms.end());
    std::printf("read 16 MiB of %d %s entries: %.0f ms (goal <= %.0f ms)%s\n", count, what, ms[1], kGoalMs,
        ms[1] <= kGoalMs ? "" : " MISSED");
}

} // namespace

int main()
{
    measure("bare", R"({"mac": "MAC", "address": "10.77.0.10"})");
    measure("whole", wholeEntry());
    rusage use {};
    getrusage(RUSAGE_SELF, &use);
    std::printf(
        "peak memory: %ld MiB (for information: every entry holds a slot for every number, its texts in a map)\n",
        use.ru_maxrss / 1024);
    return 0;
}
