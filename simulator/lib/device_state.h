// The control-channel side of one simulated controller: its settings and
// the interpreter that turns one command line into a state change and at
// most one reply. No sockets here, so every command can be checked alone.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <array>

namespace sim {

struct ControllerConfig;

struct OutputLayout {
    int columns = 1;
    int rows = 1;
    int position = 1;
    bool operator==(const OutputLayout &) const = default;
};

// What a favourite preset stores and a recall brings back.
struct WallSettings {
    std::array<OutputLayout, 4> layout{};
    int wallPreset = 0;
    int bypass = 0;
    int bezelOn = 0;
    std::array<int, 4> bezelH{10, 10, 10, 10};
    std::array<int, 4> bezelV{10, 10, 10, 10};
    std::array<int, 16> window{};   // edge * 4 + output - 1, -255..255
    bool operator==(const WallSettings &) const = default;
};

// Image families in the order of their reset numbers ("SIMRE 1".."SIMRE 4").
enum ImageFamily { Brightness, Contrast, Saturation, Hue };

struct DeviceState {
    int power = 1;
    int unitNumber = 0;
    WallSettings wall;
    std::array<WallSettings, 5> favourites{};
    QList<int> lastLayoutArgs;          // last "SMNC" arguments then last "SCO" arguments
    int resolution = 6;                 // 1080p60
    int osdDisplay = 0;
    int osdTimeout = 2;
    int osdH = 5;
    int osdV = 5;
    int osdGain = 2;
    int mute = 0;
    int osdInfoShown = 0;               // "SOSDI" count
    std::array<std::array<int, 4>, 4> image{{{50, 50, 50, 50}, {50, 50, 50, 50},
                                             {50, 50, 50, 50}, {50, 50, 50, 50}}};

    // Network settings written over the control channel wait for "SREL".
    struct Pending {
        int mode = -1;                  // control numbering: 0 DHCP, 1 STATIC; -1 none
        QHostAddress ip, mask, gateway;
    } pending;

    void resetOutputAndOsd();
    void resetWall();
};

struct CommandOutcome {
    bool understood = false;   // false: unknown or malformed, nothing changed
    QByteArray reply;          // without line end; empty: no reply
    bool relink = false;       // apply the network settings and restart the interface
    QByteArray mnemonic;
};

// Runs one command line (line end already removed) against the state and
// the controller's network settings.
CommandOutcome execute(DeviceState &state, ControllerConfig &config, const QByteArray &line);

// Columns and rows of the 24 built-in wall presets ("SHOT 0".."SHOT 23").
OutputLayout presetLayout(int preset, int output);

} // namespace sim
