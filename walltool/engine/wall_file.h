// The wall file: a wall's controllers written out as JSON, one entry per
// controller keyed by its MAC, every value of the value table in its
// section, plus the wall as a designer sees it. Read with every fault named
// by its JSON path, written whole or not at all. The restore plan of an
// entry and the diff against a controller's model live here too, so that
// every program that reads the file sends and compares the same way.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

#include "controller_model.h"
#include "controller_values.h"
#include "sequences.h"

namespace tv {

inline constexpr const char *kWallFileFormat = "tessellan-wall";
inline constexpr int kWallFileVersion = 1;

// A set of sections, for what a restore sends and a diff compares.
class SectionSet {
public:
    SectionSet() = default;
    SectionSet(std::initializer_list<Section> sections)
    {
        for (Section s : sections)
            add(s);
    }
    void add(Section s) { m_bits |= 1u << unsigned(s); }
    void remove(Section s) { m_bits &= ~(1u << unsigned(s)); }
    bool has(Section s) const { return m_bits & (1u << unsigned(s)); }
    bool empty() const { return m_bits == 0; }
    bool operator==(const SectionSet &) const = default;

    // What a restore sends without --only: everything but the network.
    static SectionSet settings()
    {
        return { Section::Unit, Section::Layout, Section::Bypass, Section::Bezel, Section::Windows, Section::Io,
            Section::Image };
    }

private:
    quint32 m_bits = 0;
};

// The sections a file holds, in the order a restore sends them; the
// network goes last because it may move the controller away.
inline constexpr Section kRestoreOrder[] = { Section::Unit, Section::Layout, Section::Bypass, Section::Bezel,
    Section::Windows, Section::Io, Section::Image, Section::Network };

// A section by its name in the file ("image"), or none.
std::optional<Section> sectionByName(QStringView name);

// One screen of the wall, in millimetres.
struct ScreenSize {
    double activeWidth = 0, activeHeight = 0;
    double frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
    bool portrait = false;
    bool operator==(const ScreenSize &) const = default;
};

// The longest display model name the file holds.
inline constexpr int kMaxScreenModelName = 64;

// The wall as a designer sees it.
struct WallDesign {
    WallDesign() = default;
    WallDesign(int c, int r, const ScreenSize &s, const QString &model = {})
        : columns(c)
        , rows(r)
        , screen(s)
        , screenModel(model)
    {
    }
    int columns = 1, rows = 1; // 1..15 each
    ScreenSize screen;
    QString screenModel; // the display model the sizes came from; empty: typed
    bool operator==(const WallDesign &) const = default;
};

// One controller's entry. A section is held whole or not at all (the
// layout: per output).
struct WallEntry {
    QString mac; // "00:1C:5A:00:00:01"; empty: not known
    QString address; // where it was last seen, plain dotted
    std::array<std::optional<int>, kValueCount> numbers {};
    // The network addresses (plain dotted) and the firmware ("1.10"): only a
    // handful of values, so no slot for every value (a large file's entries
    // would be heavy).
    QMap<Value, QString> texts;

    bool has(Value v) const { return numbers[std::size_t(v)].has_value() || texts.contains(v); }
    std::optional<int> number(Value v) const { return numbers[std::size_t(v)]; }
    QString text(Value v) const { return texts.value(v); }
    void set(Value v, int n) { numbers[std::size_t(v)] = n; }
    void setText(Value v, const QString &t)
    {
        if (t.isEmpty())
            texts.remove(v);
        else
            texts.insert(v, t);
    }
    void clear(Value v)
    {
        numbers[std::size_t(v)].reset();
        texts.remove(v);
    }
    bool hasSection(Section s) const;
    void clearSection(Section s);
    // Output n (1..4) of the layout, when the entry holds it.
    bool hasLayout(int output) const;
    bool operator==(const WallEntry &) const = default;
};

struct WallFile {
    std::optional<WallDesign> wall;
    QList<WallEntry> controllers;

    int indexOfMac(const QString &mac) const;
    bool operator==(const WallFile &) const = default;
};

// Reads and checks a wall file. On a fault: false, and `error` names the
// file as given and the JSON path of the fault with the file's own keys,
// e.g. "wall.json: controllers[2].image.brightness_a: 140 is outside 0..100".
bool readWallFile(const QString &fileName, WallFile *file, QString *error);
// The same from bytes; `name` stands for the file in messages.
bool parseWallFile(const QByteArray &json, const QString &name, WallFile *file, QString *error);

QByteArray wallFileJson(const WallFile &file);
QJsonObject entryJson(const WallEntry &entry);
// Whole or not at all: a failed write leaves the file as it was.
bool writeWallFile(const QString &fileName, const WallFile &file, QString *error);

// What the model holds as read from the controller (never what was only
// sent), in the file's shape. A section with a value the controller
// reported outside its range is left out; `problems` names the value.
WallEntry entryFromModel(const ControllerModel &model, QStringList *problems = nullptr);

// `fresh` with every section it does not hold taken from `earlier`: a backup
// keeps the layout, a designer keeps the values read.
WallEntry keepSections(WallEntry fresh, const WallEntry &earlier);
// `earlier` with `fresh` written over it: fresh's wall when it has one,
// entries matched by MAC (keepSections), new entries at the end.
WallFile mergeWallFiles(WallFile earlier, const WallFile &fresh);
// `file` with the entry of `fromMac` moved to `toMac` (a replacement
// controller): any entry `toMac` had is dropped, the moved one stays in
// its place. Unchanged when the file holds no entry of `fromMac`.
WallFile moveEntry(WallFile file, const QString &fromMac, const QString &toMac);

// The sequences that restore section `s` of `entry` (none when the entry
// does not hold it). Each value of the table that the entry holds and that
// is set by its own command goes as the pages' set line, in the order the
// controller reads them back; only where the device fixes the order: the
// layout as SMNC and SCO per output (all three values held), the bezel as
// the eight acknowledged values (all eight held) then SBEZ, the network as
// the static (all three addresses held) or DHCP write.
std::vector<Sequence> restoreSequences(const WallEntry &entry, Section s);
// The whole restore: the sections in kRestoreOrder, and "RVER" before them
// where the first setting awaits no answer, so that a controller that does
// not answer is sent no setting. (The layout and the bezel values start
// with an acknowledged line: the designer's Send and `restore --only
// layout` are exactly the manual row's commands.) A plan that ends in
// lines awaiting no answer ends with "RVER" too, whose answer confirms
// them (see restore_outcome.h).
Plan restorePlan(const WallEntry &entry, SectionSet sections);
// How many lines of a restore plan are the probe before the settings (0 or 1).
int restoreProbeLines(const Plan &plan);

// A value the file holds that the controller reports otherwise.
struct Difference {
    Value value;
    QString inFile;
    QString reported; // as the controller sent it; "(not read)" when it was not
};
// Every value of `sections` that `entry` holds and `model` reports
// otherwise. The layout (never read) and the firmware (never restored) are
// not compared.
QList<Difference> differences(const WallEntry &entry, const ControllerModel &model, SectionSet sections);

// The file's text of a value: "50", "-12", "10.77.0.10", "1.10".
QString valueText(const WallEntry &entry, Value v);
// "image.brightness_a" as the file spells it.
QString keyText(Value v);
// "192.168.1.10" for "192.168.001.010" (as a controller and the discovery
// reply write it) or "192.168.1.10"; empty when the text is no IPv4 address.
QString plainAddress(const QString &text);

} // namespace tv
