// Any datagram, against a table that may hold its own MAC: decoding must
// never read outside the bytes given and never crash. Half of the inputs get
// a correct check patched in, so the item decoder behind it is reached too.
#include "discovery_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace discovery;
    if (size == 0)
        return 0;
    static std::vector<DeviceRecord> accepted(3);
    // Exact-size copy so ASan sees any read past the datagram.
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) && bytes.size() >= 2 && bytes.size() >= std::size_t(bytes[1]) + 4) {
        const std::size_t length = bytes[1];
        const std::uint16_t crc = crc16Mcrf4xx(std::span(bytes).subspan(2, length));
        bytes[2 + length] = std::uint8_t(crc & 0xFF);
        bytes[3 + length] = std::uint8_t(crc >> 8);
    }
    const std::span<const std::uint8_t> datagram(bytes.data(), bytes.size());
    DeviceRecord rec;
    if (decodeReply(datagram, accepted, rec) == DecodeResult::Valid) {
        accepted[size % accepted.size()] = rec;
        if (rec.ipItemSize == 4 && rec.ipAddress.size() < 15)
            __builtin_trap();
        if (rec.macItemSize == 6 && rec.macText.size() < 17)
            __builtin_trap();
    }
    Frame frame;
    parseFrame(datagram, frame);
    return 0;
}
