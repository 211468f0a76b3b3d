// Sequences as data. A step is one command line and the step value that
// answers it; a sequence is one family's exchange (its first step set before
// the first line, the byte back to 0 after); a plan is sequences run in
// turn, each only when the one before ended well. The acknowledgement rows
// of the writes are here too, so the sender and the parser read one table.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "controller_values.h"
#include "reply_families.h"

namespace tv {

// The acknowledgement a write waits for: `ack` in unit 1 at `step`; with
// a range, unit 1's value must be three digits inside it.
struct AckRow {
    Family family;
    std::string_view mnemonic; // the command it answers
    std::string_view ack;
    quint8 step;
    int valueMin = -1, valueMax = -1;
};

inline constexpr AckRow kAcks[] = {
    { Family::NetSet, "SIPM", "IPMD", 1 },
    { Family::NetSet, "SIPA", "IPA0", 2 },
    { Family::NetSet, "SMAA", "MAA0", 3 },
    { Family::NetSet, "SGAA", "GAA0", 4 },
    { Family::NetSet, "SREL", "RELI", 5 },
    { Family::Relink, "SIPM", "IPMD", 1 },
    { Family::Relink, "SREL", "RELI", 2 },
    { Family::Reset, "SDEF", "DEFA", 1 },
    { Family::Layout, "SMNC", "MNCM", 1 },
    { Family::Layout, "SCO", "COCH", 2 },
    // Any of the five presets acknowledges, whichever was asked for.
    { Family::Recall, "RFAVE", "RFAV", 1, 1, 5 },
    // Either acknowledgement ends the wait of any image reset.
    { Family::ImageReset, "SIMRE", "IMRE", 1 },
    { Family::ImageReset, "SPIRE", "PIRE", 1 },
    { Family::IoReset, "SOSDR", "OSDR", 1 },
    { Family::WallReset, "SWDE", "WDEF", 1 },
    { Family::Preset, "SHOT", "HOTK", 1 },
    { Family::BezelSend, "SCBH", "CBHC", 1, 1, 1 },
    { Family::BezelSend, "SCBH", "CBHC", 2, 2, 2 },
    { Family::BezelSend, "SCBH", "CBHC", 3, 3, 3 },
    { Family::BezelSend, "SCBH", "CBHC", 4, 4, 4 },
    { Family::BezelSend, "SCBV", "CBVC", 5, 1, 1 },
    { Family::BezelSend, "SCBV", "CBVC", 6, 2, 2 },
    { Family::BezelSend, "SCBV", "CBVC", 7, 3, 3 },
    { Family::BezelSend, "SCBV", "CBVC", 8, 4, 4 },
};

// A value the line sets, recorded in the model as sent when it is written.
struct SetValue {
    Value value;
    int number;
};

struct Step {
    QByteArray line; // with CR LF
    quint8 until = 0; // the family's step that answers it; 0: nothing awaited
    bool fanOut = false; // "ALL IP": every listed controller, index order
    std::vector<SetValue> sets;
};

struct Sequence {
    Family family = Family::System;
    quint8 first = 0; // set before the first line (0: the sequence awaits nothing)
    std::vector<Step> steps;
    int progress = -1; // reported once the sequence ended well (0..100)
};

struct Plan {
    Plan() = default;
    Plan(Sequence s) { sequences.push_back(std::move(s)); }

    std::vector<Sequence> sequences;
    int startProgress = -1; // where a view's progress stands as the plan starts

    Plan &then(Sequence s)
    {
        sequences.push_back(std::move(s));
        return *this;
    }
    bool empty() const { return sequences.empty(); }
    // Every line in the order a controller receives them (fan-out included).
    std::vector<QByteArray> lines() const;
};

QByteArray toBytes(const std::string &line);

namespace seq {

// Reads, from the value table: the rows of `family` from step `fromStep`
// (1-based) for `count` steps (all by default).
Sequence read(Family family, int fromStep = 1, int count = -1, int progress = -1);

Sequence systemQuery(int progress = -1);
Sequence bypassRead(int progress = -1);
Sequence bezelSwitchRead(int progress = -1);
Sequence networkRead(int progress = -1);
Sequence bezelRead(int progress = -1);
Sequence ioRead(int progress = -1);
Sequence imageRead(int progress = -1);
// One edge (0 H start .. 3 V end) of all four outputs.
Sequence windowRead(int edge, int progress = -1);

// Refresh: system 30, network 60, bezel 85, I/O 100.
Plan refresh();
// The sixteen window edges, an edge per quarter of the progress.
Plan windowsRead();
// Every value a controller reports: the Refresh, then the image values and
// the window edges (a backup, `show`, a diff). Progress 0..100.
Plan readAll();

// One line that awaits nothing (a list choice, a slider, "SOSDI").
Sequence command(const QByteArray &line, bool fanOut = false, std::vector<SetValue> sets = {});
// A value set by its own command ("SBRI 2 60", "SPCHS  1 12").
Sequence set(Value v, int number, bool fanOut = false);

// "SPOW 0" / "SPOW 1", acknowledged by "POWE" of the system family.
Sequence power(bool on, bool fanOut);
Sequence factoryReset(bool fanOut);
Sequence wallPreset(int preset, bool fanOut);
// "SMNC columns rows output" then "SCO output position".
Sequence layout(int columns, int rows, int output, int position);
// Eight values, H of Out A..Out D then V.
Sequence bezelSend(const std::array<int, 8> &values);
Sequence wallReset();
Sequence recall(int preset);
Sequence ioReset(bool fanOut);
// "SIMRE n" (n = 1..4) or, with n = 0, "SPIRE".
Sequence imageReset(int n, bool fanOut);
Sequence networkStatic(const QByteArray &address, const QByteArray &mask, const QByteArray &gateway);
Sequence networkDhcp();
Sequence relink();

} // namespace seq

} // namespace tv
