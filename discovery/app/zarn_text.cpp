#include "zarn_text.h"

#include <QFileInfo>

namespace zarn {

std::optional<FileVersion> programVersion()
{
#if defined(ZARN_VERSION_MAJOR) && defined(ZARN_VERSION_MINOR) && defined(ZARN_VERSION_RELEASE)                        \
    && defined(ZARN_VERSION_BUILD)
    return FileVersion { ZARN_VERSION_MAJOR, ZARN_VERSION_MINOR, ZARN_VERSION_RELEASE, ZARN_VERSION_BUILD };
#else
    return std::nullopt;
#endif
}

QString versionText(const std::optional<FileVersion> &v)
{
    if (!v)
        return {};
    return QStringLiteral("%1.%2%3%4").arg(v->major).arg(v->minor).arg(v->release).arg(v->build);
}

QString mainCaption(const std::optional<FileVersion> &version)
{
    return QStringLiteral("ZARN V") + versionText(version);
}

QString applicationTitle(const QString &programFile)
{
    const QString name = QFileInfo(programFile).completeBaseName();
    return name.left(1) + name.mid(1).toLower();
}

QString withPeriod(const QString &text)
{
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

} // namespace zarn
