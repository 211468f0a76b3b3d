// The lines a controller receives, byte for byte, for every sequence the
// wall tool runs against a controller that answers everything: taken from
// the window as it stands, so that whatever drives the controllers next can
// be held to the same bytes. Plain C++; the builders spell the lines out
// themselves rather than borrow the tool's own line maker, so one mistake
// cannot hide on both sides.
//
// Each line keeps its CR LF. Fixed sequences are arrays; a sequence with
// parameters has a builder, with literal examples beside it. Where "ALL IP"
// (or the sequence itself) reaches every listed controller, a Fan gives the
// selected controller's lines and those each other listed controller gets.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

using Line = std::string_view;
using Lines = std::vector<std::string>;

struct Fan {
    Lines selected;
    Lines others; // each other listed controller; empty without "ALL IP"
};

// All lines run together, as a controller's record holds them.
template <class Range> std::string joined(const Range &lines)
{
    std::string out;
    for (const auto &l : lines)
        out += l;
    return out;
}

template <std::size_t... N> constexpr std::array<Line, (N + ...)> concat(const std::array<Line, N> &...parts)
{
    std::array<Line, (N + ...)> out {};
    std::size_t i = 0;
    auto put = [&](const auto &part) {
        for (Line l : part)
            out[i++] = l;
    };
    (put(parts), ...);
    return out;
}

namespace detail {

inline std::string line(std::string_view mnemonic, std::initializer_list<std::string_view> args = {})
{
    std::string out(mnemonic);
    for (std::string_view a : args) {
        out += ' ';
        out += a;
    }
    out += "\r\n";
    return out;
}

inline std::string num(int v)
{
    return std::to_string(v);
}

inline Fan fan(Lines lines, bool allIp)
{
    Fan f { lines, {} };
    if (allIp)
        f.others = std::move(lines);
    return f;
}

} // namespace detail

// --- Reads -----------------------------------------------------------------

// The system query: power, unit number, bypass, bezel switch, firmware.
inline constexpr std::array<Line, 5> kSystemQuery = { "RPOW\r\n", "RMDN\r\n", "RBY\r\n", "RBEZ\r\n", "RVER\r\n" };

// "Get IP": address mode, then address, mask and gateway.
inline constexpr std::array<Line, 2> kNetRead = { "RIPM\r\n", "RLINK\r\n" };

// The bezel values, H of Out A..Out D, then V.
inline constexpr std::array<Line, 8> kBezelRead = { "RCBH 1\r\n", "RCBH 2\r\n", "RCBH 3\r\n", "RCBH 4\r\n",
    "RCBV 1\r\n", "RCBV 2\r\n", "RCBV 3\r\n", "RCBV 4\r\n" };

// "I/O Setup" "Refresh": resolution, OSD auto display, timeout, H, V, gain, mute.
inline constexpr std::array<Line, 7> kIoRead
    = { "RRES\r\n", "ROSDD\r\n", "ROSDT\r\n", "ROSDH\r\n", "ROSDV\r\n", "ROSDG\r\n", "RMUTE\r\n" };

// "Refresh": the four reads above in this order.
inline constexpr auto kRefresh = concat(kSystemQuery, kNetRead, kBezelRead, kIoRead);

// "Connect", and choosing another device while connected: to that device.
inline constexpr auto kConnect = concat(std::array<Line, 1> { "SOSDI\r\n" }, kRefresh);

// "Image Adjust" "Refresh": brightness, contrast, saturation, hue; Out A..Out D each.
inline constexpr std::array<Line, 16> kImageRead = { "RBRI 1\r\n", "RBRI 2\r\n", "RBRI 3\r\n", "RBRI 4\r\n",
    "RCON 1\r\n", "RCON 2\r\n", "RCON 3\r\n", "RCON 4\r\n", "RSAT 1\r\n", "RSAT 2\r\n", "RSAT 3\r\n", "RSAT 4\r\n",
    "RHUE 1\r\n", "RHUE 2\r\n", "RHUE 3\r\n", "RHUE 4\r\n" };

// "TV Wall (3)" "Refresh": H start, H end, V start, V end; Out A..Out D each.
inline constexpr std::array<Line, 16> kWindowRead = { "RCHS 1\r\n", "RCHS 2\r\n", "RCHS 3\r\n", "RCHS 4\r\n",
    "RCHE 1\r\n", "RCHE 2\r\n", "RCHE 3\r\n", "RCHE 4\r\n", "RCVS 1\r\n", "RCVS 2\r\n", "RCVS 3\r\n", "RCVS 4\r\n",
    "RCVE 1\r\n", "RCVE 2\r\n", "RCVE 3\r\n", "RCVE 4\r\n" };

// --- System settings -------------------------------------------------------

// "Power OFF" (the device is off) switches it on, and the window then
// disconnects; "Power ON" switches it off and keeps the connection.
inline Fan powerSwitch(bool on, bool allIp)
{
    return detail::fan({ detail::line("SPOW", { on ? "1" : "0" }) }, allIp);
}
inline constexpr std::array<Line, 1> kPowerOn = { "SPOW 1\r\n" };
inline constexpr std::array<Line, 1> kPowerOff = { "SPOW 0\r\n" };

// A unit number chosen in "Model No.": to the selected device only.
inline Lines unitNumber(int unit)
{
    return { detail::line("SMDN", { detail::num(unit) }) };
}
inline constexpr std::array<Line, 1> kUnitNumber1 = { "SMDN 1\r\n" };

// "Factory Reset"; the window then disconnects.
inline Fan factoryReset(bool allIp)
{
    return detail::fan({ "SDEF\r\n" }, allIp);
}
inline constexpr std::array<Line, 1> kFactoryReset = { "SDEF\r\n" };

// --- TV Wall (1): wall presets and the bezel switch -----------------------

// Preset button 0..23; the selected device's bypass is re-read after it.
inline Fan wallPreset(int index, bool allIp)
{
    Fan f = detail::fan({ detail::line("SHOT", { detail::num(index) }) }, allIp);
    f.selected.push_back("RBY\r\n");
    return f;
}
inline constexpr std::array<Line, 2> kWallPreset7 = { "SHOT 7\r\n", "RBY\r\n" };
inline constexpr std::array<Line, 1> kWallPreset7Others = { "SHOT 7\r\n" };

inline Fan bezelSwitch(bool on, bool allIp)
{
    return detail::fan({ detail::line("SBEZ", { on ? "1" : "0" }) }, allIp);
}
inline constexpr std::array<Line, 1> kBezelSwitchOn = { "SBEZ 1\r\n" };
inline constexpr std::array<Line, 1> kBezelSwitchOff = { "SBEZ 0\r\n" };

// --- TV Wall (2): manual layout, bezel values, bypass ---------------------

// "Send" of the manual layout row: columns and rows 1..15, output 1..4,
// position as chosen (0 when never chosen).
inline Lines layoutSend(int columns, int rows, int output, int position)
{
    using detail::num;
    return { detail::line("SMNC", { num(columns), num(rows), num(output) }),
        detail::line("SCO", { num(output), num(position) }) };
}
struct LayoutExample {
    int columns, rows, output, position;
    std::array<Line, 2> lines;
};
inline constexpr LayoutExample kLayoutExamples[] = {
    { 3, 2, 2, 4, { "SMNC 3 2 2\r\n", "SCO 2 4\r\n" } },
    { 1, 1, 1, 0, { "SMNC 1 1 1\r\n", "SCO 1 0\r\n" } },
    { 4, 1, 4, 4, { "SMNC 4 1 4\r\n", "SCO 4 4\r\n" } },
    { 15, 15, 3, 225, { "SMNC 15 15 3\r\n", "SCO 3 225\r\n" } },
};

// "Send" of the eight bezel values (H of Out A..Out D, then V, 0..255),
// then the bezel switch re-read.
inline Lines bezelSend(const std::array<int, 8> &values)
{
    Lines out;
    for (int i = 0; i < 8; ++i)
        out.push_back(detail::line(i < 4 ? "SCBH" : "SCBV", { detail::num(i % 4 + 1), detail::num(values[i]) }));
    out.push_back("RBEZ\r\n");
    return out;
}
inline constexpr std::array<int, 8> kBezelSendValues = { 0, 7, 99, 128, 1, 10, 200, 255 };
inline constexpr std::array<Line, 9> kBezelSend = { "SCBH 1 0\r\n", "SCBH 2 7\r\n", "SCBH 3 99\r\n", "SCBH 4 128\r\n",
    "SCBV 1 1\r\n", "SCBV 2 10\r\n", "SCBV 3 200\r\n", "SCBV 4 255\r\n", "RBEZ\r\n" };

// Bezel "Reset": the wall defaults, then the bypass re-read.
inline constexpr std::array<Line, 2> kWallReset = { "SWDE\r\n", "RBY\r\n" };

// Output 4 bypass: always every listed device.
inline Fan bypass(bool on)
{
    return detail::fan({ detail::line("SBY", { on ? "1" : "0" }) }, true);
}
inline constexpr std::array<Line, 1> kBypassOn = { "SBY 1\r\n" };
inline constexpr std::array<Line, 1> kBypassOff = { "SBY 0\r\n" };

// --- TV Wall (3): manual output windows -----------------------------------

enum class WindowEdge { HStart, HEnd, VStart, VEnd };

// A slider's completed change: offset -255..255 of one edge of output 1..4.
// Two blanks before the output.
inline Lines windowSet(WindowEdge edge, int output, int offset)
{
    static constexpr std::string_view kEdge[] = { "HS", "HE", "VS", "VE" };
    std::string l(offset < 0 ? "SMC" : "SPC");
    l += kEdge[int(edge)];
    l += "  " + detail::num(output) + ' ' + detail::num(offset < 0 ? -offset : offset) + "\r\n";
    return { l };
}
struct WindowSetExample {
    WindowEdge edge;
    int output, offset;
    Line line;
};
inline constexpr WindowSetExample kWindowSetExamples[] = {
    { WindowEdge::HStart, 1, -1, "SMCHS  1 1\r\n" },
    { WindowEdge::HEnd, 2, 255, "SPCHE  2 255\r\n" },
    { WindowEdge::VStart, 3, -255, "SMCVS  3 255\r\n" },
    { WindowEdge::VEnd, 4, 1, "SPCVE  4 1\r\n" },
};

// "Reset" with every slider away from 0 (as before any read): each writes
// its 0 in slider order. A slider already at 0 writes nothing.
inline constexpr std::array<Line, 16> kWindowReset
    = { "SPCHS  1 0\r\n", "SPCHS  2 0\r\n", "SPCHS  3 0\r\n", "SPCHS  4 0\r\n", "SPCHE  1 0\r\n", "SPCHE  2 0\r\n",
          "SPCHE  3 0\r\n", "SPCHE  4 0\r\n", "SPCVS  1 0\r\n", "SPCVS  2 0\r\n", "SPCVS  3 0\r\n", "SPCVS  4 0\r\n",
          "SPCVE  1 0\r\n", "SPCVE  2 0\r\n", "SPCVE  3 0\r\n", "SPCVE  4 0\r\n" };

// --- TV Wall (4): favourite presets ---------------------------------------

// Save to preset 1..5: always every listed device.
inline Fan favouriteSave(int n)
{
    return detail::fan({ detail::line("SFAVE", { detail::num(n) }) }, true);
}
inline constexpr std::array<Line, 1> kFavouriteSave3 = { "SFAVE 3\r\n" };

// Recall of preset 1..5 on every listed device; the selected one's bypass,
// bezel switch and bezel values are re-read.
inline Fan favouriteRecall(int n)
{
    Fan f = detail::fan({ detail::line("RFAVE", { detail::num(n) }) }, true);
    f.selected.push_back("RBY\r\n");
    f.selected.push_back("RBEZ\r\n");
    f.selected.insert(f.selected.end(), kBezelRead.begin(), kBezelRead.end());
    return f;
}
inline constexpr auto kFavouriteRecall3
    = concat(std::array<Line, 3> { "RFAVE 3\r\n", "RBY\r\n", "RBEZ\r\n" }, kBezelRead);
inline constexpr std::array<Line, 1> kFavouriteRecall3Others = { "RFAVE 3\r\n" };

// --- I/O Setup ---------------------------------------------------------------

enum class IoSetting { Resolution, OsdAutoDisplay, OsdTimeout, OsdHOffset, OsdVOffset, OsdGain, Mute };

// One setting. The value is the list position (resolution 0..16, auto
// display and mute 0/1), the seconds of the timeout (2..50), or for the
// offsets and the gain the number chosen or the text typed, as typed.
inline Fan ioSet(IoSetting setting, std::string_view value, bool allIp)
{
    static constexpr std::string_view kMnemonic[] = { "SRES", "SOSDD", "SOSDT", "SOSDH", "SOSDV", "SOSDG", "SMUTE" };
    return detail::fan({ detail::line(kMnemonic[int(setting)], { value }) }, allIp);
}
inline Fan ioSet(IoSetting setting, int value, bool allIp)
{
    return ioSet(setting, detail::num(value), allIp);
}
struct IoSetExample {
    IoSetting setting;
    std::string_view value;
    Line line;
};
inline constexpr IoSetExample kIoSetExamples[] = {
    { IoSetting::Resolution, "16", "SRES 16\r\n" },
    { IoSetting::Resolution, "0", "SRES 0\r\n" },
    { IoSetting::OsdAutoDisplay, "1", "SOSDD 1\r\n" },
    { IoSetting::OsdTimeout, "2", "SOSDT 2\r\n" },
    { IoSetting::OsdTimeout, "50", "SOSDT 50\r\n" },
    { IoSetting::OsdHOffset, "20", "SOSDH 20\r\n" },
    { IoSetting::OsdHOffset, "07", "SOSDH 07\r\n" },
    { IoSetting::OsdVOffset, "0", "SOSDV 0\r\n" },
    { IoSetting::OsdVOffset, " 3 ", "SOSDV  3 \r\n" },
    { IoSetting::OsdGain, "10", "SOSDG 10\r\n" },
    { IoSetting::Mute, "1", "SMUTE 1\r\n" },
    { IoSetting::Mute, "0", "SMUTE 0\r\n" },
};

// I/O "Reset"; every listed device when "Reset All IP ?" is answered Yes.
inline Fan ioReset(bool allIp)
{
    return detail::fan({ "SOSDR\r\n" }, allIp);
}
inline constexpr std::array<Line, 1> kIoReset = { "SOSDR\r\n" };

// "OSD Info": to the selected device only.
inline constexpr std::array<Line, 1> kOsdInfo = { "SOSDI\r\n" };

// --- Image Adjust ------------------------------------------------------------

enum class ImageRow { Brightness, Contrast, Saturation, Hue };

// One value of output 1..4: the number chosen, or the text typed, as typed.
// To the selected device only.
inline Lines imageSet(ImageRow row, int output, std::string_view value)
{
    static constexpr std::string_view kMnemonic[] = { "SBRI", "SCON", "SSAT", "SHUE" };
    return { detail::line(kMnemonic[int(row)], { detail::num(output), value }) };
}
struct ImageSetExample {
    ImageRow row;
    int output;
    std::string_view value;
    Line line;
};
inline constexpr ImageSetExample kImageSetExamples[] = {
    { ImageRow::Brightness, 1, "0", "SBRI 1 0\r\n" },
    { ImageRow::Contrast, 3, "75", "SCON 3 75\r\n" },
    { ImageRow::Saturation, 2, "100", "SSAT 2 100\r\n" },
    { ImageRow::Hue, 4, "050", "SHUE 4 050\r\n" },
};

// A row's "Reset" (numbered 1..4 in row order), with that row's "ALL IP".
inline Fan imageReset(ImageRow row, bool allIp)
{
    return detail::fan({ detail::line("SIMRE", { detail::num(int(row) + 1) }) }, allIp);
}
inline constexpr std::array<Line, 1> kImageResetBrightness = { "SIMRE 1\r\n" };
inline constexpr std::array<Line, 1> kImageResetHue = { "SIMRE 4\r\n" };

// "Picture Reset"; every listed device when "Reset All IP ?" is answered Yes.
inline Fan pictureReset(bool allIp)
{
    return detail::fan({ "SPIRE\r\n" }, allIp);
}
inline constexpr std::array<Line, 1> kPictureReset = { "SPIRE\r\n" };

// --- Network Configuration ---------------------------------------------------

// "Set IP" with "STATIC": the three texts as they stand in their boxes;
// the window then disconnects.
inline Lines netSetStatic(std::string_view ip, std::string_view mask, std::string_view gateway)
{
    return { "SIPM 1\r\n", detail::line("SIPA", { ip }), detail::line("SMAA", { mask }),
        detail::line("SGAA", { gateway }), "SREL\r\n" };
}
struct NetSetExample {
    std::string_view ip, mask, gateway;
    std::array<Line, 5> lines;
};
inline constexpr NetSetExample kNetSetStaticExamples[] = {
    { "127.000.000.050", "255.255.255.000", "127.000.000.001",
        { "SIPM 1\r\n", "SIPA 127.000.000.050\r\n", "SMAA 255.255.255.000\r\n", "SGAA 127.000.000.001\r\n",
            "SREL\r\n" } },
    { "127.0.0.60", "255.255.0.0", "127.0.0.1",
        { "SIPM 1\r\n", "SIPA 127.0.0.60\r\n", "SMAA 255.255.0.0\r\n", "SGAA 127.0.0.1\r\n", "SREL\r\n" } },
};

// "Set IP" with "DHCP"; the window then disconnects.
inline constexpr std::array<Line, 2> kNetSetDhcp = { "SIPM 0\r\n", "SREL\r\n" };

// "Re-Link"; the window then disconnects.
inline constexpr std::array<Line, 1> kRelink = { "SREL\r\n" };

} // namespace wire
