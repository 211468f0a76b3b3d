#include "zarn_handoff.h"

#include <QDir>
#include <QRegularExpression>

#include "file_write.h"
#include "zarn_settings.h"

namespace zarn {

std::optional<HandoffFields> handoffFields(const DeviceRecord &record)
{
    static const QRegularExpression macForm(QStringLiteral("^[0-9A-F]{2}(:[0-9A-F]{2}){5}$"));
    const QString mac = QString::fromLatin1(record.macText);
    if (record.macItemSize != 6 || !macForm.match(mac).hasMatch())
        return std::nullopt;
    // After a Save the entry holds the address as typed; written in the
    // device's zero-padded form, the field stays 15 characters wide.
    const auto address = entryAddress(record);
    if (!address)
        return std::nullopt;
    return HandoffFields { mac.toLatin1(), QByteArray(discovery::paddedIpText(*address).c_str()) };
}

HandoffFiles handoffFiles(std::span<const DeviceRecord> devices)
{
    HandoffFiles files;
    for (const DeviceRecord &record : devices) {
        const auto fields = handoffFields(record);
        if (!fields)
            continue;
        files.mac += fields->mac + "\r\n";
        files.ip += fields->ip;
    }
    if (!files.ip.isEmpty())
        files.ip += "\r\n";
    return files;
}

std::optional<QString> writeHandoffFiles(const QString &folder, std::span<const DeviceRecord> devices)
{
    const HandoffFiles content = handoffFiles(devices);
    const QDir dir(folder);
    // Replaced together or not at all: the wall tool pairs line k of one
    // with field k of the other.
    const auto failed = tessellan::writeFilesWhole({
        { dir.filePath(QStringLiteral("MAC.txt")), content.mac },
        { dir.filePath(QStringLiteral("IP.txt")), content.ip },
    });
    if (failed)
        return QDir::toNativeSeparators(failed->path);
    return std::nullopt;
}

} // namespace zarn
