#include "wall_design.h"

#include "restore_outcome.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tv {

MountedScreen mounted(const ScreenSize &s)
{
    if (!s.portrait)
        return { s.activeWidth, s.activeHeight, s.frameLeft, s.frameTop, s.frameRight, s.frameBottom };
    return { s.activeHeight, s.activeWidth, s.frameBottom, s.frameLeft, s.frameTop, s.frameRight };
}

std::optional<BezelFigures> bezelFigures(const ScreenSize &screen, QSize outputPixels)
{
    const MountedScreen m = mounted(screen);
    if (m.width <= 0 || m.height <= 0 || outputPixels.width() <= 0 || outputPixels.height() <= 0)
        return std::nullopt;
    BezelFigures f;
    // The output's raster turns with the screen: in portrait its lines run
    // across the wall.
    f.pixelsAcross = screen.portrait ? outputPixels.height() : outputPixels.width();
    f.pixelsUp = screen.portrait ? outputPixels.width() : outputPixels.height();
    f.widthMm = m.width;
    f.heightMm = m.height;
    f.seamHMm = m.left + m.right;
    f.seamVMm = m.top + m.bottom;
    f.hExact = f.pixelsAcross * f.seamHMm / f.widthMm;
    f.vExact = f.pixelsUp * f.seamVMm / f.heightMm;
    f.h = int(std::clamp(std::lround(f.hExact), 0L, 255L));
    f.v = int(std::clamp(std::lround(f.vExact), 0L, 255L));
    return f;
}

WallDesignModel::WallDesignModel(QObject *parent)
    : QObject(parent)
{
    m_state.wall.columns = 2;
    m_state.wall.rows = 2;
    m_state.wall.screen = { 1100, 620, 8.5, 8.5, 8.5, 8.5, false };
}

WallDesignModel::WallDesignModel(const WallDesignModel &other)
    : QObject()
    , m_state(other.m_state)
{
}

WallDesignModel &WallDesignModel::operator=(const WallDesignModel &other)
{
    restore(other.m_state);
    return *this;
}

void WallDesignModel::restore(const State &state)
{
    commit(state);
}

void WallDesignModel::commit(State state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit changed();
}

QPoint WallDesignModel::cellOf(int position, int columns)
{
    if (position < 1 || columns < 1)
        return {};
    return { (position - 1) % columns + 1, (position - 1) / columns + 1 };
}

int WallDesignModel::positionAt(QPoint cell, int columns, int rows)
{
    if (cell.x() < 1 || cell.x() > columns || cell.y() < 1 || cell.y() > rows)
        return 0;
    return (cell.y() - 1) * columns + cell.x();
}

void WallDesignModel::refigure(Controller &c, const ScreenSize &screen)
{
    const auto f = bezelFigures(screen, c.pixels);
    for (std::size_t k = 0; k < 4; ++k) {
        c.bezel[k] = f ? f->h : -1;
        c.bezel[k + 4] = f ? f->v : -1;
    }
}

bool WallDesignModel::has(OutputRef output) const
{
    return output.valid() && output.controller < controllerCount();
}

void WallDesignModel::setControllers(const QList<Listed> &list)
{
    State s = m_state;
    s.controllers.clear();
    for (const Listed &l : list) {
        Controller c;
        c.name = l.name;
        c.mac = l.mac;
        c.address = l.address;
        for (const Controller &was : m_state.controllers)
            if (was.name == l.name) {
                c.position = was.position;
                break;
            }
        if (const auto px = l.resolution ? resolutionPixels(*l.resolution) : std::nullopt)
            c.pixels = *px;
        refigure(c, s.wall.screen);
        s.controllers << c;
    }
    commit(std::move(s));
}

void WallDesignModel::setWallSize(int c, int r)
{
    c = std::clamp(c, 1, kMaxWallCount);
    r = std::clamp(r, 1, kMaxWallCount);
    State s = m_state;
    for (Controller &k : s.controllers)
        for (int &pos : k.position)
            if (pos)
                pos = positionAt(cellOf(pos, columns()), c, r);
    s.wall.columns = c;
    s.wall.rows = r;
    commit(std::move(s));
}

void WallDesignModel::setScreenSize(const ScreenSize &size)
{
    State s = m_state;
    ScreenSize turned = s.wall.screen;
    turned.portrait = size.portrait;
    if (!(turned == size))
        s.wall.screenModel.clear();
    s.wall.screen = size;
    for (Controller &c : s.controllers)
        refigure(c, size);
    commit(std::move(s));
}

void WallDesignModel::setScreenModel(const QString &name, const ScreenSize &size)
{
    State s = m_state;
    s.wall.screen = size;
    s.wall.screen.portrait = m_state.wall.screen.portrait;
    s.wall.screenModel = name;
    for (Controller &c : s.controllers)
        refigure(c, s.wall.screen);
    commit(std::move(s));
}

void WallDesignModel::setScreenModelName(const QString &name)
{
    State s = m_state;
    s.wall.screenModel = name;
    commit(std::move(s));
}

OutputRef WallDesignModel::at(int position) const
{
    if (position < 1)
        return {};
    for (int i = 0; i < controllerCount(); ++i)
        for (int o = 1; o <= 4; ++o)
            if (m_state.controllers[i].position[std::size_t(o - 1)] == position)
                return { i, o };
    return {};
}

int WallDesignModel::positionOf(OutputRef output) const
{
    return has(output) ? m_state.controllers[output.controller].position[std::size_t(output.output - 1)] : 0;
}

void WallDesignModel::place(OutputRef output, int position)
{
    if (!has(output) || position < 1 || position > screenCount())
        return;
    const OutputRef there = at(position);
    if (there == output)
        return;
    State s = m_state;
    s.controllers[output.controller].position[std::size_t(output.output - 1)] = position;
    if (there.valid())
        s.controllers[there.controller].position[std::size_t(there.output - 1)] = positionOf(output);
    commit(std::move(s));
}

void WallDesignModel::swap(OutputRef a, OutputRef b)
{
    if (!has(a) || !has(b) || a == b)
        return;
    State s = m_state;
    std::swap(s.controllers[a.controller].position[std::size_t(a.output - 1)],
        s.controllers[b.controller].position[std::size_t(b.output - 1)]);
    commit(std::move(s));
}

void WallDesignModel::unplace(OutputRef output)
{
    if (!positionOf(output))
        return;
    State s = m_state;
    s.controllers[output.controller].position[std::size_t(output.output - 1)] = 0;
    commit(std::move(s));
}

void WallDesignModel::fillInOrder()
{
    State s = m_state;
    int next = 1;
    for (Controller &c : s.controllers)
        for (int &pos : c.position)
            pos = next <= screenCount() ? next++ : 0;
    commit(std::move(s));
}

QList<int> WallDesignModel::emptyScreens() const
{
    QList<int> out;
    for (int p = 1; p <= screenCount(); ++p)
        if (!at(p).valid())
            out << p;
    return out;
}

QList<OutputRef> WallDesignModel::unplacedOutputs() const
{
    QList<OutputRef> out;
    for (int i = 0; i < controllerCount(); ++i)
        for (int o = 1; o <= 4; ++o)
            if (!m_state.controllers[i].position[std::size_t(o - 1)])
                out << OutputRef { i, o };
    return out;
}

void WallDesignModel::setResolution(int controller, int resolution)
{
    if (const auto px = resolutionPixels(resolution))
        setPixels(controller, *px);
}

void WallDesignModel::setPixels(int controller, QSize pixels)
{
    if (controller < 0 || controller >= controllerCount())
        return;
    State s = m_state;
    Controller &c = s.controllers[controller];
    c.pixels = QSize(std::max(0, pixels.width()), std::max(0, pixels.height()));
    refigure(c, s.wall.screen);
    commit(std::move(s));
}

void WallDesignModel::setBezelValue(OutputRef output, bool vertical, int value)
{
    if (!has(output))
        return;
    State s = m_state;
    s.controllers[output.controller].bezel[std::size_t(output.output - 1 + (vertical ? 4 : 0))]
        = std::clamp(value, -1, 255);
    commit(std::move(s));
}

void WallDesignModel::setBezelAsPixels(bool on)
{
    State s = m_state;
    s.bezelAsPixels = on;
    commit(std::move(s));
}

std::array<int, 8> WallDesignModel::bezelValues(int controller) const
{
    if (controller < 0 || controller >= controllerCount())
        return { -1, -1, -1, -1, -1, -1, -1, -1 };
    return m_state.controllers[controller].bezel;
}

std::optional<BezelFigures> WallDesignModel::figures(int controller) const
{
    if (controller < 0 || controller >= controllerCount())
        return std::nullopt;
    return bezelFigures(m_state.wall.screen, m_state.controllers[controller].pixels);
}

WallEntry WallDesignModel::layoutEntry(const Controller &c, int columns, int rows)
{
    WallEntry e;
    for (std::size_t k = 0; k < 4; ++k)
        if (const int pos = c.position[k]) {
            e.set(kLayoutColumns[k], columns);
            e.set(kLayoutRows[k], rows);
            e.set(kLayoutPositions[k], pos);
        }
    return e;
}

WallFile WallDesignModel::toFile() const
{
    static const QRegularExpression macText(QStringLiteral("^[0-9A-F]{2}(:[0-9A-F]{2}){5}$"));
    WallFile f;
    f.wall = m_state.wall;
    for (const Controller &c : m_state.controllers) {
        WallEntry e = layoutEntry(c, columns(), rows());
        e.mac = c.mac.toUpper();
        e.address = plainAddress(c.address);
        if (macText.match(e.mac).hasMatch() && !e.address.isEmpty())
            f.controllers << e;
    }
    return f;
}

QList<int> WallDesignModel::notInFile() const
{
    const WallFile f = toFile();
    QList<int> out;
    for (int i = 0; i < controllerCount(); ++i)
        if (f.indexOfMac(m_state.controllers[i].mac.toUpper()) < 0)
            out << i;
    return out;
}

QList<WallDesignModel::Skipped> WallDesignModel::fromFile(const WallFile &file)
{
    // Listed controllers by MAC; the file's other entries are not shown.
    QList<int> entryOf;
    for (const Controller &c : m_state.controllers)
        entryOf << file.indexOfMac(c.mac);
    State s = m_state;
    if (file.wall) {
        s.wall = *file.wall;
    } else {
        // A file no designer wrote: the wall is what the first layout of a
        // listed controller says.
        [&] {
            for (int e : std::as_const(entryOf))
                for (int n = 1; e >= 0 && n <= 4; ++n)
                    if (file.controllers[e].hasLayout(n)) {
                        s.wall.columns = *file.controllers[e].number(kLayoutColumns[std::size_t(n - 1)]);
                        s.wall.rows = *file.controllers[e].number(kLayoutRows[std::size_t(n - 1)]);
                        return;
                    }
        }();
    }
    s.wall.columns = std::clamp(s.wall.columns, 1, kMaxWallCount);
    s.wall.rows = std::clamp(s.wall.rows, 1, kMaxWallCount);
    for (Controller &c : s.controllers) {
        c.position.fill(0);
        refigure(c, s.wall.screen);
    }

    QList<Skipped> skipped;
    auto holder = [&s](int position) -> OutputRef {
        for (int i = 0; i < int(s.controllers.size()); ++i)
            for (int o = 1; o <= 4; ++o)
                if (s.controllers[i].position[std::size_t(o - 1)] == position)
                    return { i, o };
        return {};
    };
    for (int i = 0; i < int(s.controllers.size()); ++i) {
        const int e = entryOf[i];
        if (e < 0)
            continue;
        const WallEntry &entry = file.controllers[e];
        for (int n = 1; n <= 4; ++n) {
            if (!entry.hasLayout(n))
                continue;
            const std::size_t k = std::size_t(n - 1);
            const int c = *entry.number(kLayoutColumns[k]), r = *entry.number(kLayoutRows[k]);
            const int pos = *entry.number(kLayoutPositions[k]);
            if (c != s.wall.columns || r != s.wall.rows)
                skipped << Skipped { { i, n }, c, r, {} };
            else if (const OutputRef there = holder(pos); there.valid())
                skipped << Skipped { { i, n }, 0, 0, there };
            else
                s.controllers[i].position[k] = pos;
        }
    }
    commit(std::move(s));
    return skipped;
}

WallFile WallDesignModel::mergedInto(const WallFile &earlier) const
{
    const WallFile fresh = toFile();
    WallFile merged = mergeWallFiles(earlier, fresh);
    // A controller with nothing placed has no layout now, whatever the file
    // said before.
    for (const WallEntry &e : fresh.controllers)
        if (!e.hasSection(Section::Layout))
            if (const int k = merged.indexOfMac(e.mac); k >= 0)
                merged.controllers[k].clearSection(Section::Layout);
    return merged;
}

QList<int> WallDesignModel::sendTargets() const
{
    QList<int> out;
    for (int i = 0; i < controllerCount(); ++i) {
        const auto &p = m_state.controllers[i].position;
        if (std::any_of(p.begin(), p.end(), [](int pos) { return pos > 0; }))
            out << i;
    }
    return out;
}

QList<int> WallDesignModel::unknownFigures(const QList<int> &targets) const
{
    QList<int> out;
    for (int i : targets) {
        const auto v = bezelValues(i);
        if (std::any_of(v.begin(), v.end(), [](int x) { return x < 0; }))
            out << i;
    }
    return out;
}

Plan WallDesignModel::sendPlan(int controller) const
{
    const bool listed = controller >= 0 && controller < controllerCount();
    const WallEntry e = listed ? layoutEntry(m_state.controllers[controller], columns(), rows()) : WallEntry {};
    // The same restore as the command line's, so both write the same bytes.
    Plan plan = restorePlan(e, { Section::Layout });
    if (m_state.bezelAsPixels)
        plan.then(seq::bezelSend(bezelValues(controller)));
    endConfirmed(plan);
    const int n = int(plan.sequences.size());
    for (int k = 0; k < n; ++k)
        plan.sequences[std::size_t(k)].progress = (k + 1) * 100 / n;
    plan.startProgress = 0;
    return plan;
}

} // namespace tv
