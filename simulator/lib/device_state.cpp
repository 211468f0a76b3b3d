#include "device_state.h"

#include "control_protocol.h"
#include "zarn_sim.h"

#include <optional>

namespace sim {

namespace {

QByteArray unit(const char *tag, int value)
{
    return QByteArray::fromStdString(control::replyUnit(tag, value));
}

// Plain decimal, leading zeros allowed. Typed values go out as typed, and
// the tool takes a signed number there ("+5", "-0"): the sign is read too.
std::optional<int> number(QByteArray text, int lo, int hi, bool signAllowed = true)
{
    bool negative = false;
    if (signAllowed && text.size() > 1 && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove(0, 1);
    }
    if (text.isEmpty() || text.size() > 6)
        return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (negative)
        v = -v;
    if (v < lo || v > hi)
        return std::nullopt;
    return v;
}

// Dotted quad; octets may be zero-padded ("192.168.001.020") and are always
// decimal, never octal.
std::optional<QHostAddress> address(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return std::nullopt;
    quint32 v = 0;
    for (const QByteArray &p : parts) {
        if (p.size() > 3)
            return std::nullopt;
        const auto octet = number(p, 0, 255, false);
        if (!octet)
            return std::nullopt;
        v = (v << 8) | quint32(*octet);
    }
    return QHostAddress(v);
}

bool contiguousMask(const QHostAddress &mask)
{
    const quint32 m = mask.toIPv4Address();
    const quint32 inverted = ~m;
    return (inverted & (inverted + 1)) == 0;
}

QByteArray octetUnits(const char *prefix, const QHostAddress &a)
{
    const quint32 v = a.toIPv4Address();
    QByteArray out;
    for (int i = 0; i < 4; ++i) {
        const QByteArray tag = QByteArray(prefix) + QByteArray::number(i).rightJustified(2, '0');
        out += unit(tag.constData(), int((v >> (24 - 8 * i)) & 0xFF));
    }
    return out;
}

// Control channel numbers the address mode opposite to discovery.
int controlMode(const ControllerConfig &c)
{
    return c.ipMode == 1 ? 0 : 1;
}

struct Preset {
    int columns, rows;
};
// Index order of the tool's preset buttons; "CxR" captions, columns first.
constexpr Preset kPresets[24] = {
    { 1, 1 },
    { 2, 2 },
    { 3, 3 },
    { 4, 4 },
    { 5, 5 },
    { 6, 6 },
    { 2, 3 },
    { 3, 2 },
    { 3, 4 },
    { 4, 2 },
    { 4, 3 },
    { 4, 5 },
    { 1, 2 },
    { 2, 1 },
    { 1, 3 },
    { 3, 1 },
    { 1, 4 },
    { 4, 1 },
    { 2, 4 },
    { 3, 5 },
    { 5, 4 },
    { 5, 3 },
    { 6, 2 },
    { 6, 3 },
};

struct EdgeCommand {
    const char *read, *tag, *positive, *negative, *setMinus, *setPlus;
};
constexpr EdgeCommand kEdges[4] = {
    { "RCHS", "CHSC", "PHSV", "MHSV", "SMCHS", "SPCHS" },
    { "RCHE", "CHEC", "PHEV", "MHEV", "SMCHE", "SPCHE" },
    { "RCVS", "CVSC", "PVSV", "MVSV", "SMCVS", "SPCVS" },
    { "RCVE", "CVEC", "PVEV", "MVEV", "SMCVE", "SPCVE" },
};

struct ImageCommand {
    const char *read, *set, *tag;
};
constexpr ImageCommand kImage[4] = {
    { "RBRI", "SBRI", "BRIV" },
    { "RCON", "SCON", "CONV" },
    { "RSAT", "SSAT", "SATV" },
    { "RHUE", "SHUE", "HUEV" },
};

} // namespace

OutputLayout presetLayout(int preset, int output)
{
    const Preset p = kPresets[preset];
    const int screens = p.columns * p.rows;
    return { p.columns, p.rows, (output - 1) % screens + 1 };
}

void DeviceState::resetOutputAndOsd()
{
    resolution = 6;
    osdDisplay = 0;
    osdTimeout = 2;
    osdH = 5;
    osdV = 5;
    osdGain = 2;
    mute = 0;
}

void DeviceState::resetWall()
{
    const WallSettings defaults;
    wall.layout = defaults.layout;
    wall.wallPreset = defaults.wallPreset;
    wall.bypass = defaults.bypass;
    wall.bezelH = defaults.bezelH;
    wall.bezelV = defaults.bezelV;
}

CommandOutcome execute(DeviceState &s, ControllerConfig &config, const QByteArray &line)
{
    // Blanks separate the words; the window step commands carry two.
    QList<QByteArray> words = line.split(' ');
    words.removeAll(QByteArray());
    CommandOutcome out;
    if (words.isEmpty())
        return out;
    const QByteArray m = words.takeFirst();
    out.mnemonic = m;
    const qsizetype argc = words.size();
    auto arg = [&](int i, int lo, int hi) { return i < argc ? number(words[i], lo, hi) : std::nullopt; };
    auto ok = [&](QByteArray reply = {}) {
        out.understood = true;
        out.reply = std::move(reply);
        return out;
    };

    if (argc == 0) {
        if (m == "RPOW")
            return ok(unit("POWE", s.power));
        if (m == "RMDN")
            return ok(unit("MODN", s.unitNumber));
        if (m == "RVER")
            return ok(unit("VERS", config.firmwareCode));
        if (m == "RBY")
            return ok(unit("BYPA", s.wall.bypass));
        if (m == "RBEZ")
            return ok(unit("BEZE", s.wall.bezelOn));
        if (m == "RRES")
            return ok(unit("RESO", s.resolution));
        if (m == "ROSDD")
            return ok(unit("OSDD", s.osdDisplay));
        if (m == "ROSDT")
            return ok(unit("OSDT", s.osdTimeout));
        if (m == "ROSDH")
            return ok(unit("OSDH", s.osdH));
        if (m == "ROSDV")
            return ok(unit("OSDV", s.osdV));
        if (m == "ROSDG")
            return ok(unit("OSDG", s.osdGain));
        if (m == "RMUTE")
            return ok(unit("MUTE", s.mute));
        if (m == "RIPM")
            return ok(unit("IPMD", controlMode(config)));
        if (m == "RLINK") {
            return ok(
                octetUnits("IP", config.ip) + octetUnits("MA", config.subnetMask) + octetUnits("GA", config.gateway));
        }
        if (m == "SDEF") {
            s = DeviceState {};
            return ok(unit("DEFA", 0));
        }
        if (m == "SOSDI") {
            ++s.osdInfoShown;
            return ok();
        }
        if (m == "SWDE") {
            s.resetWall();
            return ok(unit("WDEF", 0));
        }
        if (m == "SOSDR") {
            s.resetOutputAndOsd();
            return ok(unit("OSDR", 0));
        }
        if (m == "SPIRE") {
            for (auto &family : s.image)
                family.fill(50);
            return ok(unit("PIRE", 0));
        }
        if (m == "SREL") {
            out.relink = true;
            return ok(unit("RELI", 0));
        }
        return out;
    }

    if (argc == 1) {
        auto switchArg = arg(0, 0, 1);
        if (m == "SPOW" && switchArg) {
            s.power = *switchArg;
            return ok(unit("POWE", s.power));
        }
        if (m == "SBY" && switchArg) {
            s.wall.bypass = *switchArg;
            return ok();
        }
        if (m == "SBEZ" && switchArg) {
            s.wall.bezelOn = *switchArg;
            return ok();
        }
        if (m == "SMUTE" && switchArg) {
            s.mute = *switchArg;
            return ok();
        }
        if (m == "SOSDD" && switchArg) {
            s.osdDisplay = *switchArg;
            return ok();
        }
        if (m == "SIPM" && switchArg) {
            s.pending.mode = *switchArg;
            return ok(unit("IPMD", *switchArg));
        }
        if (m == "SMDN") {
            if (auto v = arg(0, 0, 255)) {
                s.unitNumber = *v;
                return ok();
            }
            return out;
        }
        struct Setting {
            const char *mnemonic;
            int lo, hi;
            int DeviceState::*field;
        };
        static constexpr Setting settings[] = {
            { "SRES", 0, 16, &DeviceState::resolution },
            { "SOSDT", 2, 50, &DeviceState::osdTimeout },
            { "SOSDH", 0, 20, &DeviceState::osdH },
            { "SOSDV", 0, 20, &DeviceState::osdV },
            { "SOSDG", 0, 10, &DeviceState::osdGain },
        };
        for (const Setting &set : settings) {
            if (m == set.mnemonic) {
                if (auto v = arg(0, set.lo, set.hi)) {
                    s.*set.field = *v;
                    return ok();
                }
                return out;
            }
        }
        if (m == "SHOT") {
            if (auto v = arg(0, 0, 23)) {
                s.wall.wallPreset = *v;
                for (int o = 1; o <= 4; ++o)
                    s.wall.layout[o - 1] = presetLayout(*v, o);
                return ok(unit("HOTK", *v));
            }
            return out;
        }
        if (m == "SFAVE" || m == "RFAVE") {
            if (auto v = arg(0, 1, 5)) {
                if (m == "SFAVE") {
                    s.favourites[*v - 1] = s.wall;
                    return ok();
                }
                s.wall = s.favourites[*v - 1];
                return ok(unit("RFAV", *v));
            }
            return out;
        }
        if (m == "SIMRE") {
            if (auto v = arg(0, 1, 4)) {
                s.image[*v - 1].fill(50);
                return ok(unit("IMRE", *v));
            }
            return out;
        }
        if (m == "SIPA" || m == "SMAA" || m == "SGAA") {
            const auto a = address(words[0]);
            if (!a)
                return out;
            if (m == "SIPA") {
                const quint32 v = a->toIPv4Address();
                const quint32 first = v >> 24;
                // A device takes no address it could never be reached at.
                if (v == 0 || v == 0xFFFFFFFFu || first == 0 || first >= 224)
                    return out;
                s.pending.ip = *a;
                return ok(unit("IPA0", 0));
            }
            if (m == "SMAA") {
                if (!contiguousMask(*a))
                    return out;
                s.pending.mask = *a;
                return ok(unit("MAA0", 0));
            }
            s.pending.gateway = *a;
            return ok(unit("GAA0", 0));
        }
        const auto output = arg(0, 1, 4);
        if (!output)
            return out;
        const int o = *output;
        if (m == "RCBH")
            return ok(unit("OUTP", o) + unit("CBHV", s.wall.bezelH[o - 1]));
        if (m == "RCBV")
            return ok(unit("OUTP", o) + unit("CBVV", s.wall.bezelV[o - 1]));
        for (int f = 0; f < 4; ++f) {
            if (m == kImage[f].read)
                return ok(unit("OUTP", o) + unit(kImage[f].tag, s.image[f][o - 1]));
        }
        for (int e = 0; e < 4; ++e) {
            if (m == kEdges[e].read) {
                const int v = s.wall.window[e * 4 + o - 1];
                return ok(
                    unit(kEdges[e].tag, o) + unit(v >= 0 ? kEdges[e].positive : kEdges[e].negative, v >= 0 ? v : -v));
            }
        }
        return out;
    }

    if (argc == 2) {
        const auto output = arg(0, 1, 4);
        if (m == "SCBH" || m == "SCBV") {
            const auto v = arg(1, 0, 255);
            if (!output || !v)
                return out;
            (m == "SCBH" ? s.wall.bezelH : s.wall.bezelV)[*output - 1] = *v;
            return ok(unit(m == "SCBH" ? "CBHC" : "CBVC", *output));
        }
        if (m == "SCO") {
            const auto pos = arg(1, 0, 225);
            if (!output || !pos)
                return out;
            s.wall.layout[*output - 1].position = *pos;
            s.lastLayoutArgs = s.lastLayoutArgs.mid(0, 3) + QList<int> { *output, *pos };
            return ok(unit("COCH", *output));
        }
        for (const ImageCommand &f : kImage) {
            if (m == f.set) {
                const auto v = arg(1, 0, 100);
                if (!output || !v)
                    return out;
                s.image[&f - kImage][*output - 1] = *v;
                return ok();
            }
        }
        for (int e = 0; e < 4; ++e) {
            const bool minus = m == kEdges[e].setMinus;
            if (minus || m == kEdges[e].setPlus) {
                const auto v = arg(1, 0, 255);
                if (!output || !v)
                    return out;
                s.wall.window[e * 4 + *output - 1] = minus ? -*v : *v;
                return ok();
            }
        }
        return out;
    }

    if (argc == 3 && m == "SMNC") {
        const auto columns = arg(0, 1, 15), rows = arg(1, 1, 15), output = arg(2, 1, 4);
        if (!columns || !rows || !output)
            return out;
        OutputLayout &l = s.wall.layout[*output - 1];
        l.columns = *columns;
        l.rows = *rows;
        s.lastLayoutArgs = { *columns, *rows, *output };
        return ok(unit("MNCM", *output));
    }
    return out;
}

} // namespace sim
