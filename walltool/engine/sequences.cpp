#include "sequences.h"

#include "control_protocol.h"

namespace tv {

QByteArray toBytes(const std::string &line)
{
    return QByteArray(line.data(), qsizetype(line.size()));
}

std::vector<QByteArray> Plan::lines() const
{
    std::vector<QByteArray> out;
    for (const Sequence &s : sequences)
        for (const Step &st : s.steps)
            out.push_back(st.line);
    return out;
}

namespace seq {

namespace {

QByteArray lineOf(std::string_view mnemonic, std::initializer_list<control::Arg> args = {})
{
    return toBytes(control::commandLine(mnemonic, args));
}

const AckRow &ackOf(Family f, quint8 step)
{
    for (const AckRow &a : kAcks)
        if (a.family == f && a.step == step)
            return a;
    Q_UNREACHABLE();
}

// A write of one acknowledged command: its row's step is the first.
Sequence acknowledged(Family f, quint8 step, QByteArray line, bool fanOut)
{
    return { f, step, { { std::move(line), quint8(step + 1), fanOut, {} } } };
}

} // namespace

Sequence read(Family family, int fromStep, int count, int progress)
{
    // By step, whatever order the table lists the values in; rows that share
    // a step share one command (the three addresses).
    std::array<const ValueRow *, 256> byStep {};
    for (const ValueRow &r : kValues)
        if (r.family == family && r.readable() && !byStep[r.step])
            byStep[r.step] = &r;
    Sequence s { family, quint8(fromStep), {}, progress };
    for (int step = fromStep; step < 256 && (count < 0 || step < fromStep + count); ++step)
        if (const ValueRow *r = byStep[std::size_t(step)])
            s.steps.push_back({ lineOf(r->command), quint8(step + 1), false, {} });
    return s;
}

Sequence systemQuery(int progress)
{
    return read(Family::System, 1, -1, progress);
}

Sequence bypassRead(int progress)
{
    return read(Family::System, row(Value::Bypass).step, 1, progress);
}

Sequence bezelSwitchRead(int progress)
{
    return read(Family::System, row(Value::BezelSwitch).step, 1, progress);
}

Sequence networkRead(int progress)
{
    return read(Family::NetRead, 1, -1, progress);
}

Sequence bezelRead(int progress)
{
    return read(Family::BezelRead, 1, -1, progress);
}

Sequence ioRead(int progress)
{
    return read(Family::Io, 1, -1, progress);
}

Sequence imageRead(int progress)
{
    return read(Family::Image, 1, -1, progress);
}

Sequence windowRead(int edge, int progress)
{
    return read(Family::WindowRead, 4 * edge + 1, 4, progress);
}

Plan refresh()
{
    Plan p;
    p.startProgress = 0;
    p.then(systemQuery(30)).then(networkRead(60)).then(bezelRead(85)).then(ioRead(100));
    return p;
}

Plan windowsRead()
{
    Plan p;
    p.startProgress = 0;
    for (int edge = 0; edge < 4; ++edge)
        p.then(windowRead(edge, 25 * (edge + 1)));
    return p;
}

Plan readAll()
{
    Plan p;
    p.startProgress = 0;
    p.then(systemQuery(15)).then(networkRead(25)).then(bezelRead(40)).then(ioRead(50)).then(imageRead(75));
    for (int edge = 0; edge < 4; ++edge)
        p.then(windowRead(edge, 80 + 5 * edge + (edge == 3 ? 5 : 0)));
    return p;
}

Sequence command(const QByteArray &line, bool fanOut, std::vector<SetValue> sets)
{
    return { Family::System, 0, { { line, 0, fanOut, std::move(sets) } } };
}

Sequence set(Value v, int number, bool fanOut)
{
    return command(toBytes(setLine(v, number)), fanOut, { { v, number } });
}

Sequence power(bool on, bool fanOut)
{
    Sequence s = acknowledged(Family::System, row(Value::Power).step, lineOf("SPOW", { on ? 1 : 0 }), fanOut);
    return s;
}

Sequence factoryReset(bool fanOut)
{
    return acknowledged(Family::Reset, 1, lineOf(ackOf(Family::Reset, 1).mnemonic), fanOut);
}

Sequence wallPreset(int preset, bool fanOut)
{
    return acknowledged(Family::Preset, 1, lineOf(ackOf(Family::Preset, 1).mnemonic, { preset }), fanOut);
}

Sequence layout(int columns, int rows, int output, int position)
{
    const std::size_t o = std::size_t(output - 1);
    std::vector<SetValue> size, place;
    if (output >= 1 && output <= 4) {
        size = { { kLayoutColumns[o], columns }, { kLayoutRows[o], rows } };
        place = { { kLayoutPositions[o], position } };
    }
    return { Family::Layout, 1,
        { { lineOf(ackOf(Family::Layout, 1).mnemonic, { columns, rows, output }), 2, false, std::move(size) },
            { lineOf(ackOf(Family::Layout, 2).mnemonic, { output, position }), 3, false, std::move(place) } } };
}

Sequence bezelSend(const std::array<int, 8> &values)
{
    Sequence s { Family::BezelSend, 1, {} };
    for (int i = 0; i < 8; ++i) {
        const Value v = i < 4 ? kBezelH[std::size_t(i)] : kBezelV[std::size_t(i - 4)];
        s.steps.push_back(
            { toBytes(setLine(v, values[std::size_t(i)])), quint8(i + 2), false, { { v, values[std::size_t(i)] } } });
    }
    return s;
}

Sequence wallReset()
{
    return acknowledged(Family::WallReset, 1, lineOf(ackOf(Family::WallReset, 1).mnemonic), false);
}

Sequence recall(int preset)
{
    // Every listed controller recalls; only the selected one's answer counts.
    return acknowledged(Family::Recall, 1, lineOf(ackOf(Family::Recall, 1).mnemonic, { preset }), true);
}

Sequence ioReset(bool fanOut)
{
    return acknowledged(Family::IoReset, 1, lineOf(ackOf(Family::IoReset, 1).mnemonic), fanOut);
}

Sequence imageReset(int n, bool fanOut)
{
    return acknowledged(Family::ImageReset, 1, n == 0 ? lineOf("SPIRE") : lineOf("SIMRE", { n }), fanOut);
}

Sequence networkStatic(const QByteArray &address, const QByteArray &mask, const QByteArray &gateway)
{
    auto text = [](const QByteArray &b) { return b.toStdString(); };
    return { Family::NetSet, 1,
        { { lineOf("SIPM", { 1 }), 2, false, { { Value::NetMode, 1 } } },
            { lineOf("SIPA", { text(address) }), 3, false, {} }, { lineOf("SMAA", { text(mask) }), 4, false, {} },
            { lineOf("SGAA", { text(gateway) }), 5, false, {} }, { lineOf("SREL"), 6, false, {} } } };
}

Sequence networkDhcp()
{
    return { Family::Relink, 1,
        { { lineOf("SIPM", { 0 }), 2, false, { { Value::NetMode, 0 } } }, { lineOf("SREL"), 3, false, {} } } };
}

Sequence relink()
{
    return acknowledged(Family::Relink, 2, lineOf("SREL"), false);
}

} // namespace seq

} // namespace tv
