// The command families that wait for replies, their reply-step bytes and the
// order in which every reply is offered to their parsers. Declared once
// here; pages name a family, never a position.
#pragma once

#include <QtGlobal>

#include <array>
#include <string_view>

namespace tv {

enum class Family : int {
    System, // POWE MODN BYPA BEZE VERS
    Io, // RESO OSDD OSDT OSDH OSDV OSDG MUTE
    NetRead, // IPMD IP00
    NetSet, // IPMD IPA0 MAA0 GAA0 RELI
    Relink, // IPMD RELI
    Reset, // DEFA
    Layout, // MNCM COCH
    Recall, // RFAV
    Image, // BRIV CONV SATV HUEV (unit 2)
    ImageReset, // IMRE PIRE
    IoReset, // OSDR
    WallReset, // WDEF
    Preset, // HOTK
    BezelRead, // CBHV CBVV (unit 2)
    BezelSend, // CBHC CBVC
    WindowRead, // manual window tags (units 1 and 2)
};

inline constexpr int kFamilyCount = 16;

// Where a family's parser stands in the reception order. Families that
// share a position run in the order given; in a "first match" position the
// first parser that takes a reply ends that position.
struct FamilyInfo {
    Family family;
    int position; // 1..12
    bool firstMatchEnds;
    std::string_view name; // for messages and tests
    std::string_view stepName; // the reply-step byte it owns
};

inline constexpr std::array<FamilyInfo, kFamilyCount> kReception { {
    { Family::System, 1, false, "system", "step_status" },
    { Family::Io, 2, false, "I/O", "step_io" },
    { Family::NetRead, 3, false, "network read", "step_net_read" },
    { Family::NetSet, 4, true, "network set", "step_net_set" },
    { Family::Relink, 4, true, "re-link", "step_relink" },
    { Family::Reset, 4, true, "factory reset", "step_reset" },
    { Family::Layout, 5, false, "wall layout", "step_layout" },
    { Family::Recall, 5, false, "preset recall", "step_recall" },
    { Family::Image, 6, false, "image", "step_img" },
    { Family::ImageReset, 7, false, "image reset", "step_img_rst" },
    { Family::IoReset, 8, false, "I/O reset", "step_io_rst" },
    { Family::WallReset, 9, true, "wall reset", "step_wall_reset" },
    { Family::Preset, 9, true, "wall preset", "step_preset" },
    { Family::BezelRead, 10, false, "bezel read", "step_bezel_read" },
    { Family::BezelSend, 11, false, "bezel send", "step_bezel_send" },
    { Family::WindowRead, 12, false, "window read", "step_window_read" },
} };

constexpr bool receptionInFamilyOrder()
{
    for (int i = 0; i < kFamilyCount; ++i)
        if (int(kReception[std::size_t(i)].family) != i
            || (i > 0 && kReception[std::size_t(i)].position < kReception[std::size_t(i - 1)].position))
            return false;
    return true;
}
static_assert(receptionInFamilyOrder(), "kReception lists every family once, in enum and reception order");

constexpr const FamilyInfo &info(Family f)
{
    return kReception[std::size_t(f)];
}

// The reply-step bytes, 0 = idle. A sender's exchange sets the first step
// and puts the byte back to 0; only the family's parser moves it on.
struct StepBytes {
    quint8 step_status = 0;
    quint8 step_io = 0;
    quint8 step_net_read = 0;
    quint8 step_net_set = 0;
    quint8 step_relink = 0;
    quint8 step_reset = 0;
    quint8 step_layout = 0;
    quint8 step_recall = 0;
    quint8 step_img = 0;
    quint8 step_img_rst = 0;
    quint8 step_io_rst = 0;
    quint8 step_wall_reset = 0;
    quint8 step_preset = 0;
    quint8 step_bezel_read = 0;
    quint8 step_bezel_send = 0;
    quint8 step_window_read = 0;

    quint8 &of(Family f)
    {
        quint8 *const byFamily[kFamilyCount] = { &step_status, &step_io, &step_net_read, &step_net_set, &step_relink,
            &step_reset, &step_layout, &step_recall, &step_img, &step_img_rst, &step_io_rst, &step_wall_reset,
            &step_preset, &step_bezel_read, &step_bezel_send, &step_window_read };
        return *byFamily[int(f)];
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
