// The one table of every value a controller has: its key (as in wall files
// and JSON), the read row that fills it, how it is set, its range and the
// wall-file section it belongs to. Read sequences, parsers, pages, the wall
// file and `show --json` all read this table, so a new value is one row.
#pragma once

#include <QtGlobal>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// clang-format off
#define TV_VALUES(X)                                                                                                   \
    /* id, key, section, kind, family, read command, tag, unit, step, set shape, set mnemonic, output, min, max */     \
    X(Power, "power.on", Power, OnUnlessZero, System, "RPOW", "POWE", 1, 1, Value, "SPOW", 0, 0, 1)                     \
    X(UnitNumber, "unit.number", Unit, Number, System, "RMDN", "MODN", 1, 2, Value, "SMDN", 0, 0, 255)               \
    X(Bypass, "bypass.out_d", Bypass, OnUnlessZero, System, "RBY", "BYPA", 1, 3, Value, "SBY", 0, 0, 1)              \
    X(BezelSwitch, "bezel.switch", Bezel, OnUnlessZero, System, "RBEZ", "BEZE", 1, 4, Value, "SBEZ", 0, 0, 1)        \
    X(Firmware, "unit.firmware", Unit, Firmware, System, "RVER", "VERS", 1, 5, None, "", 0, 0, 999)                  \
    X(Resolution, "io.resolution", Io, Number, Io, "RRES", "RESO", 1, 1, Value, "SRES", 0, 0, 16)                    \
    X(OsdAuto, "io.osd_auto", Io, Number, Io, "ROSDD", "OSDD", 1, 2, Value, "SOSDD", 0, 0, 1)                        \
    X(OsdTimeout, "io.osd_timeout", Io, Number, Io, "ROSDT", "OSDT", 1, 3, Value, "SOSDT", 0, 2, 50)                 \
    X(OsdH, "io.osd_h", Io, Number, Io, "ROSDH", "OSDH", 1, 4, Value, "SOSDH", 0, 0, 20)                             \
    X(OsdV, "io.osd_v", Io, Number, Io, "ROSDV", "OSDV", 1, 5, Value, "SOSDV", 0, 0, 20)                             \
    X(OsdGain, "io.osd_gain", Io, Number, Io, "ROSDG", "OSDG", 1, 6, Value, "SOSDG", 0, 0, 10)                       \
    X(Mute, "io.mute", Io, OnIfOne, Io, "RMUTE", "MUTE", 1, 7, Value, "SMUTE", 0, 0, 1)                              \
    X(NetMode, "network.mode", Network, Number, NetRead, "RIPM", "IPMD", 1, 1, None, "SIPM", 0, 0, 1)                \
    X(NetAddress, "network.address", Network, Address, NetRead, "RLINK", "IP00", 1, 2, None, "SIPA", 0, 0, 0)        \
    X(NetMask, "network.mask", Network, Address, NetRead, "RLINK", "IP00", 5, 2, None, "SMAA", 0, 0, 0)              \
    X(NetGateway, "network.gateway", Network, Address, NetRead, "RLINK", "IP00", 9, 2, None, "SGAA", 0, 0, 0)        \
    TV_OUTPUT_VALUES(X, A, "a", 1)                                                                                     \
    TV_OUTPUT_VALUES(X, B, "b", 2)                                                                                     \
    TV_OUTPUT_VALUES(X, C, "c", 3)                                                                                     \
    TV_OUTPUT_VALUES(X, D, "d", 4)                                                                                     \
    TV_EDGE_VALUES(X, HStart, "h_start", "RCHS", "CHSC", 0)                                                            \
    TV_EDGE_VALUES(X, HEnd, "h_end", "RCHE", "CHEC", 4)                                                                \
    TV_EDGE_VALUES(X, VStart, "v_start", "RCVS", "CVSC", 8)                                                            \
    TV_EDGE_VALUES(X, VEnd, "v_end", "RCVE", "CVEC", 12)

// Per output n: bezel H and V, the image values, and the layout as last sent.
#define TV_OUTPUT_VALUES(X, O, o, n)                                                                                   \
    X(BezelH##O, "bezel.h_" o, Bezel, Number, BezelRead, "RCBH " #n, "CBHV", 2, n, OutputValue, "SCBH", n, 0, 255)   \
    X(BezelV##O, "bezel.v_" o, Bezel, Number, BezelRead, "RCBV " #n, "CBVV", 2, n + 4, OutputValue, "SCBV", n, 0,    \
        255)                                                                                                           \
    X(Brightness##O, "image.brightness_" o, Image, Number, Image, "RBRI " #n, "BRIV", 2, n, OutputValue, "SBRI", n,  \
        0, 100)                                                                                                        \
    X(Contrast##O, "image.contrast_" o, Image, Number, Image, "RCON " #n, "CONV", 2, n + 4, OutputValue, "SCON", n,  \
        0, 100)                                                                                                        \
    X(Saturation##O, "image.saturation_" o, Image, Number, Image, "RSAT " #n, "SATV", 2, n + 8, OutputValue, "SSAT", \
        n, 0, 100)                                                                                                     \
    X(Hue##O, "image.hue_" o, Image, Number, Image, "RHUE " #n, "HUEV", 2, n + 12, OutputValue, "SHUE", n, 0, 100)   \
    X(Columns##O, "layout." o ".columns", Layout, Number, Layout, "", "", 0, 0, None, "SMNC", n, 1, 15)              \
    X(Rows##O, "layout." o ".rows", Layout, Number, Layout, "", "", 0, 0, None, "SMNC", n, 1, 15)                    \
    X(Position##O, "layout." o ".position", Layout, Number, Layout, "", "", 0, 0, None, "SCO", n, 1, 225)

// One window edge for Out A..Out D: tag in unit 1, marker and magnitude in unit 2.
#define TV_EDGE_VALUES(X, E, e, cmd, tag, base)                                                                        \
    X(E##A, "windows." e "_a", Windows, Edge, WindowRead, cmd " 1", tag, 1, base + 1, EdgeStep, "", 1, -255, 255)    \
    X(E##B, "windows." e "_b", Windows, Edge, WindowRead, cmd " 2", tag, 1, base + 2, EdgeStep, "", 2, -255, 255)    \
    X(E##C, "windows." e "_c", Windows, Edge, WindowRead, cmd " 3", tag, 1, base + 3, EdgeStep, "", 3, -255, 255)    \
    X(E##D, "windows." e "_d", Windows, Edge, WindowRead, cmd " 4", tag, 1, base + 4, EdgeStep, "", 4, -255, 255)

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

    bool readable() const { return !command.empty(); }
    bool inRange(int v) const { return v >= min && v <= max; }
};

inline constexpr ValueRow kValues[] = {
#define TV_VALUE_ROW(id, key, sec, kind, fam, cmd, tag, unit, step, shape, set, out, lo, hi)                           \
    { Value::id, key, Section::sec, Kind::kind, Family::fam, cmd, tag, unit, step, SetShape::shape, set, out, lo, hi },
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

// The value named by `key`, or none.
std::optional<Value> valueByKey(std::string_view key);

std::string_view sectionName(Section s);

} // namespace tv
