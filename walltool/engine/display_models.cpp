#include "display_models.h"

#include "file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>

namespace tv {

namespace {

constexpr const char *kFormat = "tessellan-display-models";
constexpr int kVersion = 1;
constexpr qint64 kMaxFileBytes = 1024 * 1024;
constexpr int kMaxNameLength = 64;
// As the wall file has them.
constexpr double kMaxActiveMm = 10000;
constexpr double kMaxFrameMm = 1000;

struct Field {
    const char *key;
    double ScreenSize::*member;
    bool active;
};
constexpr Field kFields[] = {
    { "active_width_mm", &ScreenSize::activeWidth, true },
    { "active_height_mm", &ScreenSize::activeHeight, true },
    { "frame_left_mm", &ScreenSize::frameLeft, false },
    { "frame_right_mm", &ScreenSize::frameRight, false },
    { "frame_top_mm", &ScreenSize::frameTop, false },
    { "frame_bottom_mm", &ScreenSize::frameBottom, false },
};

QString fieldProblem(const Field &f, double v)
{
    const double hi = f.active ? kMaxActiveMm : kMaxFrameMm;
    if (!std::isfinite(v) || (f.active ? v <= 0 : v < 0) || v > hi)
        return QStringLiteral("%1: %2 is outside %3..%4 mm")
            .arg(QLatin1String(f.key), QString::number(v),
                f.active ? QStringLiteral("0 (not included)") : QStringLiteral("0"))
            .arg(hi);
    return {};
}

} // namespace

QString DisplayModels::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("display-models.json"));
}

DisplayModels::DisplayModels(QString path)
    : m_path(std::move(path))
{
}

int DisplayModels::indexOf(const QString &name) const
{
    const QString n = name.trimmed();
    for (int i = 0; i < m_models.size(); ++i)
        if (m_models[i].name.compare(n, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

const DisplayModel *DisplayModels::find(const QString &name) const
{
    const int i = indexOf(name);
    return i < 0 ? nullptr : &m_models[i];
}

QString DisplayModels::sizeProblem(const ScreenSize &size)
{
    for (const Field &f : kFields) {
        const QString p = fieldProblem(f, size.*f.member);
        if (!p.isEmpty())
            return p;
    }
    return {};
}

QString DisplayModels::nameProblem(const QString &name, const QString &except) const
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return QStringLiteral("a display model needs a name");
    if (n.size() > kMaxNameLength)
        return QStringLiteral("a display model's name has at most %1 characters").arg(kMaxNameLength);
    for (QChar c : n)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("a display model's name holds no control characters");
    const int i = indexOf(n);
    if (i >= 0 && m_models[i].name.compare(except.trimmed(), Qt::CaseInsensitive) != 0)
        return QStringLiteral("there is a display model named \"%1\" already").arg(m_models[i].name);
    return {};
}

bool DisplayModels::load(QString *error)
{
    const QFileInfo info(m_path);
    if (!info.exists()) {
        m_models.clear();
        return true;
    }
    auto fail = [&](const QString &why) {
        *error = QDir::toNativeSeparators(m_path) + QStringLiteral(": ") + why;
        return false;
    };
    if (!info.isFile())
        return fail(QStringLiteral("not a regular file"));
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return fail(QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes));
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError)
        return fail(QStringLiteral("not JSON (%1 at byte %2)").arg(pe.errorString()).arg(pe.offset));
    const QJsonObject top = doc.object();
    if (top.value(QStringLiteral("format")).toString() != QLatin1String(kFormat))
        return fail(QStringLiteral("format: not \"%1\"").arg(QLatin1String(kFormat)));
    if (top.value(QStringLiteral("version")).toInt(-1) != kVersion)
        return fail(QStringLiteral("version: %1 is not %2")
                        .arg(top.value(QStringLiteral("version")).toVariant().toString())
                        .arg(kVersion));
    const QJsonValue list = top.value(QStringLiteral("models"));
    if (!list.isArray())
        return fail(QStringLiteral("models: not a list"));

    DisplayModels read(m_path);
    const QJsonArray a = list.toArray();
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QString at = QStringLiteral("models[%1]").arg(i);
        if (!a[i].isObject())
            return fail(at + QStringLiteral(": not an object"));
        const QJsonObject o = a[i].toObject();
        DisplayModel m;
        if (!o.value(QStringLiteral("name")).isString())
            return fail(at + QStringLiteral(".name: not a text"));
        m.name = o.value(QStringLiteral("name")).toString().trimmed();
        for (const Field &f : kFields) {
            const QJsonValue v = o.value(QLatin1String(f.key));
            if (!v.isDouble())
                return fail(at + QLatin1Char('.') + QLatin1String(f.key) + QStringLiteral(": not a number"));
            m.size.*f.member = v.toDouble();
        }
        QString why;
        if (!read.add(m, &why))
            return fail(at + QStringLiteral(": ") + why);
    }
    m_models = read.m_models;
    return true;
}

bool DisplayModels::save(QString *error) const
{
    QJsonArray list;
    for (const DisplayModel &m : m_models) {
        QJsonObject o { { QStringLiteral("name"), m.name } };
        for (const Field &f : kFields)
            o.insert(QLatin1String(f.key), m.size.*f.member);
        list.append(o);
    }
    const QByteArray bytes = QJsonDocument(
        QJsonObject { { QStringLiteral("format"), QLatin1String(kFormat) }, { QStringLiteral("version"), kVersion },
            { QStringLiteral("models"),
                list } }).toJson(QJsonDocument::Indented);
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        *error = QStringLiteral("%1: cannot write: cannot create its folder; nothing is written")
                     .arg(QDir::toNativeSeparators(m_path));
        return false;
    }
    if (const auto failure = tessellan::writeFileWhole(m_path, bytes)) {
        *error = failure->message();
        return false;
    }
    return true;
}

bool DisplayModels::add(const DisplayModel &model, QString *error)
{
    QString why = nameProblem(model.name);
    if (why.isEmpty())
        why = sizeProblem(model.size);
    if (!why.isEmpty()) {
        *error = why;
        return false;
    }
    DisplayModel m = model;
    m.name = m.name.trimmed();
    m.size.portrait = false;
    m_models.append(m);
    return true;
}

bool DisplayModels::replace(const QString &name, const ScreenSize &size, QString *error)
{
    const int i = indexOf(name);
    if (i < 0) {
        *error = QStringLiteral("no display model is named \"%1\"").arg(name.trimmed());
        return false;
    }
    if (const QString why = sizeProblem(size); !why.isEmpty()) {
        *error = why;
        return false;
    }
    m_models[i].size = size;
    m_models[i].size.portrait = false;
    return true;
}

bool DisplayModels::rename(const QString &from, const QString &to, QString *error)
{
    const int i = indexOf(from);
    if (i < 0) {
        *error = QStringLiteral("no display model is named \"%1\"").arg(from.trimmed());
        return false;
    }
    if (const QString why = nameProblem(to, from); !why.isEmpty()) {
        *error = why;
        return false;
    }
    m_models[i].name = to.trimmed();
    return true;
}

bool DisplayModels::remove(const QString &name, QString *error)
{
    const int i = indexOf(name);
    if (i < 0) {
        *error = QStringLiteral("no display model is named \"%1\"").arg(name.trimmed());
        return false;
    }
    m_models.removeAt(i);
    return true;
}

} // namespace tv
