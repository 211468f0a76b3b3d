// The one table of every value a controller has: its key (as in wall files
// and JSON), the read row that fills it, how it is set, its range, its
// choice names and default, and the wall-file section it belongs to (the
// key's first word). Read sequences, parsers, pages, restore, the wall file
// and `show --json` all read this table, so a new value is one row.
#pragma once

#include <QSize>
#include <QtGlobal>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "reply_families.h"

namespace tv {

enum class Section { Unit, Power, Bypass, Bezel, Windows, Layout, Io, Image, Network };

// How a reply's value text becomes a number.
enum class Kind {
    Number, // three digits, checked against the range
    OnUnlessZero, // "000" = 0 (off), anything else = 1 (on)
    OnIfOne, // "001" = 1 (on), anything else = 0 (off)
    Firmware, // three digits kept as text (major, two minor)
    Edge, // magnitude in unit 2, sign from the tag there (see marker)
    Address, // four units of octets, text as the device sends it
};

// How a value is set: a command with arguments in a fixed shape.
enum class SetShape {
    None, // not set by a command of its own (read only, or set by a sequence)
    Value, // "MNEM v"
    OutputValue, // "MNEM n v" (n = output 1..4)
    EdgeStep, // "SMCHS  n m" / "SPCHS  n m" by sign
    Text, // "MNEM text" (addresses)
};

// A value's named choice: value n is the n-th name. A resolution carries
// its raster; 0 x 0 where it is not known ("Native").
struct Choice {
    std::string_view name;
    int width = 0, height = 0;
};
inline constexpr std::span<const Choice> kNoChoices {};
inline constexpr Choice kOffOn[] = { { "OFF" }, { "ON" } };
inline constexpr Choice kDhcpStatic[] = { { "DHCP" }, { "STATIC" } };
inline constexpr Choice kResolutions[] = {
    { "720p50", 1280, 720 },
    { "720p60", 1280, 720 },
    { "1080p24", 1920, 1080 },
    { "1080p25", 1920, 1080 },
    { "1080p30", 1920, 1080 },
    { "1080p50", 1920, 1080 },
    { "1080p60", 1920, 1080 },
    { "1024x768 60", 1024, 768 },
    { "1280x800 60", 1280, 800 },
    { "1280x1024 60", 1280, 1024 },
    { "1366x768 60", 1366, 768 },
    { "1440x900 60", 1440, 900 },
    { "1600x900 60", 1600, 900 },
    { "1600x1200 60", 1600, 1200 },
    { "1680x1050 60", 1680, 1050 },
    { "1920x1200 60", 1920, 1200 },
    { "Native" },
};

// clang-format off
#define TV_VALUES(X)                                                                                                                      \
    /* id, key, section, kind, family, read command, tag, unit, step, set shape, set mnemonic, output, min, max, choice names, default */ \
    X(Power, "power.on", Power, OnUnlessZero, System, "RPOW", "POWE", 1, 1, Value, "SPOW", 0, 0, 1, kOffOn, 1)                            \
    X(UnitNumber, "unit.number", Unit, Number, System, "RMDN", "MODN", 1, 2, Value, "SMDN", 0, 0, 255, kNoChoices, 0)                     \
    X(Bypass, "bypass.out_d", Bypass, OnUnlessZero, System, "RBY", "BYPA", 1, 3, Value, "SBY", 0, 0, 1, kOffOn, 0)                        \
    X(BezelSwitch, "bezel.switch", Bezel, OnUnlessZero, System, "RBEZ", "BEZE", 1, 4, Value, "SBEZ", 0, 0, 1, kOffOn, 0)                  \
    X(Firmware, "unit.firmware", Unit, Firmware, System, "RVER", "VERS", 1, 5, None, "", 0, 0, 999, kNoChoices, 0)                        \
    X(Resolution, "io.resolution", Io, Number, Io, "RRES", "RESO", 1, 1, Value, "SRES", 0, 0, 16, kResolutions, 6)                        \
    X(OsdAuto, "io.osd_auto", Io, Number, Io, "ROSDD", "OSDD", 1, 2, Value, "SOSDD", 0, 0, 1, kOffOn, 0)                                  \
    X(OsdTimeout, "io.osd_timeout", Io, Number, Io, "ROSDT", "OSDT", 1, 3, Value, "SOSDT", 0, 2, 50, kNoChoices, 2)                       \
    X(OsdH, "io.osd_h", Io, Number, Io, "ROSDH", "OSDH", 1, 4, Value, "SOSDH", 0, 0, 20, kNoChoices, 5)                                   \
    X(OsdV, "io.osd_v", Io, Number, Io, "ROSDV", "OSDV", 1, 5, Value, "SOSDV", 0, 0, 20, kNoChoices, 5)                                   \
    X(OsdGain, "io.osd_gain", Io, Number, Io, "ROSDG", "OSDG", 1, 6, Value, "SOSDG", 0, 0, 10, kNoChoices, 2)                             \
    X(Mute, "io.mute", Io, OnIfOne, Io, "RMUTE", "MUTE", 1, 7, Value, "SMUTE", 0, 0, 1, kOffOn, 0)                                        \
    X(NetMode, "network.mode", Network, Number, NetRead, "RIPM", "IPMD", 1, 1, None, "SIPM", 0, 0, 1, kDhcpStatic, 0)                     \
    X(NetAddress, "network.address", Network, Address, NetRead, "RLINK", "IP00", 1, 2, None, "SIPA", 0, 0, 0, kNoChoices, 0)              \
    X(NetMask, "network.mask", Network, Address, NetRead, "RLINK", "IP00", 5, 2, None, "SMAA", 0, 0, 0, kNoChoices, 0)                    \
    X(NetGateway, "network.gateway", Network, Address, NetRead, "RLINK", "IP00", 9, 2, None, "SGAA", 0, 0, 0, kNoChoices, 0)              \
    TV_OUTPUT_VALUES(X, A, "a", 1)                                                                                                        \
    TV_OUTPUT_VALUES(X, B, "b", 2)                                                                                                        \
    TV_OUTPUT_VALUES(X, C, "c", 3)                                                                                                        \
    TV_OUTPUT_VALUES(X, D, "d", 4)                                                                                                        \
    TV_EDGE_VALUES(X, HStart, "h_start", "RCHS", "CHSC", 0)                                                                               \
    TV_EDGE_VALUES(X, HEnd, "h_end", "RCHE", "CHEC", 4)                                                                                   \
    TV_EDGE_VALUES(X, VStart, "v_start", "RCVS", "CVSC", 8)                                                                               \
    TV_EDGE_VALUES(X, VEnd, "v_end", "RCVE", "CVEC", 12)

// Per output n: bezel H and V, the image values, and the layout as last sent.
#define TV_OUTPUT_VALUES(X, O, o, n)                                                                                                            \
    X(BezelH##O, "bezel.h_" o, Bezel, Number, BezelRead, "RCBH " #n, "CBHV", 2, n, OutputValue, "SCBH", n, 0, 255, kNoChoices, 10)              \
    X(BezelV##O, "bezel.v_" o, Bezel, Number, BezelRead, "RCBV " #n, "CBVV", 2, n + 4, OutputValue, "SCBV", n, 0, 255, kNoChoices, 10)          \
    X(Brightness##O, "image.brightness_" o, Image, Number, Image, "RBRI " #n, "BRIV", 2, n, OutputValue, "SBRI", n, 0, 100, kNoChoices, 50)     \
    X(Contrast##O, "image.contrast_" o, Image, Number, Image, "RCON " #n, "CONV", 2, n + 4, OutputValue, "SCON", n, 0, 100, kNoChoices, 50)     \
    X(Saturation##O, "image.saturation_" o, Image, Number, Image, "RSAT " #n, "SATV", 2, n + 8, OutputValue, "SSAT", n, 0, 100, kNoChoices, 50) \
    X(Hue##O, "image.hue_" o, Image, Number, Image, "RHUE " #n, "HUEV", 2, n + 12, OutputValue, "SHUE", n, 0, 100, kNoChoices, 50)              \
    X(Columns##O, "layout." o ".columns", Layout, Number, Layout, "", "", 0, 0, None, "SMNC", n, 1, 15, kNoChoices, 1)                          \
    X(Rows##O, "layout." o ".rows", Layout, Number, Layout, "", "", 0, 0, None, "SMNC", n, 1, 15, kNoChoices, 1)                                \
    X(Position##O, "layout." o ".position", Layout, Number, Layout, "", "", 0, 0, None, "SCO", n, 1, 225, kNoChoices, 1)

// One window edge for Out A..Out D: tag in unit 1, marker and magnitude in unit 2.
#define TV_EDGE_VALUES(X, E, e, cmd, tag, base)                                                                                  \
    X(E##A, "windows." e "_a", Windows, Edge, WindowRead, cmd " 1", tag, 1, base + 1, EdgeStep, "", 1, -255, 255, kNoChoices, 0) \
    X(E##B, "windows." e "_b", Windows, Edge, WindowRead, cmd " 2", tag, 1, base + 2, EdgeStep, "", 2, -255, 255, kNoChoices, 0) \
    X(E##C, "windows." e "_c", Windows, Edge, WindowRead, cmd " 3", tag, 1, base + 3, EdgeStep, "", 3, -255, 255, kNoChoices, 0) \
    X(E##D, "windows." e "_d", Windows, Edge, WindowRead, cmd " 4", tag, 1, base + 4, EdgeStep, "", 4, -255, 255, kNoChoices, 0)

// clang-format on

enum class Value : int {
#define TV_VALUE_ENUM(id, ...) id,
    TV_VALUES(TV_VALUE_ENUM)
#undef TV_VALUE_ENUM
};

struct ValueRow {
    Value id;
    std::string_view key; // "section.name", the wall file's path to it
    Section section;
    Kind kind;
    Family family; // whose parser fills it (Layout: set only, never read)
    std::string_view command; // read command, without CR LF; empty: cannot be read
    std::string_view tag;
    quint8 unit; // where the tag stands (Address: first unit of the four)
    quint8 step; // the family's step at which the tag counts
    SetShape setShape;
    std::string_view setMnemonic;
    int output; // 1..4 for per-output values, else 0
    int min, max;
    std::span<const Choice> choices; // empty: shown as numbers
    int defaultValue; // what the controller holds after its reset

    bool readable() const { return !command.empty(); }
    bool settable() const { return setShape != SetShape::None; }
    bool inRange(int v) const { return v >= min && v <= max; }
};

inline constexpr ValueRow kValues[] = {
#define TV_VALUE_ROW(id, key, sec, kind, fam, cmd, tag, unit, step, shape, set, out, lo, hi, names, dflt)              \
    { Value::id, key, Section::sec, Kind::kind, Family::fam, cmd, tag, unit, step, SetShape::shape, set, out, lo, hi,  \
        names, dflt },
    TV_VALUES(TV_VALUE_ROW)
#undef TV_VALUE_ROW
};

inline constexpr int kValueCount = int(std::size(kValues));

constexpr bool valuesInEnumOrder()
{
    for (int i = 0; i < kValueCount; ++i)
        if (int(kValues[i].id) != i)
            return false;
    return true;
}
static_assert(valuesInEnumOrder());

constexpr const ValueRow &row(Value v)
{
    return kValues[std::size_t(v)];
}

// The values in Out A..Out D order for one kind of per-output setting.
using OutputValues = std::array<Value, 4>;
inline constexpr OutputValues kBezelH { Value::BezelHA, Value::BezelHB, Value::BezelHC, Value::BezelHD };
inline constexpr OutputValues kBezelV { Value::BezelVA, Value::BezelVB, Value::BezelVC, Value::BezelVD };
inline constexpr OutputValues kBrightness { Value::BrightnessA, Value::BrightnessB, Value::BrightnessC,
    Value::BrightnessD };
inline constexpr OutputValues kContrast { Value::ContrastA, Value::ContrastB, Value::ContrastC, Value::ContrastD };
inline constexpr OutputValues kSaturation { Value::SaturationA, Value::SaturationB, Value::SaturationC,
    Value::SaturationD };
inline constexpr OutputValues kHue { Value::HueA, Value::HueB, Value::HueC, Value::HueD };
inline constexpr OutputValues kLayoutColumns { Value::ColumnsA, Value::ColumnsB, Value::ColumnsC, Value::ColumnsD };
inline constexpr OutputValues kLayoutRows { Value::RowsA, Value::RowsB, Value::RowsC, Value::RowsD };
inline constexpr OutputValues kLayoutPositions { Value::PositionA, Value::PositionB, Value::PositionC,
    Value::PositionD };

// Edge e (0 H start, 1 H end, 2 V start, 3 V end) of output n: value
// windowValue(4 * e + n - 1), as the sliders HS_A 0..15 stand.
inline constexpr Value windowValue(int i)
{
    return Value(int(Value::HStartA) + i);
}

// Set mnemonics of window edge e for a negative and for another offset, and
// the unit-2 tag that marks a reply's offset as zero or positive.
struct EdgeCommands {
    std::string_view minus, plus, marker;
};
inline constexpr EdgeCommands kEdgeCommands[4] = {
    { "SMCHS", "SPCHS", "PHSV" },
    { "SMCHE", "SPCHE", "PHEV" },
    { "SMCVS", "SPCVS", "PVSV" },
    { "SMCVE", "SPCVE", "PVEV" },
};

// The command line (with CR LF) that sets `v` to `number`, for values set
// by a command of their own; empty for the others. Window edges go out as
// their step command by sign.
std::string setLine(Value v, int number);
// The same with the number as the operator typed it ("7", " 7.0"), for
// values set by "MNEM v" or "MNEM n v"; empty for the others.
std::string setLine(Value v, std::string_view typed);

// The value named by `key`, or none.
std::optional<Value> valueByKey(std::string_view key);

// The name of choice `number` of `v`; empty when it has none there.
std::string_view choiceName(Value v, int number);
// The output's pixels for a resolution value (RESO 0..16); none for "Native".
std::optional<QSize> resolutionPixels(int resolution);

inline constexpr int kSectionCount = int(Section::Network) + 1;

// The first word of the key of section s's first row.
constexpr std::string_view firstKeyWord(Section s)
{
    for (const ValueRow &r : kValues)
        if (r.section == s)
            return r.key.substr(0, r.key.find('.'));
    return {};
}

// That word with a terminating NUL, so that callers may take it as a C string.
template <Section S>
inline constexpr auto kSectionWord = [] {
    std::array<char, firstKeyWord(S).size() + 1> text {};
    for (std::size_t i = 0; i < firstKeyWord(S).size(); ++i)
        text[i] = firstKeyWord(S)[i];
    return text;
}();

template <std::size_t... S> constexpr std::array<std::string_view, sizeof...(S)> sectionWords(std::index_sequence<S...>)
{
    return { std::string_view(kSectionWord<Section(S)>.data(), kSectionWord<Section(S)>.size() - 1)... };
}
inline constexpr auto kSectionNames = sectionWords(std::make_index_sequence<kSectionCount>());

// A section's name in files and keys: the first word of its rows' keys.
constexpr std::string_view sectionName(Section s)
{
    return kSectionNames[std::size_t(s)];
}

constexpr bool sectionsNamedByKeys()
{
    for (int s = 0; s < kSectionCount; ++s)
        if (sectionName(Section(s)).empty())
            return false;
    for (const ValueRow &r : kValues) {
        const std::string_view name = sectionName(r.section);
        if (r.key.size() <= name.size() || r.key.substr(0, name.size()) != name || r.key[name.size()] != '.')
            return false;
    }
    return true;
}
static_assert(sectionsNamedByKeys(), "every section has rows, and every row's key starts with its section's name");

// A family is read when a row of the table is read through it; the others
// only wait for acknowledgements.
constexpr bool isReadFamily(Family f)
{
    for (const ValueRow &r : kValues)
        if (r.family == f && r.readable())
            return true;
    return false;
}

} // namespace tv
