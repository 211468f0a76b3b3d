// Any byte stream cut anywhere: unit reads and the splitter stay in bounds.
#include "control_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace control;
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    ReplySplitter splitter;
    const std::size_t cut = size ? data[0] % (size + 1) : 0;
    std::size_t total = 0;
    for (const std::string &reply : splitter.feed(text.substr(0, cut)))
        total += reply.size();
    for (const std::string &reply : splitter.feed(text.substr(cut))) {
        total += reply.size();
        for (std::size_t k = 0; k <= 13; ++k) {
            (void)unitTag(reply, k);
            (void)unitNumber(reply, k);
        }
    }
    if (total + splitter.takeRest().size() != size)
        __builtin_trap();
    return 0;
}
