// Any datagram, against a table that may hold its own MAC: decoding must
// never read outside the bytes given and never crash.
#include "discovery_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace discovery;
    static std::vector<DeviceRecord> accepted(3);
    const std::span<const std::uint8_t> datagram(data, size);
    DeviceRecord rec;
    if (decodeReply(datagram, accepted, rec) == DecodeResult::Valid) {
        accepted[size % accepted.size()] = rec;
        if (rec.ipItemSize == 4 && rec.ipAddress.size() != 15)
            __builtin_trap();
    }
    Frame frame;
    parseFrame(datagram, frame);
    return 0;
}
