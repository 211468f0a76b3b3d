// What the detail window sends: the network-settings request built from the
// operator's fields, and the address of a device's web page.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

#include "discovery_protocol.h"

namespace zarn {

using discovery::DeviceRecord;

// Whole decimal number, blanks around it allowed; nothing else (no hex, no
// fractions). Values outside 32 bits are not numbers.
std::optional<qint64> parseInteger(const QString &text);

// The address rule: split at ".", empty pieces dropped. `fourPieces` false
// means the text is not an address and its item is left out without a word.
struct AddressResult {
    bool fourPieces = false;
    std::array<std::uint8_t, 4> bytes{};
    QString error;   // a piece that is no number or lies outside 0 to 255
};
AddressResult parseAddress(const QString &text, const QString &fieldName);

// The four octets of an entry's `ipAddress`: as the device sent it (one
// 4-byte item, 15 characters) or as typed in a Save (the edit takes 15,
// more only where it showed a longer device text). Nothing for other forms,
// such as IP items that ran together.
std::optional<std::array<std::uint8_t, 4>> entryAddress(const DeviceRecord &record);

// The detail window's fields as the operator left them.
struct SettingsInput {
    int ipMode = 0;   // list index: 0 Static, 1 DHCP, -1 none chosen
    QString ip, subnet, gateway, dns, webPort, telnetPort;
};

struct SavePlan {
    QString error;          // set: nothing may be sent and nothing stored
    discovery::Bytes frame; // the network-settings request
    DeviceRecord updated;   // the entry as it is once the device took the change
    bool ok() const { return error.isEmpty(); }
};

// Checks every field before anything is built, so a refused Save leaves the
// stored entry exactly as it was.
SavePlan planSave(const DeviceRecord &stored, const SettingsInput &input);

// "Http://a.b.c.d/" (":port" unless 80), octets in plain decimal so the
// browser opens the device named; empty for port 0 or an unusable address
// (0.0.0.0 included).
QString webGuiAddress(const DeviceRecord &record);

} // namespace zarn
