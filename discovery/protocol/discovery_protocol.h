// Discovery protocol of the ZARN-07QM controllers: UDP frames of opcode,
// item length, type-length-value items and a CRC-16/MCRF4XX over the items.
// Plain C++, no Qt: shared by ZARN and the device simulator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace discovery {

using Bytes = std::vector<std::uint8_t>;
using MacBytes = std::array<std::uint8_t, 6>;

inline constexpr std::uint16_t kRequestPort = 31001;
inline constexpr std::uint16_t kReplyPort = 31002;
inline constexpr const char *kBroadcastAddress = "255.255.255.255";
inline constexpr const char *kGroupAddress = "225.12.13.14";
inline constexpr const char *kProductName = "ZARN-07QM";
inline constexpr std::size_t kMaxItemBytes = 255;
inline constexpr std::size_t kMaxFrameBytes = kMaxItemBytes + 4;

enum Opcode : std::uint8_t {
    OpSearch = 1,
    OpReply = 2,
    OpNetworkSettings = 3,
    OpReboot = 4,
};

enum ItemType : std::uint8_t {
    ItemProductId = 1,
    ItemMac = 2,
    ItemIpAddress = 3,
    ItemSubnetMask = 4,
    ItemGateway = 5,
    ItemDns = 6,
    ItemIpMode = 7,
    ItemWebPort = 8,
    ItemTelnetPort = 9,
    ItemSerial = 10,
    ItemFirmware = 11,
    ItemHardware = 12,
    ItemProductName = 13,
    ItemDescription = 14,
};

// IP mode as the discovery protocol numbers it.
enum IpMode : std::int32_t { IpModeStatic = 0, IpModeDhcp = 1 };

std::uint16_t crc16Mcrf4xx(std::span<const std::uint8_t> data);

// Builds one request or reply: items are appended in order, the frame is
// closed with the check. Items that would overflow the 255-byte item area
// are refused (add* returns false) so a frame is never silently cut.
class FrameBuilder {
public:
    explicit FrameBuilder(std::uint8_t opcode) : m_opcode(opcode) {}

    bool add(std::uint8_t type, std::span<const std::uint8_t> value);
    bool addText(std::uint8_t type, const std::string &text);
    bool addU8(std::uint8_t type, std::uint8_t value);
    bool addU16(std::uint8_t type, std::uint16_t value);

    std::size_t itemLength() const { return m_items.size(); }
    Bytes frame() const;

private:
    std::uint8_t m_opcode;
    Bytes m_items;
};

Bytes searchRequest();
Bytes rebootRequest(const MacBytes &mac);

// One item as found in a frame; value points into the caller's buffer.
struct Item {
    std::uint8_t type = 0;
    std::size_t offset = 0; // of the value, in the datagram
    std::span<const std::uint8_t> value;
};

enum class FrameError {
    None,
    Empty,
    Truncated,    // shorter than L + 4
    BadCheck,
    ItemOverrun,  // an item's value runs past the item area
};

struct Frame {
    std::uint8_t opcode = 0;
    std::span<const std::uint8_t> items; // the L item bytes
    std::vector<Item> list;
};

// Little-endian number of `width` bytes at `offset`: the fixed-width items
// (types 7, 8, 9) read their width whatever n says. Bytes past the end of
// `bytes` count as 0; nothing outside it is read.
std::uint32_t readLittleEndian(std::span<const std::uint8_t> bytes,
                               std::size_t offset, std::size_t width);

// Checks length and check value and splits the item area. Reads nothing
// outside `datagram`.
FrameError parseFrame(std::span<const std::uint8_t> datagram, Frame &out);

struct DeviceRecord {
    std::string productId;
    std::string productName;
    std::string macText;
    MacBytes macBytes{};
    std::string ipAddress;
    std::string subnetMask;
    std::string gatewayIp;
    std::string dns;
    std::int32_t ipMode = 0;
    std::int32_t webPort = 0;
    std::int32_t telnetPort = 0;
    std::string serialNumber;
    std::string firmwareVersion;
    std::string hardwareVersion;
    std::string description;

    // Sizes of the last MAC and IP items (0 = none). Repeated items append
    // text, so whether a field fits the hand-off files' fixed widths is
    // decided on macText/ipAddress lengths (17 and 15), not on these alone.
    std::size_t macItemSize = 0;
    std::size_t ipItemSize = 0;
};

enum class DecodeResult {
    Valid,
    Empty,
    WrongOpcode,
    Truncated,
    BadCheck,
    ItemOverrun,
    ForeignProduct,
    DuplicateMac,
};

const char *toString(DecodeResult r);

// Validates a received datagram as a device reply and decodes it into `out`
// (reset to a fresh record first). `accepted` are the devices already taken
// in the current search, for the duplicate-MAC rule.
DecodeResult decodeReply(std::span<const std::uint8_t> datagram,
                         std::span<const DeviceRecord> accepted,
                         DeviceRecord &out);

// Text forms the receiver builds.
std::string productIdText(std::span<const std::uint8_t> v);
std::string macText(std::span<const std::uint8_t> v);
std::string paddedIpText(std::span<const std::uint8_t> v);
std::string dottedText(std::span<const std::uint8_t> v);

} // namespace discovery
