// The two files the wall tool reads after ZARN ends: "MAC.txt" (one MAC text
// per line) and "IP.txt" (every 15-character address run together on one
// line), CR LF after every line.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

#include "discovery_protocol.h"

namespace zarn {

using discovery::DeviceRecord;

// The 17-character MAC text and 15-character address of an entry, or nothing
// when either would not fill its fixed-width field (an odd-sized or missing
// item): such a device would shift every later field of "IP.txt".
struct HandoffFields {
    QByteArray mac;
    QByteArray ip;
};
std::optional<HandoffFields> handoffFields(const DeviceRecord &record);

struct HandoffFiles {
    QByteArray mac;
    QByteArray ip;
};
HandoffFiles handoffFiles(std::span<const DeviceRecord> devices);

// Writes both files into `folder`, both replaced whole or neither. On
// failure returns the path of the file that could not be written; both old
// files are then left as they were.
std::optional<QString> writeHandoffFiles(const QString &folder, std::span<const DeviceRecord> devices);

} // namespace zarn
