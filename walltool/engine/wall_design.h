// The designer's wall, without its window: which output of which listed
// controller hangs on which screen, the screens' sizes in millimetres, each
// output's pixels and the bezel figures worked out from them, and what Send
// writes to each controller. Every edit is one method that emits one
// `changed`; the state is a plain value, so an undo step can hold it and
// put it back, and tests compare walls with ==. It reads and writes the
// wall file's "wall" object and layout section (wall_file.h).
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <array>
#include <optional>

#include "sequences.h"
#include "wall_file.h"

namespace tv {

// The range the layout commands take, for columns and rows alike.
inline constexpr int kMaxWallCount = 15;

// One output of a listed controller: what a chip stands for.
struct OutputRef {
    int controller = -1; // the link set's index
    int output = 0; // 1..4 = Out A..Out D
    bool valid() const { return controller >= 0 && output >= 1 && output <= 4; }
    bool operator==(const OutputRef &) const = default;
};

// The bezel correction of one screen as the designer works it out: pixels
// across a seam = the output's pixels across the active area x the two
// frames meeting there / the active size, rounded and held to 0..255.
struct BezelFigures {
    double hExact = 0, vExact = 0; // before rounding
    int h = 0, v = 0; // rounded, 0..255
    int pixelsAcross = 0, pixelsUp = 0; // the output's pixels along the wall's width and height
    double widthMm = 0, heightMm = 0; // the active area as mounted
    double seamHMm = 0, seamVMm = 0; // left + right and top + bottom frames as mounted
};

// A screen as it hangs on the wall, in mm: portrait turns it a quarter
// clockwise, so its width and height swap and its left frame comes to the top.
struct MountedScreen {
    double width, height, left, top, right, bottom;
};
MountedScreen mounted(const ScreenSize &screen);

// `screen` gives the screen's own sizes, as it stands in landscape;
// portrait turns it a quarter, so its width and height (and frames) swap on
// the wall and the output's lines run across it. None without pixels or
// without an active area.
std::optional<BezelFigures> bezelFigures(const ScreenSize &screen, QSize outputPixels);

class WallDesignModel : public QObject {
    Q_OBJECT
public:
    // A listed controller as the link set gives it.
    struct Listed {
        QString name; // the MAC, or the address where no search named it
        QString mac; // as listed; empty: not known
        QString address; // as listed
        std::optional<int> resolution; // RESO, when the controller reported it
    };
    // A controller of the design.
    struct Controller {
        QString name, mac, address;
        std::array<int, 4> position {}; // Out A..D; 0: not placed
        QSize pixels { 0, 0 }; // the output's pixels; 0: not known
        std::array<int, 8> bezel { -1, -1, -1, -1, -1, -1, -1, -1 }; // H of Out A..D then V; -1: not known
        bool operator==(const Controller &) const = default;
    };
    struct State {
        WallDesign wall;
        QList<Controller> controllers;
        bool bezelAsPixels = false; // Send writes the bezel figures too
        bool operator==(const State &) const = default;
    };
    // An output of a file's layout that could not be placed: laid out on a
    // wall of another size (`columns` x `rows`), or on a screen `holder`
    // holds already.
    struct Skipped {
        OutputRef output;
        int columns = 0, rows = 0;
        OutputRef holder;
        bool operator==(const Skipped &) const = default;
    };

    // A 2 x 2 wall of 1100 x 620 mm screens with 8.5 mm frames, nothing listed.
    explicit WallDesignModel(QObject *parent = nullptr);
    // A copy of the state; the copy's own signals.
    WallDesignModel(const WallDesignModel &other);
    WallDesignModel &operator=(const WallDesignModel &other);
    bool operator==(const WallDesignModel &other) const { return m_state == other.m_state; }

    const State &state() const { return m_state; }
    // Puts back a state as a whole (an undo step).
    void restore(const State &state);

    // The wall. Screen p stands at cellOf(p, columns).
    const WallDesign &design() const { return m_state.wall; }
    int columns() const { return m_state.wall.columns; }
    int rows() const { return m_state.wall.rows; }
    int screenCount() const { return columns() * rows(); }
    int controllerCount() const { return int(m_state.controllers.size()); }
    const Controller &controller(int index) const { return m_state.controllers[index]; }
    // Column and row from 1 (null outside the wall), and back (0: outside).
    static QPoint cellOf(int position, int columns);
    static int positionAt(QPoint cell, int columns, int rows);

    // A new list of controllers: an output keeps its screen where its
    // controller (by name) is listed again; pixels from the resolutions.
    void setControllers(const QList<Listed> &list);
    // Held to 1..15. A smaller wall returns the outputs of the screens
    // beyond its new edges; the others keep the screen they hang on.
    void setWallSize(int columns, int rows);
    // Every controller's bezel figures worked out again. Sizes that differ
    // from the ones held are no display model's: the model's name goes.
    void setScreenSize(const ScreenSize &size);
    // A display model's sizes and its name, in one edit; the screens hang as
    // they did (a model is the screen as it stands in landscape).
    void setScreenModel(const QString &name, const ScreenSize &size);
    // Names the sizes held (a model made from them, or renamed); empty: none.
    void setScreenModelName(const QString &name);
    const QString &screenModel() const { return m_state.wall.screenModel; }

    // What screen `position` holds; not valid: empty.
    OutputRef at(int position) const;
    // Where `output` stands (0: not placed).
    int positionOf(OutputRef output) const;
    // `output` onto screen `position`; what stood there goes where `output`
    // came from (back to its controller when it was not placed).
    void place(OutputRef output, int position);
    // Two outputs change places (either may be unplaced).
    void swap(OutputRef a, OutputRef b);
    void unplace(OutputRef output);
    // Every output in list order along the rows, until the wall is full.
    void fillInOrder();
    QList<int> emptyScreens() const;
    QList<OutputRef> unplacedOutputs() const;

    // A reported resolution: its pixels, when they are known.
    void setResolution(int controller, int resolution);
    // Typed pixels (0: not known); the figures are worked out again.
    void setPixels(int controller, QSize pixels);
    // A figure edited by hand (-1..255): it goes as it stands.
    void setBezelValue(OutputRef output, bool vertical, int value);
    void setBezelAsPixels(bool on);
    // H of Out A..D then V (-1: not known), as Send writes them.
    std::array<int, 8> bezelValues(int controller) const;
    // The figures worked out from the screen and the pixels (none while the
    // pixels are not known).
    std::optional<BezelFigures> figures(int controller) const;

    // The wall file's wall and layout: every controller with a MAC and an
    // address, and the layout of its placed outputs.
    WallFile toFile() const;
    // Opens a file: its wall (or, in a file no designer wrote, the size of
    // its first layout of a listed controller) and its listed controllers'
    // layouts, matched by MAC; what cannot be placed is returned.
    QList<Skipped> fromFile(const WallFile &file);
    // `earlier` with the design written over it: its other values and
    // controllers stay; a controller with nothing placed has no layout.
    WallFile mergedInto(const WallFile &earlier) const;
    // The controllers toFile() leaves out (no MAC or no address).
    QList<int> notInFile() const;

    // The controllers with an output placed: who Send writes to.
    QList<int> sendTargets() const;
    // Of `targets`, those with a figure not known (matters with bezelAsPixels).
    QList<int> unknownFigures(const QList<int> &targets) const;
    // What Send writes to one controller: the restore of its layout section
    // (SMNC and SCO per placed output, Out A..Out D) and, with bezelAsPixels,
    // the eight bezel values; progress spread over its sequences.
    Plan sendPlan(int controller) const;

signals:
    // Once for every edit that changed the state.
    void changed();

private:
    bool has(OutputRef output) const;
    void commit(State state);
    static void refigure(Controller &c, const ScreenSize &screen);
    static WallEntry layoutEntry(const Controller &c, int columns, int rows);

    State m_state;
};

} // namespace tv
