#include "choice_names.h"

#include <array>

namespace tv {

QString choiceName(Value v, int n)
{
    // As the I/O page's resolution list stands.
    static constexpr std::array<const char *, 17> resolutions { "720p50", "720p60", "1080p24", "1080p25", "1080p30",
        "1080p50", "1080p60", "1024x768 60", "1280x800 60", "1280x1024 60", "1366x768 60", "1440x900 60", "1600x900 60",
        "1600x1200 60", "1680x1050 60", "1920x1200 60", "Native" };
    const ValueRow &r = row(v);
    if (v == Value::Resolution)
        return n >= 0 && n < int(resolutions.size()) ? QString::fromLatin1(resolutions[std::size_t(n)]) : QString();
    if (v == Value::NetMode)
        return n == 0 ? QStringLiteral("DHCP") : n == 1 ? QStringLiteral("static") : QString();
    const bool onOff = r.kind == Kind::OnUnlessZero || r.kind == Kind::OnIfOne || v == Value::OsdAuto;
    if (onOff)
        return n == 0 ? QStringLiteral("off") : n == 1 ? QStringLiteral("on") : QString();
    return {};
}

} // namespace tv
