// The wall file without sockets: the schema against the value table, a
// model written out and read back, what a writer keeps, the lines of a
// restore and the diff.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "wall_file.h"
#include "write_faults.h"

using namespace tv;

Q_DECLARE_METATYPE(tessellan::WriteFault)

namespace {

QString str(std::string_view s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Every value read, as a controller would report it: distinct per value.
void fillAsRead(ControllerModel &m)
{
    for (const ValueRow &r : kValues) {
        if (!r.readable())
            continue;
        if (r.kind == Kind::Address) {
            m.setReadText(r.id, "010.077.000." + QByteArray::number(10 + int(r.id)).rightJustified(3, '0'), true);
            continue;
        }
        const int n = r.kind == Kind::Firmware ? 110 : r.min + (int(r.id) * 7) % (r.max - r.min + 1);
        m.setRead(r.id, QByteArray::number(n).rightJustified(3, '0'), n);
    }
}

QByteArray joined(const std::vector<Sequence> &seqs)
{
    Plan p;
    for (const Sequence &s : seqs)
        p.then(s);
    QByteArray out;
    for (const QByteArray &l : p.lines())
        out += l;
    return out;
}

// A whole, valid file of one controller: every section, a static network,
// all four outputs laid out at the first place of a wall of 4 x 2.
QJsonObject fullFile()
{
    ControllerModel m;
    m.setMac(QStringLiteral("00:1C:5A:00:00:01"));
    m.setAddress(QStringLiteral("10.77.0.10"));
    fillAsRead(m);
    WallEntry e = entryFromModel(m);
    e.set(Value::NetMode, 1);
    e.setText(Value::NetAddress, QStringLiteral("10.77.0.10"));
    e.setText(Value::NetMask, QStringLiteral("255.255.255.0"));
    e.setText(Value::NetGateway, QStringLiteral("10.77.0.1"));
    for (std::size_t i = 0; i < 4; ++i) {
        e.set(kLayoutColumns[i], 4);
        e.set(kLayoutRows[i], 2);
        e.set(kLayoutPositions[i], 1);
    }
    const WallFile file { WallDesign { 4, 2, { 1209.6, 680.4, 1.8, 1.8, 1.8, 2.2, false } }, { e } };
    return QJsonDocument::fromJson(wallFileJson(file)).object();
}

// `top` with the value at "controllers.0.image.hue_c" replaced.
QJsonValue with(const QJsonValue &at, QStringList path, const QJsonValue &v)
{
    if (path.isEmpty())
        return v;
    const QString head = path.takeFirst();
    if (at.isArray()) {
        QJsonArray a = at.toArray();
        a[head.toInt()] = with(a.at(head.toInt()), path, v);
        return a;
    }
    QJsonObject o = at.toObject();
    o[head] = with(o.value(head), path, v);
    return o;
}

QByteArray withValue(const QString &path, const QJsonValue &v)
{
    return QJsonDocument(with(fullFile(), path.split('.'), v).toObject()).toJson();
}

// The JSON path the reader names, from "f.json: PATH: what".
QString faultPath(const QString &error)
{
    return error.section(QStringLiteral(": "), 1, 1);
}

// The line that sets row `r` to `n`, spelt out from the row: "SBRI 2 60",
// "SMDN 4", window edges as their step command by sign ("SMCHS  1 12").
QByteArray wireLine(const ValueRow &r, int n)
{
    const QByteArray mnemonic(r.setMnemonic.data(), qsizetype(r.setMnemonic.size()));
    switch (r.setShape) {
    case SetShape::Value: return mnemonic + ' ' + QByteArray::number(n) + "\r\n";
    case SetShape::OutputValue:
        return mnemonic + ' ' + QByteArray::number(r.output) + ' ' + QByteArray::number(n) + "\r\n";
    case SetShape::EdgeStep: {
        const EdgeCommands &e = kEdgeCommands[(int(r.id) - int(windowValue(0))) / 4];
        const std::string_view m = n < 0 ? e.minus : e.plus;
        return QByteArray(m.data(), qsizetype(m.size())) + "  " + QByteArray::number(r.output) + ' '
            + QByteArray::number(std::abs(n)) + "\r\n";
    }
    case SetShape::Text:
    case SetShape::None: break;
    }
    return {};
}

} // namespace

class TestWallFile : public QObject {
    Q_OBJECT
private slots:
    void schemaHoldsTheTable();
    void modelWrittenAndReadBack();
    void failedWriteLeavesTheOldFile_data();
    void failedWriteLeavesTheOldFile();
    void writersKeepWhatTheyDoNotProduce();
    void reportedOutOfRangeLeavesItsSectionOut();
    void restoreLines();
    void eachRowRestoresItsLine_data();
    void eachRowRestoresItsLine();
    void wholeEntryRestoresInTheDeviceOrder();
    void differencesAreWhatARestoreWouldChange();
    void everyRangeOnePastEachEnd_data();
    void everyRangeOnePastEachEnd();
    void screenModelName_data();
    void screenModelName();
    void duplicateKeysAreRefused_data();
    void duplicateKeysAreRefused();
    void networkMustMakeSense_data();
    void networkMustMakeSense();
    void aControllerOnLoopbackKeepsItsAddress();
    void readsOnlyRegularFilesWithinTheCap();
};

void TestWallFile::schemaHoldsTheTable()
{
    // A new row of the table needs its place in the schema, with its range.
    QFile f(QStringLiteral(WALL_FILE_SCHEMA));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject defs = QJsonDocument::fromJson(f.readAll()).object().value("$defs").toObject();
    const QJsonObject sections = defs.value("controller").toObject().value("properties").toObject();
    for (const ValueRow &r : kValues) {
        if (r.section == Section::Power) {
            QVERIFY(!sections.contains("power"));
            continue;
        }
        const QString key = str(r.key);
        const QStringList parts = key.split('.');
        QJsonObject property
            = sections.value(parts[0]).toObject().value("properties").toObject().value(parts[1]).toObject();
        if (r.section == Section::Layout)
            property = defs.value("output_layout").toObject().value("properties").toObject().value(parts[2]).toObject();
        QVERIFY2(!property.isEmpty(), qPrintable(key));
        if (r.kind == Kind::Address || r.kind == Kind::Firmware) {
            QVERIFY2(property.contains("$ref") || property.value("type") == "string", qPrintable(key));
            continue;
        }
        QCOMPARE(property.value("minimum").toInt(), r.min);
        QCOMPARE(property.value("maximum").toInt(), r.max);
    }
}

void TestWallFile::modelWrittenAndReadBack()
{
    ControllerModel m;
    m.setMac(QStringLiteral("00:1c:5a:00:00:07"));
    m.setAddress(QStringLiteral("10.77.0.16"));
    fillAsRead(m);
    QStringList problems;
    WallFile file;
    file.wall = WallDesign { 3, 2, { 1209.6, 680.4, 1.8, 1.8, 1.8, 2.2, true } };
    file.controllers << entryFromModel(m, &problems);
    QCOMPARE(problems, QStringList());
    const WallEntry &e = file.controllers[0];
    QCOMPARE(e.mac, QStringLiteral("00:1C:5A:00:00:07"));
    QCOMPARE(e.text(Value::NetMask), QStringLiteral("10.77.0.%1").arg(10 + int(Value::NetMask)));
    QCOMPARE(e.text(Value::Firmware), QStringLiteral("1.10"));
    QVERIFY(!e.has(Value::Power)); // not a setting
    QVERIFY(!e.hasSection(Section::Layout)); // never read

    QTemporaryDir dir;
    const QString name = dir.filePath("wall.json");
    QString why;
    QVERIFY2(writeWallFile(name, file, &why), qPrintable(why));
    WallFile back;
    QVERIFY2(readWallFile(name, &back, &why), qPrintable(why));
    QCOMPARE(back, file);
    const QJsonObject top = QJsonDocument::fromJson(wallFileJson(file)).object();
    QCOMPARE(top.value("wall").toObject().value("screen").toObject().value("orientation").toString(),
        QStringLiteral("portrait"));
    QCOMPARE(top.value("controllers")[0].toObject().value("windows").toObject().value("v_end_d").toInt(),
        *e.number(Value::VEndD));

    // A write that cannot happen leaves nothing half written.
    QVERIFY(!writeWallFile(dir.filePath("missing/wall.json"), file, &why));
    QVERIFY2(why.startsWith(dir.filePath("missing/wall.json") + ": cannot write"), qPrintable(why));
}

namespace {

// A wall of `count` controllers, every value read.
WallFile wallOf(int count)
{
    WallFile file;
    for (int i = 0; i < count; ++i) {
        ControllerModel m;
        m.setMac(QStringLiteral("00:1C:5A:00:01:%1").arg(i, 2, 16, QLatin1Char('0')).toUpper());
        m.setAddress(QStringLiteral("10.77.0.%1").arg(10 + i));
        fillAsRead(m);
        file.controllers << entryFromModel(m);
    }
    return file;
}

} // namespace

void TestWallFile::failedWriteLeavesTheOldFile_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<tessellan::WriteFault>("fault");
    for (const int count : { 1, 40 }) {
        const qsizetype size = wallFileJson(wallOf(count)).size();
        for (const auto &p : tessellan::testing::faultPoints({ size }))
            QTest::addRow("%d controllers, %s", count, qPrintable(p.name)) << count << p.fault;
    }
}

void TestWallFile::failedWriteLeavesTheOldFile()
{
    QFETCH(int, count);
    QFETCH(tessellan::WriteFault, fault);
    QTemporaryDir dir;
    const QString name = dir.filePath("wall.json");
    QString why;
    QVERIFY2(writeWallFile(name, wallOf(2), &why), qPrintable(why));
    const auto before = tessellan::testing::folderBytes(dir.path());
    {
        const tessellan::ScopedWriteFault seam(fault);
        QVERIFY(!writeWallFile(name, wallOf(count), &why));
    }
    QCOMPARE(why, name + ": cannot write: No space left on device; " + name + " is left as it was");
    QCOMPARE(tessellan::testing::folderBytes(dir.path()), before);
}

void TestWallFile::writersKeepWhatTheyDoNotProduce()
{
    ControllerModel m;
    m.setMac(QStringLiteral("00:1C:5A:00:00:01"));
    m.setAddress(QStringLiteral("10.77.0.10"));
    fillAsRead(m);
    WallEntry read = entryFromModel(m);

    WallEntry designed;
    designed.mac = read.mac;
    designed.address = QStringLiteral("10.77.0.99");
    designed.set(kLayoutColumns[1], 3);
    designed.set(kLayoutRows[1], 2);
    designed.set(kLayoutPositions[1], 6);
    WallEntry other;
    other.mac = QStringLiteral("00:1C:5A:00:00:09");
    other.address = QStringLiteral("10.77.0.18");
    WallFile earlier { WallDesign {}, { designed, other } };

    // A backup keeps the wall, the layout and the entries it did not read.
    const WallFile backup = mergeWallFiles(earlier, WallFile { std::nullopt, { read } });
    QCOMPARE(backup.wall, earlier.wall);
    QCOMPARE(backup.controllers.size(), 2);
    QCOMPARE(backup.controllers[0].address, QStringLiteral("10.77.0.10"));
    QCOMPARE(backup.controllers[0].number(kLayoutPositions[1]), std::optional<int>(6));
    QCOMPARE(backup.controllers[0].number(Value::HueC), read.number(Value::HueC));
    QCOMPARE(backup.controllers[1], other);

    // A designer keeps the values read.
    WallEntry relaid = designed;
    relaid.set(kLayoutPositions[1], 5);
    const WallFile design = mergeWallFiles(backup, WallFile { WallDesign { 3, 2, {} }, { relaid } });
    QCOMPARE(design.wall->columns, 3);
    QCOMPARE(design.controllers[0].number(kLayoutPositions[1]), std::optional<int>(5));
    QCOMPARE(design.controllers[0].number(Value::HueC), read.number(Value::HueC));
}

void TestWallFile::reportedOutOfRangeLeavesItsSectionOut()
{
    ControllerModel m;
    m.setMac(QStringLiteral("00:1C:5A:00:00:01"));
    fillAsRead(m);
    m.setRead(Value::BezelHD, "300", 300);
    m.setRead(Value::OsdTimeout, "001", 1);
    QStringList problems;
    const WallEntry e = entryFromModel(m, &problems);
    QCOMPARE(problems,
        QStringList(
            { "bezel.h_d reported \"300\", outside 0..255", "io.osd_timeout reported \"001\", outside 2..50" }));
    QVERIFY(!e.hasSection(Section::Bezel));
    QVERIFY(!e.hasSection(Section::Io));
    QVERIFY(e.hasSection(Section::Image));
    // A section the read did not reach is no problem, just absent.
    ControllerModel partial;
    partial.setRead(Value::Power, "001", 1);
    partial.setRead(Value::UnitNumber, "004", 4);
    problems.clear();
    const WallEntry p = entryFromModel(partial, &problems);
    QCOMPARE(problems, QStringList());
    QCOMPARE(p.number(Value::UnitNumber), std::optional<int>(4));
    QVERIFY(!p.hasSection(Section::Bypass));
}

void TestWallFile::restoreLines()
{
    WallEntry e;
    e.set(Value::BezelSwitch, 1);
    for (int i = 0; i < 4; ++i) {
        e.set(kBezelH[std::size_t(i)], i);
        e.set(kBezelV[std::size_t(i)], 10 * i);
    }
    QCOMPARE(joined(restoreSequences(e, Section::Bezel)),
        QByteArray("SCBH 1 0\r\nSCBH 2 1\r\nSCBH 3 2\r\nSCBH 4 3\r\nSCBV 1 0\r\nSCBV 2 10\r\nSCBV 3 20\r\nSCBV 4 30\r\n"
                   "SBEZ 1\r\n"));
    e.set(kLayoutColumns[2], 5);
    e.set(kLayoutRows[2], 3);
    e.set(kLayoutPositions[2], 15);
    QCOMPARE(joined(restoreSequences(e, Section::Layout)), QByteArray("SMNC 5 3 3\r\nSCO 3 15\r\n"));
    e.set(Value::NetMode, 0);
    e.setText(Value::NetAddress, QStringLiteral("10.77.0.10"));
    QCOMPARE(joined(restoreSequences(e, Section::Network)), QByteArray("SIPM 0\r\nSREL\r\n"));
    // Only the sections asked for, in their order; the layout's first line
    // awaits its answer, so no probe goes before it.
    const Plan p = restorePlan(e, { Section::Layout, Section::Image });
    QCOMPARE(p.lines(), (std::vector<QByteArray> { "SMNC 5 3 3\r\n", "SCO 3 15\r\n" }));
    QCOMPARE(restoreProbeLines(p), 0);
    // A first line that awaits nothing gets the probe before it.
    e.set(Value::UnitNumber, 4);
    const Plan q = restorePlan(e, { Section::Unit, Section::Layout });
    QCOMPARE(q.lines(), (std::vector<QByteArray> { "RVER\r\n", "SMDN 4\r\n", "SMNC 5 3 3\r\n", "SCO 3 15\r\n" }));
    QCOMPARE(restoreProbeLines(q), 1);
}

void TestWallFile::eachRowRestoresItsLine_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("number");
    // Every row a restore can carry, at both ends of its range: a row added
    // to the table without its place in restore fails here by name.
    for (const ValueRow &r : kValues) {
        if (r.section == Section::Power || r.kind == Kind::Firmware)
            continue; // not in the file / never set
        QTest::addRow("%s = %d", r.key.data(), r.min) << int(r.id) << r.min;
        if (r.max != r.min)
            QTest::addRow("%s = %d", r.key.data(), r.max) << int(r.id) << r.max;
    }
}

void TestWallFile::eachRowRestoresItsLine()
{
    QFETCH(int, value);
    QFETCH(int, number);
    const Value v = Value(value);
    const ValueRow &r = row(v);
    // What `restore` sends for the whole file, without the version probe.
    auto sent = [](const WallEntry &e) {
        SectionSet all = SectionSet::settings();
        all.add(Section::Network);
        std::vector<QByteArray> lines = restorePlan(e, all).lines();
        std::erase(lines, QByteArray("RVER\r\n"));
        return lines;
    };
    auto only = [&](Section s, const WallEntry &e) {
        std::vector<QByteArray> lines = restorePlan(e, { s }).lines();
        std::erase(lines, QByteArray("RVER\r\n"));
        return lines;
    };
    const QString address = QStringLiteral("10.77.0.%1").arg(number + 2);
    WallEntry e;
    if (r.kind == Kind::Address)
        e.setText(v, address);
    else
        e.set(v, number);

    if (r.section == Section::Bezel && v != Value::BezelSwitch) {
        // One of the eight alone is nothing: they go out together.
        QCOMPARE(sent(e), std::vector<QByteArray>());
        WallEntry whole;
        for (std::size_t i = 0; i < 4; ++i) {
            whole.set(kBezelH[i], row(kBezelH[i]).defaultValue);
            whole.set(kBezelV[i], row(kBezelV[i]).defaultValue);
        }
        whole.set(v, number);
        std::vector<QByteArray> want;
        for (const OutputValues *family : { &kBezelH, &kBezelV })
            for (Value b : *family)
                want.push_back(wireLine(row(b), b == v ? number : row(b).defaultValue));
        QCOMPARE(sent(whole), want);
        QCOMPARE(only(Section::Bezel, whole), want);
        return;
    }
    if (r.section == Section::Layout) {
        // An output's layout goes as its three values or not at all.
        QCOMPARE(sent(e), std::vector<QByteArray>());
        const std::size_t o = std::size_t(r.output - 1);
        WallEntry whole;
        for (const OutputValues *part : { &kLayoutColumns, &kLayoutRows, &kLayoutPositions })
            whole.set((*part)[o], row((*part)[o]).defaultValue);
        whole.set(v, number);
        const QByteArray n = QByteArray::number(r.output);
        const std::vector<QByteArray> want { "SMNC " + QByteArray::number(*whole.number(kLayoutColumns[o])) + ' '
                + QByteArray::number(*whole.number(kLayoutRows[o])) + ' ' + n + "\r\n",
            "SCO " + n + ' ' + QByteArray::number(*whole.number(kLayoutPositions[o])) + "\r\n" };
        QCOMPARE(sent(whole), want);
        QCOMPARE(only(Section::Layout, whole), want);
        return;
    }
    if (r.section == Section::Network) {
        if (v == Value::NetMode && number == 0) {
            QCOMPARE(sent(e), (std::vector<QByteArray> { "SIPM 0\r\n", "SREL\r\n" }));
            return;
        }
        // A static address only with all three parts; a part alone is nothing.
        QCOMPARE(sent(e), std::vector<QByteArray>());
        WallEntry whole;
        whole.set(Value::NetMode, 1);
        for (Value a : { Value::NetAddress, Value::NetMask, Value::NetGateway })
            whole.setText(a, a == v ? address : QStringLiteral("10.77.0.1"));
        const QByteArray mine = r.kind == Kind::Address ? address.toLatin1() : QByteArray("10.77.0.1");
        const std::vector<QByteArray> lines = only(Section::Network, whole);
        QCOMPARE(lines.front(), QByteArray("SIPM 1\r\n"));
        QCOMPARE(lines.back(), QByteArray("SREL\r\n"));
        if (r.kind == Kind::Address)
            QVERIFY(std::find(lines.begin(), lines.end(), QByteArray(r.setMnemonic.data()) + ' ' + mine + "\r\n")
                != lines.end());
        return;
    }
    // Every other row: exactly its own set line, in the whole restore and
    // in its section's alone.
    QVERIFY2(r.settable(), r.key.data());
    const std::vector<QByteArray> want { wireLine(r, number) };
    QCOMPARE(toBytes(setLine(v, number)), want.front());
    QCOMPARE(sent(e), want);
    QCOMPARE(only(r.section, e), want);
}

void TestWallFile::wholeEntryRestoresInTheDeviceOrder()
{
    ControllerModel m;
    fillAsRead(m);
    WallEntry e = entryFromModel(m);
    for (std::size_t i = 0; i < 4; ++i) {
        e.set(kLayoutColumns[i], int(i) + 1);
        e.set(kLayoutRows[i], 2);
        e.set(kLayoutPositions[i], int(i) + 3);
    }
    // As the pages send them: each section in its order, the image values a
    // family at a time, the window edges an edge at a time.
    std::vector<QByteArray> want { wireLine(row(Value::UnitNumber), *e.number(Value::UnitNumber)) };
    for (int n = 1; n <= 4; ++n)
        want.insert(want.end(),
            { "SMNC " + QByteArray::number(n) + " 2 " + QByteArray::number(n) + "\r\n",
                "SCO " + QByteArray::number(n) + ' ' + QByteArray::number(n + 2) + "\r\n" });
    want.push_back(wireLine(row(Value::Bypass), *e.number(Value::Bypass)));
    std::vector<Value> order;
    for (const OutputValues *family : { &kBezelH, &kBezelV })
        order.insert(order.end(), family->begin(), family->end());
    order.push_back(Value::BezelSwitch);
    for (int i = 0; i < 16; ++i)
        order.push_back(windowValue(i));
    for (Value v :
        { Value::Resolution, Value::OsdAuto, Value::OsdTimeout, Value::OsdH, Value::OsdV, Value::OsdGain, Value::Mute })
        order.push_back(v);
    for (const OutputValues *family : { &kBrightness, &kContrast, &kSaturation, &kHue })
        order.insert(order.end(), family->begin(), family->end());
    for (Value v : order)
        want.push_back(wireLine(row(v), *e.number(v)));
    std::vector<QByteArray> lines = restorePlan(e, SectionSet::settings()).lines();
    std::erase(lines, QByteArray("RVER\r\n")); // the probe: restoreLines pins it
    QCOMPARE(lines, want);
}

void TestWallFile::differencesAreWhatARestoreWouldChange()
{
    ControllerModel m;
    fillAsRead(m);
    WallEntry e = entryFromModel(m);
    e.set(kLayoutColumns[0], 2);
    e.set(kLayoutRows[0], 2);
    e.set(kLayoutPositions[0], 4);
    QCOMPARE(differences(e, m, SectionSet::settings()).size(), 0); // the layout is not compared
    e.set(Value::ContrastC, (*e.number(Value::ContrastC) + 1) % 101);
    e.setText(Value::NetGateway, QStringLiteral("10.77.0.1"));
    m.setRead(Value::Mute, "x", std::nullopt);
    QList<Difference> d = differences(e, m, SectionSet::settings());
    QCOMPARE(d.size(), 2);
    QCOMPARE(d[0].value, Value::Mute);
    QCOMPARE(d[0].reported, QStringLiteral("\"x\""));
    QCOMPARE(d[1].value, Value::ContrastC);
    SectionSet withNetwork = SectionSet::settings();
    withNetwork.add(Section::Network);
    d = differences(e, m, withNetwork);
    QCOMPARE(d.size(), 3);
    QCOMPARE(d[1].value, Value::NetGateway); // in the table's order
    QCOMPARE(d[1].inFile, QStringLiteral("10.77.0.1"));
}

void TestWallFile::everyRangeOnePastEachEnd_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("taken");
    auto both = [](const QString &path, double lo, double hi, double past) {
        QTest::addRow("%s %g", qPrintable(path), lo - past) << path << lo - past << false;
        QTest::addRow("%s %g", qPrintable(path), lo) << path << lo << true;
        QTest::addRow("%s %g", qPrintable(path), hi) << path << hi << true;
        QTest::addRow("%s %g", qPrintable(path), hi + past) << path << hi + past << false;
    };
    const QString entry = QStringLiteral("controllers.0.");
    for (const ValueRow &r : kValues) {
        if (r.section == Section::Power || r.kind == Kind::Address || r.kind == Kind::Firmware)
            continue;
        QString key = str(r.key);
        // The wall of the base file is 4 x 2: a position beyond 8 is off it.
        const int hi = key.endsWith(QLatin1String(".position")) ? 8 : r.max;
        both(entry + key, r.min, hi, 1);
    }
    both("wall.columns", 1, 15, 1);
    both("wall.rows", 1, 15, 1);
    for (const char *side : { "active_width_mm", "active_height_mm" }) {
        const QString path = QStringLiteral("wall.screen.") + side;
        QTest::addRow("%s 0", qPrintable(path)) << path << 0.0 << false; // a screen of nothing
        QTest::addRow("%s 0.1", qPrintable(path)) << path << 0.1 << true;
        QTest::addRow("%s 10000", qPrintable(path)) << path << 10000.0 << true;
        QTest::addRow("%s 10000.1", qPrintable(path)) << path << 10000.1 << false;
    }
    for (const char *side : { "frame_left_mm", "frame_right_mm", "frame_top_mm", "frame_bottom_mm" })
        both(QStringLiteral("wall.screen.") + side, 0, 1000, 0.1);
}

void TestWallFile::everyRangeOnePastEachEnd()
{
    QFETCH(QString, path);
    QFETCH(double, value);
    QFETCH(bool, taken);
    WallFile file;
    QString why;
    const bool read = parseWallFile(withValue(path, value), QStringLiteral("f.json"), &file, &why);
    QCOMPARE(read, taken);
    if (!taken) {
        QCOMPARE(
            faultPath(why), QString(path).replace(QLatin1String("controllers.0"), QLatin1String("controllers[0]")));
        return;
    }
    QVERIFY(why.isEmpty());
    // Taken as given, into its own place.
    const QJsonObject back = QJsonDocument::fromJson(wallFileJson(file)).object();
    QJsonValue v = back;
    for (const QString &k : path.split('.'))
        v = v.isArray() ? v.toArray().at(k.toInt()) : v.toObject().value(k);
    QCOMPARE(v.toDouble(), value);
}

void TestWallFile::screenModelName_data()
{
    QTest::addColumn<QJsonValue>("model"); // undefined: no key
    QTest::addColumn<QString>("fault"); // empty: read
    QTest::newRow("none") << QJsonValue(QJsonValue::Undefined) << QString();
    QTest::newRow("a name") << QJsonValue(QStringLiteral("Lobby 55in \u00e9")) << QString();
    QTest::newRow("64 characters") << QJsonValue(QString(64, QLatin1Char('m'))) << QString();
    QTest::newRow("65 characters") << QJsonValue(QString(65, QLatin1Char('m')))
                                   << "a name of 65 characters is longer than 64";
    QTest::newRow("a number") << QJsonValue(55) << "55 is not a text";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "null is not a text";
}

void TestWallFile::screenModelName()
{
    QFETCH(QJsonValue, model);
    QFETCH(QString, fault);
    const QByteArray json = model.isUndefined() ? QJsonDocument(fullFile()).toJson()
                                                : withValue(QStringLiteral("wall.screen.model"), model);
    WallFile file;
    QString why;
    const bool read = parseWallFile(json, QStringLiteral("f.json"), &file, &why);
    if (!fault.isEmpty()) {
        QVERIFY(!read);
        QCOMPARE(why, QStringLiteral("f.json: wall.screen.model: ") + fault);
        return;
    }
    QVERIFY2(read, qPrintable(why));
    QVERIFY(file.wall);
    QCOMPARE(file.wall->screenModel, model.toString());
    // Written back beside the sizes, only when there is one.
    const QJsonObject screen
        = QJsonDocument::fromJson(wallFileJson(file)).object().value("wall").toObject().value("screen").toObject();
    QCOMPARE(screen.contains("model"), !model.isUndefined());
    QCOMPARE(screen.value("model"), model.isUndefined() ? QJsonValue(QJsonValue::Undefined) : model);
    WallFile again;
    QVERIFY2(parseWallFile(wallFileJson(file), QStringLiteral("f.json"), &again, &why), qPrintable(why));
    QCOMPARE(again, file);
}

void TestWallFile::duplicateKeysAreRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // empty: read
    const QByteArray head = R"({"format": "tessellan-wall", "version": 1, "controllers": [)";
    const QByteArray mac = R"("mac": "00:1C:5A:00:00:01", "address": "10.77.0.10")";
    QTest::newRow("one key in two objects")
        << head + "{" + mac + R"(}, {"mac": "00:1C:5A:00:00:02", "address": "10.77.0.11"}]})" << QString();
    QTest::newRow("format") << QByteArray(
        R"({"format": "tessellan-wall", "format": "tessellan-wall", "version": 1, "controllers": []})")
                            << "f.json: format: given twice";
    QTest::newRow("version after the list") << head + "], \"version\": 1}"
                                            << "f.json: version: given twice";
    QTest::newRow("mac") << head + "{" + mac + R"(, "mac": "00:1C:5A:00:00:03"}]})"
                         << "f.json: controllers[0].mac: given twice";
    QTest::newRow("mac, escaped") << head + "{" + mac + R"(, "m\u0061c": "00:1C:5A:00:00:03"}]})"
                                  << "f.json: controllers[0].mac: given twice";
    QTest::newRow("brightness_a") << head + "{" + mac
            + R"(}, {"mac": "00:1C:5A:00:00:02", "address": "10.77.0.11", "image": {"brightness_a": 5, "brightness_a": 6}}]})"
                                  << "f.json: controllers[1].image.brightness_a: given twice";
    QTest::newRow("a layout's rows") << head + "{" + mac
            + R"(, "layout": {"b": {"rows": 2, "columns": 2, "rows": 1}}}]})"
                                     << "f.json: controllers[0].layout.b.rows: given twice";
    QTest::newRow("a section") << head + "{" + mac + R"(, "bypass": {}, "bypass": {}}]})"
                               << "f.json: controllers[0].bypass: given twice";
    QTest::newRow("the screen's width") << QByteArray(
        R"({"wall": {"screen": {"active_width_mm": 1, "active_width_mm": 2}}})")
                                        << "f.json: wall.screen.active_width_mm: given twice";
    // Nesting no wall file has is refused before any reader recurses into it.
    QTest::newRow("deep arrays") << head + QByteArray(100000, '[') + QByteArray(100000, ']') + "]}"
                                 << "f.json: controllers[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nested deeper "
                                    "than 16 levels";
    QTest::newRow("broken JSON") << head + "{" + mac + ","
                                 << "f.json: not JSON: ";
    QTest::newRow("a number too large") << head + "{" + mac + R"(, "unit": {"number": 1e999}}]})"
                                        << "f.json: not JSON: ";
}

void TestWallFile::duplicateKeysAreRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    WallFile file;
    QString why;
    QCOMPARE(parseWallFile(json, QStringLiteral("f.json"), &file, &why), error.isEmpty());
    QVERIFY2(error.isEmpty() ? why.isEmpty() : why.startsWith(error), qPrintable(why));
}

void TestWallFile::networkMustMakeSense_data()
{
    QTest::addColumn<QString>("key"); // in network
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("fault"); // the key named; empty: read
    auto add = [](const char *key, const char *value, const char *fault) {
        QTest::addRow("%s %s", key, value) << key << value << fault;
    };
    add("address", "10.77.0.1", "");
    add("address", "0.0.0.0", "address");
    add("address", "255.255.255.255", "address");
    add("address", "127.0.0.5", "address");
    add("address", "224.0.0.1", "address");
    add("address", "239.255.255.255", "address");
    add("address", "10.77.0.0", "address"); // its network
    add("address", "10.77.0.255", "address"); // its broadcast
    add("address", "10.77.0.256", "address");
    add("address", "223.255.255.1", "gateway"); // itself fine, far from the gateway
    add("mask", "255.255.255.252", "gateway"); // 10.77.0.8/30 holds no 10.77.0.1
    add("mask", "255.255.0.0", "");
    add("mask", "0.0.0.0", "mask");
    add("mask", "255.0.255.0", "mask");
    add("mask", "255.255.255.1", "mask");
    add("mask", "0.255.255.255", "mask");
    add("mask", "255.255.255.255", "address"); // a network of one: its own network address
    add("gateway", "0.0.0.0", ""); // none
    add("gateway", "10.77.0.254", "");
    add("gateway", "10.78.0.1", "gateway");
    add("gateway", "224.0.0.1", "gateway");
    add("gateway", "255.255.255.255", "gateway");
    add("gateway", "10.77.0.255", "gateway");
    add("gateway", "10.77.0.0", "gateway");
    add("gateway", "127.0.0.1", "gateway");
    add("gateway", "10.77.0.256", "gateway");
}

void TestWallFile::networkMustMakeSense()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, fault);
    QJsonValue top = with(fullFile(), { "controllers", "0", "network", key }, value);
    if (key == QLatin1String("mask") && value == QLatin1String("255.255.255.252"))
        top = with(top, { "controllers", "0", "network", "address" }, QStringLiteral("10.77.0.9"));
    const QByteArray json = QJsonDocument(top.toObject()).toJson();
    WallFile file;
    QString why;
    QCOMPARE(parseWallFile(json, QStringLiteral("f.json"), &file, &why), fault.isEmpty());
    if (!fault.isEmpty())
        QCOMPARE(faultPath(why), "controllers[0].network." + fault);
    else
        QCOMPARE(file.controllers[0].text(key == "address" ? Value::NetAddress
                         : key == "mask"                   ? Value::NetMask
                                                           : Value::NetGateway),
            value);

    // A DHCP entry's addresses are what the controller reported, never sent.
    top = with(top, { "controllers", "0", "network", "mode" }, 0);
    const bool dotted = value != QLatin1String("10.77.0.256");
    QCOMPARE(parseWallFile(QJsonDocument(top.toObject()).toJson(), QStringLiteral("f.json"), &file, &why), dotted);
}

void TestWallFile::aControllerOnLoopbackKeepsItsAddress()
{
    // As one simulated on this machine reports itself; no other loopback address.
    QJsonValue top = with(fullFile(), { "controllers", "0", "address" }, QStringLiteral("127.0.0.3"));
    top = with(top, { "controllers", "0", "network", "gateway" }, QStringLiteral("127.0.0.1"));
    WallFile file;
    QString why;
    for (const char *address : { "127.0.0.3", "127.0.0.4" }) {
        top = with(top, { "controllers", "0", "network", "address" }, QString::fromLatin1(address));
        const bool own = QByteArray(address) == "127.0.0.3";
        QCOMPARE(parseWallFile(QJsonDocument(top.toObject()).toJson(), QStringLiteral("f.json"), &file, &why), own);
        if (!own)
            QCOMPARE(why,
                "f.json: controllers[0].network.address: \"127.0.0.4\" is a loopback address, no controller's address");
    }
}

void TestWallFile::readsOnlyRegularFilesWithinTheCap()
{
    QTemporaryDir dir;
    WallFile file;
    QString why;
    const QString fifo = dir.filePath("fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Neither blocks in open nor reads for ever.
    for (const QString &name : { fifo, dir.path(), QStringLiteral("/dev/zero"), QStringLiteral("/dev/null") }) {
        QVERIFY(!readWallFile(name, &file, &why));
        QCOMPARE(why, name + ": not a regular file");
    }
    QVERIFY(!readWallFile(dir.filePath("missing.json"), &file, &why));
    QCOMPARE(why, dir.filePath("missing.json") + ": cannot read: No such file or directory");

    // A file at the cap is read; one byte more is not, whatever it holds.
    const QByteArray json = QJsonDocument(fullFile()).toJson();
    const QString name = dir.filePath("wall.json");
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(json + QByteArray((16 << 20) - json.size(), ' ')), qint64(16 << 20));
    f.close();
    QVERIFY2(readWallFile(name, &file, &why), qPrintable(why));
    QCOMPARE(file.controllers.size(), 1);
    // Through a link too: the file it names is what counts.
    QVERIFY(QFile::link(name, dir.filePath("link.json")));
    QVERIFY2(readWallFile(dir.filePath("link.json"), &file, &why), qPrintable(why));
    QVERIFY(f.open(QIODevice::Append));
    QCOMPARE(f.write(" "), qint64(1));
    f.close();
    QVERIFY(!readWallFile(name, &file, &why));
    QCOMPARE(why, name + ": not a wall file: larger than 16 MiB");
}

QTEST_GUILESS_MAIN(TestWallFile)
#include "tst_wall_file.moc"
