#include "zarn_settings.h"

#include <QStringList>

namespace zarn {

namespace {

QString notAnInteger(const QString &text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

QString outOfRange(const QString &text, const QString &field, int highest)
{
    return QStringLiteral("'%1' in %2 is out of range (0 to %3).").arg(text, field).arg(highest);
}

// A port text: a number from 0 to 65535, or an error.
std::optional<int> parsePort(const QString &text, const QString &field, QString &error)
{
    const auto value = parseInteger(text);
    if (!value) {
        error = notAnInteger(text);
        return std::nullopt;
    }
    if (*value < 0 || *value > 65535) {
        error = outOfRange(text, field, 65535);
        return std::nullopt;
    }
    return int(*value);
}

} // namespace

std::optional<qint64> parseInteger(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        negative = t[i++] == QLatin1Char('-');
    if (i == t.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        if (value > qint64(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return value;
}

AddressResult parseAddress(const QString &text, const QString &fieldName)
{
    AddressResult r;
    const QStringList pieces = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 4)
        return r;
    r.fourPieces = true;
    for (int i = 0; i < 4; ++i) {
        const auto value = parseInteger(pieces[i]);
        if (!value) {
            r.error = notAnInteger(pieces[i]);
            return r;
        }
        if (*value < 0 || *value > 255) {
            r.error = outOfRange(pieces[i], fieldName, 255);
            return r;
        }
        r.bytes[std::size_t(i)] = std::uint8_t(*value);
    }
    return r;
}

std::optional<std::array<std::uint8_t, 4>> entryAddress(const DeviceRecord &record)
{
    // Items that ran together give more than 15 characters, and may still
    // split into four pieces that each pass for an octet.
    if (record.ipAddress.size() > 15)
        return std::nullopt;
    const AddressResult address = parseAddress(QString::fromLatin1(record.ipAddress), {});
    if (!address.fourPieces || !address.error.isEmpty())
        return std::nullopt;
    return address.bytes;
}

SavePlan planSave(const DeviceRecord &stored, const SettingsInput &input)
{
    SavePlan plan;
    DeviceRecord updated = stored;
    discovery::FrameBuilder request(discovery::OpNetworkSettings);
    request.add(discovery::ItemMac, stored.macBytes);

    const int mode = input.ipMode;
    if ((mode == discovery::IpModeStatic || mode == discovery::IpModeDhcp) && mode != stored.ipMode) {
        request.addU8(discovery::ItemIpMode, std::uint8_t(mode));
        updated.ipMode = mode;
        if (mode == discovery::IpModeDhcp)
            updated.ipAddress = updated.subnetMask = updated.gatewayIp = "0.0.0.0";
    }

    struct AddressField {
        const QString &text;
        std::string DeviceRecord::*stored;
        std::uint8_t type;
        const char *name;
        bool used;
    };
    const bool isStatic = mode == discovery::IpModeStatic;
    const AddressField fields[] = {
        {input.ip, &DeviceRecord::ipAddress, discovery::ItemIpAddress, "IP Address", isStatic},
        {input.subnet, &DeviceRecord::subnetMask, discovery::ItemSubnetMask, "Subnet Mask", isStatic},
        {input.gateway, &DeviceRecord::gatewayIp, discovery::ItemGateway, "Gateway IP", isStatic},
        {input.dns, &DeviceRecord::dns, discovery::ItemDns, "DNS", true},
    };
    for (const AddressField &f : fields) {
        // Compared as text: the device's 192.168.001.010 and a typed 192.168.1.10 differ.
        if (!f.used || f.text == QString::fromLatin1(stored.*f.stored))
            continue;
        const AddressResult address = parseAddress(f.text, QString::fromLatin1(f.name));
        if (!address.error.isEmpty()) {
            plan.error = address.error;
            return plan;
        }
        if (!address.fourPieces)
            continue;
        request.add(f.type, address.bytes);
        updated.*f.stored = f.text.toLatin1().toStdString();
    }

    const struct {
        const QString &text;
        std::int32_t DeviceRecord::*stored;
        std::uint8_t type;
        const char *name;
    } ports[] = {
        {input.webPort, &DeviceRecord::webPort, discovery::ItemWebPort, "Web GUI Port"},
        {input.telnetPort, &DeviceRecord::telnetPort, discovery::ItemTelnetPort, "Telnet Port"},
    };
    for (const auto &p : ports) {
        const auto port = parsePort(p.text, QString::fromLatin1(p.name), plan.error);
        if (!port)
            return plan;
        if (*port == stored.*p.stored)
            continue;
        request.addU16(p.type, std::uint16_t(*port));
        updated.*p.stored = *port;
    }

    plan.frame = request.frame();
    plan.updated = std::move(updated);
    return plan;
}

QString webGuiAddress(const DeviceRecord &record)
{
    if (record.webPort <= 0 || record.webPort > 65535)
        return {};
    const auto address = entryAddress(record);
    if (!address)
        return {};
    const auto &b = *address;
    // 0.0.0.0 (the entry after a switch to DHCP) names no device; a browser
    // would open this PC instead.
    if (b == std::array<std::uint8_t, 4>{})
        return {};
    QString url = QStringLiteral("Http://%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
    if (record.webPort != 80)
        url += QStringLiteral(":%1").arg(record.webPort);
    return url + QLatin1Char('/');
}

} // namespace zarn
