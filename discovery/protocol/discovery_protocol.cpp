#include "discovery_protocol.h"

#include <cstdio>

namespace discovery {

namespace {

constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0x8408) : static_cast<std::uint16_t>(c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr auto kCrcTable = makeCrcTable();

const char kHex[] = "0123456789ABCDEF";

void appendHex(std::string &s, std::uint8_t b)
{
    s += kHex[b >> 4];
    s += kHex[b & 0x0F];
}

} // namespace

std::uint16_t crc16Mcrf4xx(std::span<const std::uint8_t> data)
{
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : data)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ b) & 0xFF]);
    return crc;
}

bool FrameBuilder::add(std::uint8_t type, std::span<const std::uint8_t> value)
{
    if (value.size() > 255 || m_items.size() + 2 + value.size() > kMaxItemBytes)
        return false;
    m_items.push_back(type);
    m_items.push_back(static_cast<std::uint8_t>(value.size()));
    m_items.insert(m_items.end(), value.begin(), value.end());
    return true;
}

bool FrameBuilder::addText(std::uint8_t type, const std::string &text)
{
    return add(type, {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
}

bool FrameBuilder::addU8(std::uint8_t type, std::uint8_t value)
{
    return add(type, {&value, 1});
}

bool FrameBuilder::addU16(std::uint8_t type, std::uint16_t value)
{
    const std::uint8_t le[2] = {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
    return add(type, le);
}

Bytes FrameBuilder::frame() const
{
    Bytes out;
    out.reserve(m_items.size() + 4);
    out.push_back(m_opcode);
    out.push_back(static_cast<std::uint8_t>(m_items.size()));
    out.insert(out.end(), m_items.begin(), m_items.end());
    const std::uint16_t crc = crc16Mcrf4xx(m_items);
    out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    return out;
}

Bytes searchRequest()
{
    return FrameBuilder(OpSearch).frame();
}

Bytes rebootRequest(const MacBytes &mac)
{
    FrameBuilder b(OpReboot);
    b.add(ItemMac, mac);
    return b.frame();
}

std::uint32_t readLittleEndian(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t at = offset + i;
        if (at < offset || at >= bytes.size())
            break;
        v |= static_cast<std::uint32_t>(bytes[at]) << (8 * i);
    }
    return v;
}

FrameError parseFrame(std::span<const std::uint8_t> datagram, Frame &out)
{
    out = Frame{};
    if (datagram.empty())
        return FrameError::Empty;
    out.opcode = datagram[0];
    if (datagram.size() < 2)
        return FrameError::Truncated;
    const std::size_t length = datagram[1];
    if (datagram.size() < length + 4)
        return FrameError::Truncated;
    out.items = datagram.subspan(2, length);
    const std::uint16_t crc = crc16Mcrf4xx(out.items);
    if (datagram[2 + length] != (crc & 0xFF) || datagram[3 + length] != (crc >> 8))
        return FrameError::BadCheck;

    // An item is read while both its header bytes lie in the item area.
    std::size_t offset = 2;
    while (offset <= length) {
        const std::uint8_t type = datagram[offset];
        const std::size_t n = datagram[offset + 1];
        if (offset + 2 + n > length + 2)
            return FrameError::ItemOverrun;
        out.list.push_back({type, offset + 2, datagram.subspan(offset + 2, n)});
        offset += 2 + n;
    }
    return FrameError::None;
}

std::string productIdText(std::span<const std::uint8_t> v)
{
    std::string s;
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        appendHex(s, *it);
    return s;
}

std::string macText(std::span<const std::uint8_t> v)
{
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i)
            s += ':';
        appendHex(s, v[i]);
    }
    return s;
}

std::string paddedIpText(std::span<const std::uint8_t> v)
{
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i)
            s += '.';
        std::snprintf(buf, sizeof buf, "%03d", v[i]);
        s += buf;
    }
    return s;
}

std::string dottedText(std::span<const std::uint8_t> v)
{
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i)
            s += '.';
        s += std::to_string(v[i]);
    }
    return s;
}

const char *toString(DecodeResult r)
{
    switch (r) {
    case DecodeResult::Valid: return "valid";
    case DecodeResult::Empty: return "empty datagram";
    case DecodeResult::WrongOpcode: return "not a device reply";
    case DecodeResult::Truncated: return "shorter than its item length";
    case DecodeResult::BadCheck: return "bad check";
    case DecodeResult::ItemOverrun: return "item runs past the item area";
    case DecodeResult::ForeignProduct: return "foreign product name";
    case DecodeResult::DuplicateMac: return "duplicate MAC";
    }
    return "?";
}

DecodeResult decodeReply(std::span<const std::uint8_t> datagram, std::span<const DeviceRecord> accepted,
                         DeviceRecord &out)
{
    out = DeviceRecord{};
    if (datagram.empty())
        return DecodeResult::Empty;
    if (datagram[0] != OpReply)
        return DecodeResult::WrongOpcode;

    Frame frame;
    switch (parseFrame(datagram, frame)) {
    case FrameError::None: break;
    case FrameError::Empty: return DecodeResult::Empty;
    case FrameError::Truncated: return DecodeResult::Truncated;
    case FrameError::BadCheck: return DecodeResult::BadCheck;
    case FrameError::ItemOverrun: return DecodeResult::ItemOverrun;
    }

    // Fixed-width numbers may read on into the next item, never into the check.
    const auto itemArea = datagram.first(2 + frame.items.size());
    DeviceRecord rec;
    bool hasProductName = false;
    for (const Item &item : frame.list) {
        const auto v = item.value;
        switch (item.type) {
        case ItemProductId: rec.productId += productIdText(v); break;
        case ItemMac: {
            rec.macText += macText(v);
            rec.macBytes = {};
            for (std::size_t i = 0; i < v.size() && i < rec.macBytes.size(); ++i)
                rec.macBytes[i] = v[i];
            rec.macItemSize = v.size();
            for (const DeviceRecord &seen : accepted)
                if (seen.macBytes == rec.macBytes)
                    return DecodeResult::DuplicateMac;
            break;
        }
        case ItemIpAddress:
            rec.ipAddress += paddedIpText(v);
            rec.ipItemSize = v.size();
            break;
        case ItemSubnetMask: rec.subnetMask += dottedText(v); break;
        case ItemGateway: rec.gatewayIp += dottedText(v); break;
        case ItemDns: rec.dns += dottedText(v); break;
        case ItemIpMode: rec.ipMode = static_cast<std::int32_t>(readLittleEndian(itemArea, item.offset, 1)); break;
        case ItemWebPort: rec.webPort = static_cast<std::int32_t>(readLittleEndian(itemArea, item.offset, 2)); break;
        case ItemTelnetPort:
            rec.telnetPort = static_cast<std::int32_t>(readLittleEndian(itemArea, item.offset, 2));
            break;
        case ItemSerial: rec.serialNumber.append(v.begin(), v.end()); break;
        case ItemFirmware: rec.firmwareVersion.append(v.begin(), v.end()); break;
        case ItemHardware: rec.hardwareVersion.append(v.begin(), v.end()); break;
        case ItemProductName:
            rec.productName.append(v.begin(), v.end());
            hasProductName = true;
            break;
        case ItemDescription: rec.description.append(v.begin(), v.end()); break;
        default: break; // unknown types are skipped by their size
        }
    }
    if (hasProductName && rec.productName != kProductName)
        return DecodeResult::ForeignProduct;
    out = std::move(rec);
    return DecodeResult::Valid;
}

} // namespace discovery
