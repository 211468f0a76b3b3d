// The command families that wait for replies, their reply-step bytes and the
// order in which every reply is offered to their parsers. Each family is
// one line of TV_FAMILIES; everything else here is made from that list.
#pragma once

#include <QtGlobal>

#include <array>
#include <string_view>

namespace tv {

// name, reception position (1..12), first match ends the position, what it
// is called in messages, the reply-step byte it owns. Families that share a
// position run in the order listed; in a "first match" position the first
// parser that takes a reply ends that position.
// clang-format off
#define TV_FAMILIES(X)                                                                                                 \
    X(System, 1, false, "system", step_status) /* POWE MODN BYPA BEZE VERS */                                         \
    X(Io, 2, false, "I/O", step_io) /* RESO OSDD OSDT OSDH OSDV OSDG MUTE */                                          \
    X(NetRead, 3, false, "network read", step_net_read) /* IPMD IP00 */                                               \
    X(NetSet, 4, true, "network set", step_net_set) /* IPMD IPA0 MAA0 GAA0 RELI */                                    \
    X(Relink, 4, true, "re-link", step_relink) /* IPMD RELI */                                                        \
    X(Reset, 4, true, "factory reset", step_reset) /* DEFA */                                                         \
    X(Layout, 5, false, "wall layout", step_layout) /* MNCM COCH */                                                   \
    X(Recall, 5, false, "preset recall", step_recall) /* RFAV */                                                      \
    X(Image, 6, false, "image", step_img) /* BRIV CONV SATV HUEV (unit 2) */                                          \
    X(ImageReset, 7, false, "image reset", step_img_rst) /* IMRE PIRE */                                              \
    X(IoReset, 8, false, "I/O reset", step_io_rst) /* OSDR */                                                         \
    X(WallReset, 9, true, "wall reset", step_wall_reset) /* WDEF */                                                   \
    X(Preset, 9, true, "wall preset", step_preset) /* HOTK */                                                         \
    X(BezelRead, 10, false, "bezel read", step_bezel_read) /* CBHV CBVV (unit 2) */                                   \
    X(BezelSend, 11, false, "bezel send", step_bezel_send) /* CBHC CBVC */                                            \
    X(WindowRead, 12, false, "window read", step_window_read) /* manual window tags (units 1 and 2) */

// clang-format on

enum class Family : int {
#define TV_FAMILY_ENUM(name, pos, first, text, step) name,
    TV_FAMILIES(TV_FAMILY_ENUM)
#undef TV_FAMILY_ENUM
};

inline constexpr int kFamilyCount = 0
#define TV_FAMILY_COUNT(name, pos, first, text, step) +1
    TV_FAMILIES(TV_FAMILY_COUNT)
#undef TV_FAMILY_COUNT
    ;

struct FamilyInfo {
    Family family;
    int position; // 1..12
    bool firstMatchEnds;
    std::string_view name; // for messages and tests
    std::string_view stepName; // the reply-step byte it owns
};

inline constexpr std::array<FamilyInfo, kFamilyCount> kReception { {
#define TV_FAMILY_INFO(name, pos, first, text, step) { Family::name, pos, first, text, #step },
    TV_FAMILIES(TV_FAMILY_INFO)
#undef TV_FAMILY_INFO
} };

constexpr bool receptionInOrder()
{
    for (std::size_t i = 1; i < kReception.size(); ++i)
        if (kReception[i].position < kReception[i - 1].position)
            return false;
    return true;
}
static_assert(receptionInOrder(), "TV_FAMILIES lists the families in reception order");

constexpr const FamilyInfo &info(Family f)
{
    return kReception[std::size_t(f)];
}

// The reply-step bytes, 0 = idle, one set per controller. A sender sets the
// first step and puts the byte back to 0; only the family's parser moves it
// on. Named fields, as pages test them; of() reaches them by family.
struct StepBytes {
#define TV_FAMILY_STEP(name, pos, first, text, step) quint8 step = 0;
    TV_FAMILIES(TV_FAMILY_STEP)
#undef TV_FAMILY_STEP

    quint8 &of(Family f)
    {
        switch (f) {
#define TV_FAMILY_OF(name, pos, first, text, step)                                                                     \
    case Family::name: return step;
            TV_FAMILIES(TV_FAMILY_OF)
#undef TV_FAMILY_OF
        }
        Q_UNREACHABLE();
    }
    quint8 of(Family f) const { return const_cast<StepBytes *>(this)->of(f); }
    bool allIdle() const
    {
        for (const FamilyInfo &i : kReception)
            if (of(i.family) != 0)
                return false;
        return true;
    }
};

} // namespace tv
