// The designer's wall without sockets or widgets: placement, swap, fill and
// shrink as tables of edits, the bezel figures worked out from millimetres,
// the pixels of every resolution, the exact lines Send writes to each
// controller, and the wall file written out and read back.
#include <QSignalSpy>
#include <QTest>

#include "wall_design.h"

using namespace tv;

Q_DECLARE_METATYPE(tv::ScreenSize)

namespace {

QString macOf(int i)
{
    return QStringLiteral("02:5A:52:4E:00:%1").arg(i, 2, 10, QLatin1Char('0'));
}

// `n` controllers listed as a search names them, every one at 1080p60.
QList<WallDesignModel::Listed> listedOf(int n, std::optional<int> resolution = 6)
{
    QList<WallDesignModel::Listed> out;
    for (int i = 0; i < n; ++i)
        out << WallDesignModel::Listed { macOf(i), macOf(i), QStringLiteral("127.0.0.%1").arg(i + 2), resolution };
    return out;
}

// Where every output stands, controller by controller.
QList<int> placements(const WallDesignModel &m)
{
    QList<int> out;
    for (int i = 0; i < m.controllerCount(); ++i)
        for (int o = 1; o <= 4; ++o)
            out << m.positionOf({ i, o });
    return out;
}

// An edit in a table: what it does, written short.
struct Edit {
    enum Kind { Place, Swap, Unplace, Fill, Size } kind;
    OutputRef a {}, b {};
    int x = 0, y = 0; // Place: screen; Size: columns and rows
};
Edit placeAt(int c, int o, int position)
{
    return { Edit::Place, { c, o }, {}, position };
}
Edit swapOf(int c1, int o1, int c2, int o2)
{
    return { Edit::Swap, { c1, o1 }, { c2, o2 } };
}
Edit unplaceOf(int c, int o)
{
    return { Edit::Unplace, { c, o } };
}
Edit fill()
{
    return { Edit::Fill };
}
Edit sized(int columns, int rows)
{
    return { Edit::Size, {}, {}, columns, rows };
}

void apply(WallDesignModel &m, const Edit &e)
{
    switch (e.kind) {
    case Edit::Place: m.place(e.a, e.x); break;
    case Edit::Swap: m.swap(e.a, e.b); break;
    case Edit::Unplace: m.unplace(e.a); break;
    case Edit::Fill: m.fillInOrder(); break;
    case Edit::Size: m.setWallSize(e.x, e.y); break;
    }
}

QByteArray bytes(const Plan &p)
{
    QByteArray out;
    for (const QByteArray &l : p.lines())
        out += l;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(QList<Edit>)

class TestWallDesign : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void oneSignalPerEdit();
    void copiedComparedRestored();
    void undoStepsGiveTheSameWall_data();
    void undoStepsGiveTheSameWall();
    void screenModelName();
    void newListKeepsPlacesByName();
    void figuresFromMillimetres_data();
    void figuresFromMillimetres();
    void pixels();
    void sendPlanLines();
    void fileRoundTrip();
    void fileFromAnotherWall();
    void mergedKeepsWhatTheDesignDoesNotHold();
};

void TestWallDesign::placement_data()
{
    QTest::addColumn<int>("controllers");
    QTest::addColumn<QList<Edit>>("edits");
    QTest::addColumn<QList<int>>("want"); // placements()
    QTest::addColumn<QList<int>>("empty");

    // The default wall is 2 x 2.
    QTest::newRow("place") << 1 << QList<Edit> { placeAt(0, 1, 3) } << QList<int> { 3, 0, 0, 0 }
                           << QList<int> { 1, 2, 4 };
    QTest::newRow("placed moves on") << 1 << QList<Edit> { placeAt(0, 1, 3), placeAt(0, 1, 2) }
                                     << QList<int> { 2, 0, 0, 0 } << QList<int> { 1, 3, 4 };
    QTest::newRow("onto a taken screen: swap")
        << 1 << QList<Edit> { placeAt(0, 1, 1), placeAt(0, 2, 2), placeAt(0, 1, 2) } << QList<int> { 2, 1, 0, 0 }
        << QList<int> { 3, 4 };
    QTest::newRow("unplaced onto a taken screen: the other goes back")
        << 1 << QList<Edit> { placeAt(0, 1, 1), placeAt(0, 3, 1) } << QList<int> { 0, 0, 1, 0 }
        << QList<int> { 2, 3, 4 };
    QTest::newRow("swap two placed") << 2 << QList<Edit> { placeAt(0, 1, 1), placeAt(1, 4, 4), swapOf(0, 1, 1, 4) }
                                     << QList<int> { 4, 0, 0, 0, 0, 0, 0, 1 } << QList<int> { 2, 3 };
    QTest::newRow("swap with an unplaced one") << 2 << QList<Edit> { placeAt(0, 1, 1), swapOf(1, 2, 0, 1) }
                                               << QList<int> { 0, 0, 0, 0, 0, 1, 0, 0 } << QList<int> { 2, 3, 4 };
    QTest::newRow("unplace") << 1 << QList<Edit> { placeAt(0, 2, 4), unplaceOf(0, 2) } << QList<int> { 0, 0, 0, 0 }
                             << QList<int> { 1, 2, 3, 4 };
    QTest::newRow("outside the wall or no such output: nothing")
        << 1 << QList<Edit> { placeAt(0, 1, 5), placeAt(0, 1, 0), placeAt(1, 1, 1), placeAt(0, 5, 1) }
        << QList<int> { 0, 0, 0, 0 } << QList<int> { 1, 2, 3, 4 };
    // Along the rows until the wall is full.
    QTest::newRow("fill: fewer screens") << 3 << QList<Edit> { sized(5, 2), fill() }
                                         << QList<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0 } << QList<int> {};
    QTest::newRow("fill: more screens") << 1 << QList<Edit> { sized(3, 2), placeAt(0, 1, 6), fill() }
                                        << QList<int> { 1, 2, 3, 4 } << QList<int> { 5, 6 };
    // Screens stay where they hang; those beyond the new edges give their
    // outputs back, and growing again brings nothing back.
    QTest::newRow("shrink columns") << 2 << QList<Edit> { sized(4, 3), fill(), placeAt(0, 4, 12), sized(2, 3) }
                                    << QList<int> { 1, 2, 0, 0, 3, 4, 0, 0 } << QList<int> { 5, 6 };
    QTest::newRow("shrink rows then grow")
        << 2 << QList<Edit> { sized(4, 3), fill(), placeAt(0, 4, 12), sized(2, 3), sized(2, 1), sized(4, 3) }
        << QList<int> { 1, 2, 0, 0, 0, 0, 0, 0 } << QList<int> { 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    QTest::newRow("held to 1..15") << 1 << QList<Edit> { sized(40, 0), fill() } << QList<int> { 1, 2, 3, 4 }
                                   << QList<int> { 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
}

void TestWallDesign::placement()
{
    QFETCH(int, controllers);
    QFETCH(QList<Edit>, edits);
    QFETCH(QList<int>, want);
    QFETCH(QList<int>, empty);
    WallDesignModel m;
    m.setControllers(listedOf(controllers));
    for (const Edit &e : edits)
        apply(m, e);
    QCOMPARE(placements(m), want);
    QCOMPARE(m.emptyScreens(), empty);
    // No two outputs share a screen, and at() agrees with positionOf().
    for (int p = 1; p <= m.screenCount(); ++p)
        if (const OutputRef o = m.at(p); o.valid())
            QCOMPARE(m.positionOf(o), p);
    QList<OutputRef> unplaced;
    for (int i = 0; i < controllers; ++i)
        for (int o = 1; o <= 4; ++o)
            if (!want[i * 4 + o - 1])
                unplaced << OutputRef { i, o };
    QCOMPARE(m.unplacedOutputs(), unplaced);
}

void TestWallDesign::oneSignalPerEdit()
{
    WallDesignModel m;
    QSignalSpy changed(&m, &WallDesignModel::changed);
    m.setControllers(listedOf(2));
    QCOMPARE(changed.size(), 1);
    // Each edit; the swap alone, done twice, is undone.
    auto edit = [&m](int k) {
        switch (k) {
        case 0: m.setWallSize(4, 3); break;
        case 1: m.fillInOrder(); break;
        case 2: m.place({ 0, 1 }, 12); break;
        case 3: m.swap({ 0, 2 }, { 1, 1 }); break;
        case 4: m.unplace({ 1, 4 }); break;
        case 5: m.setWallSize(2, 2); break;
        case 6: m.setScreenSize({ 1000, 500, 5, 5, 5, 5, true }); break;
        case 7: m.setPixels(1, { 1280, 720 }); break;
        case 8: m.setResolution(1, 15); break;
        case 9: m.setBezelValue({ 0, 3 }, true, 40); break;
        case 10: m.setBezelAsPixels(true); break;
        }
    };
    for (int k = 0; k <= 10; ++k) {
        changed.clear();
        const WallDesignModel::State before = m.state();
        edit(k);
        QCOMPARE(changed.size(), 1);
        QVERIFY(m.state() != before);
        changed.clear();
        edit(k);
        // The same again changes nothing and says nothing, or says it once.
        QCOMPARE(changed.size(), k == 3 ? 1 : 0);
    }
    // Edits that change nothing.
    const WallDesignModel::State before = m.state();
    m.place({ 0, 1 }, 99);
    m.unplace({ 1, 4 });
    m.setResolution(0, 16); // "Native": the pixels stay
    m.setPixels(5, { 1, 1 });
    m.setBezelValue({ 4, 1 }, false, 3);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(m.state(), before);
}

void TestWallDesign::copiedComparedRestored()
{
    WallDesignModel m;
    m.setControllers(listedOf(2));
    m.setWallSize(4, 2);
    m.fillInOrder();
    const WallDesignModel copy(m);
    QVERIFY(copy == m);
    const WallDesignModel::State before = m.state();
    m.swap({ 0, 1 }, { 1, 4 });
    m.setScreenSize({ 500, 300, 1, 2, 3, 4, false });
    QVERIFY(!(copy == m));

    // An undo step: the state put back, told once, the same plan again.
    QSignalSpy changed(&m, &WallDesignModel::changed);
    const Plan sentBefore = copy.sendPlan(0);
    m.restore(before);
    QCOMPARE(changed.size(), 1);
    QVERIFY(copy == m);
    QCOMPARE(m.sendPlan(0).lines(), sentBefore.lines());
    WallDesignModel other;
    other = m;
    QCOMPARE(other.state(), m.state());
}

namespace {

// What a wall amounts to: its state, every controller's send plan (with the
// bezel figures) and the file it writes.
struct Wall {
    WallDesignModel::State state;
    QList<QByteArray> plans;
    QByteArray file;
    bool operator==(const Wall &) const = default;
};
Wall wallOf(const WallDesignModel &m)
{
    Wall w { m.state(), {}, wallFileJson(m.toFile()) };
    for (int i = 0; i < m.controllerCount(); ++i)
        w.plans << bytes(m.sendPlan(i));
    return w;
}

} // namespace

void TestWallDesign::undoStepsGiveTheSameWall_data()
{
    QTest::addColumn<int>("edit");
    const char *names[] = { "place", "place on a taken screen", "swap", "unplace", "fill", "wider", "smaller", "width",
        "frame", "portrait", "display model", "model name", "pixels", "H figure", "V figure", "figures as pixels" };
    for (int k = 0; k < int(std::size(names)); ++k)
        QTest::newRow(names[k]) << k;
}

void TestWallDesign::undoStepsGiveTheSameWall()
{
    QFETCH(int, edit);
    WallDesignModel m;
    m.setControllers(listedOf(3));
    m.setWallSize(3, 2);
    m.place({ 0, 1 }, 1);
    m.place({ 0, 2 }, 2);
    m.place({ 1, 1 }, 4);
    m.setBezelAsPixels(true); // the plans carry the figures too
    ScreenSize other = m.design().screen;
    other.activeWidth = 1209.6;
    other.frameLeft = other.frameRight = 1.8;
    switch (edit) {
    case 0: m.place({ 2, 3 }, 6); break;
    case 1: m.place({ 2, 3 }, 2); break;
    case 2: m.swap({ 0, 1 }, { 1, 1 }); break;
    case 3: m.unplace({ 0, 2 }); break;
    case 4: m.fillInOrder(); break;
    case 5: m.setWallSize(4, 3); break;
    case 6: m.setWallSize(1, 1); break;
    case 7: m.setScreenSize({ 1209.6, 620, 8.5, 8.5, 8.5, 8.5, false }); break;
    case 8: m.setScreenSize({ 1100, 620, 8.5, 8.5, 2.25, 8.5, false }); break;
    case 9: m.setScreenSize({ 1100, 620, 8.5, 8.5, 8.5, 8.5, true }); break;
    case 10: m.setScreenModel(QStringLiteral("Lobby 55in"), other); break;
    case 11: m.setScreenModelName(QStringLiteral("Lobby 55in")); break;
    case 12: m.setPixels(2, { 1280, 720 }); break;
    case 13: m.setBezelValue({ 1, 1 }, false, 200); break;
    case 14: m.setBezelValue({ 0, 4 }, true, 0); break;
    case 15: m.setBezelAsPixels(false); break;
    }
    const Wall after = wallOf(m);
    // The state before, as the undo step holds it.
    WallDesignModel base;
    base.setControllers(listedOf(3));
    base.setWallSize(3, 2);
    base.place({ 0, 1 }, 1);
    base.place({ 0, 2 }, 2);
    base.place({ 1, 1 }, 4);
    base.setBezelAsPixels(true);
    const Wall before = wallOf(base);
    QVERIFY(!(after == before));

    QSignalSpy changed(&m, &WallDesignModel::changed);
    m.restore(before.state); // undone
    QCOMPARE(changed.size(), 1);
    QVERIFY(wallOf(m) == before);
    QCOMPARE(wallOf(m).plans, before.plans);
    m.restore(after.state); // redone
    QCOMPARE(changed.size(), 2);
    QCOMPARE(wallOf(m).plans, after.plans);
    QCOMPARE(wallOf(m).file, after.file);
    QVERIFY(wallOf(m) == after);
}

void TestWallDesign::screenModelName()
{
    WallDesignModel m;
    m.setControllers(listedOf(1));
    m.setScreenSize({ 1100, 620, 8.5, 8.5, 8.5, 8.5, true });
    QSignalSpy changed(&m, &WallDesignModel::changed);
    // A model's sizes and name in one edit; the screen still hangs portrait.
    const ScreenSize lobby { 1209.6, 680.4, 1.8, 1.8, 1.8, 2.2, false };
    m.setScreenModel(QStringLiteral("Lobby 55in"), lobby);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(m.screenModel(), QStringLiteral("Lobby 55in"));
    ScreenSize hung = lobby;
    hung.portrait = true;
    QCOMPARE(m.design().screen, hung);
    QCOMPARE(m.controller(0).bezel[0], bezelFigures(hung, { 1920, 1080 })->h);
    // Turned: still the model's sizes. Another millimetre: no model's.
    hung.portrait = false;
    m.setScreenSize(hung);
    QCOMPARE(m.screenModel(), QStringLiteral("Lobby 55in"));
    QCOMPARE(m.toFile().wall->screenModel, QStringLiteral("Lobby 55in"));
    WallDesignModel opened;
    opened.setControllers(listedOf(1));
    opened.fromFile(m.toFile());
    QCOMPARE(opened.state(), m.state());
    hung.frameBottom = 2.3;
    m.setScreenSize(hung);
    QCOMPARE(m.screenModel(), QString());
    m.setScreenModelName(QStringLiteral("Atrium"));
    QCOMPARE(m.screenModel(), QStringLiteral("Atrium"));
    QCOMPARE(m.design().screen, hung);
}

void TestWallDesign::newListKeepsPlacesByName()
{
    WallDesignModel m;
    m.setControllers(listedOf(3));
    m.place({ 0, 1 }, 1);
    m.place({ 2, 3 }, 4);
    m.setPixels(1, { 800, 600 });
    // Listed again in another order, one gone: outputs stay with their
    // controller; pixels are what the new list reports.
    QList<WallDesignModel::Listed> again = listedOf(3, std::nullopt);
    m.setControllers({ again[2], again[1] });
    QCOMPARE(placements(m), (QList<int> { 0, 0, 4, 0, 0, 0, 0, 0 }));
    QCOMPARE(m.controller(0).name, macOf(2));
    QCOMPARE(m.controller(1).pixels, QSize(0, 0));
    QCOMPARE(m.bezelValues(1), (std::array<int, 8> { -1, -1, -1, -1, -1, -1, -1, -1 }));
}

void TestWallDesign::figuresFromMillimetres_data()
{
    QTest::addColumn<ScreenSize>("screen");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("v");

    // 1920 x 17 / 1100 = 29.67; 1080 x 17 / 620 = 29.61.
    QTest::newRow("worked example") << ScreenSize { 1100, 620, 8.5, 8.5, 8.5, 8.5, false } << QSize(1920, 1080) << 30
                                    << 30;
    // 1920 x 10 / 1100 = 17.45; 1080 x 20 / 620 = 34.84.
    QTest::newRow("landscape") << ScreenSize { 1100, 620, 5, 5, 10, 10, false } << QSize(1920, 1080) << 17 << 35;
    // Turned: 620 mm and the top and bottom frames across, the lines across.
    QTest::newRow("portrait") << ScreenSize { 1100, 620, 5, 5, 10, 10, true } << QSize(1920, 1080) << 35 << 17;
    // Turned with uneven frames: the bottom frame comes to the left, the top
    // to the right.
    // 1080 x (4 + 3) / 620 = 12.19; 1920 x (1 + 2) / 1100 = 5.24.
    QTest::newRow("portrait, uneven") << ScreenSize { 1100, 620, 1, 2, 3, 4, true } << QSize(1920, 1080) << 12 << 5;
    QTest::newRow("no frames") << ScreenSize { 1100, 620, 0, 0, 0, 0, false } << QSize(1920, 1080) << 0 << 0;
    // 1920 x 0.25 / 960 = 0.5 and 1920 x 1.25 / 960 = 2.5: halves go up.
    QTest::newRow("half up") << ScreenSize { 960, 540, 0.125, 0.125, 0.625, 0.625, false } << QSize(1920, 1080) << 1
                             << 3;
    QTest::newRow("held to 255") << ScreenSize { 1100, 620, 100, 100, 100, 100, false } << QSize(1920, 1080) << 255
                                 << 255;
    QTest::newRow("1024x768 on 4:3") << ScreenSize { 400, 300, 3, 3, 3, 3, false } << QSize(1024, 768) << 15 << 15;
    QTest::newRow("pixels not known") << ScreenSize { 1100, 620, 8.5, 8.5, 8.5, 8.5, false } << QSize(0, 1080) << -1
                                      << -1;
    QTest::newRow("no active area") << ScreenSize { 0, 620, 8.5, 8.5, 8.5, 8.5, false } << QSize(1920, 1080) << -1
                                    << -1;
}

void TestWallDesign::figuresFromMillimetres()
{
    QFETCH(ScreenSize, screen);
    QFETCH(QSize, pixels);
    QFETCH(int, h);
    QFETCH(int, v);
    WallDesignModel m;
    m.setControllers(listedOf(2, std::nullopt));
    m.setScreenSize(screen);
    m.setPixels(1, pixels);
    QCOMPARE(m.bezelValues(1), (std::array<int, 8> { h, h, h, h, v, v, v, v }));
    QCOMPARE(m.figures(1).has_value(), h >= 0);
    // The other controller's pixels are not known.
    QCOMPARE(m.bezelValues(0), (std::array<int, 8> { -1, -1, -1, -1, -1, -1, -1, -1 }));
    QCOMPARE(m.unknownFigures({ 0, 1 }), (h >= 0 ? QList<int> { 0 } : QList<int> { 0, 1 }));

    // Pixels first, sizes after: the same figures.
    WallDesignModel n;
    n.setControllers(listedOf(1, std::nullopt));
    n.setPixels(0, pixels);
    n.setScreenSize(screen);
    QCOMPARE(n.bezelValues(0), m.bezelValues(1));

    // A figure edited by hand goes as it stands, until the sizes change.
    if (h < 0)
        return;
    n.setBezelValue({ 0, 2 }, true, 300);
    QCOMPARE(n.bezelValues(0)[5], 255);
    n.setBezelValue({ 0, 4 }, false, 7);
    QCOMPARE(n.bezelValues(0), (std::array<int, 8> { h, h, h, 7, v, 255, v, v }));
    ScreenSize wider = screen;
    wider.activeWidth *= 2;
    n.setScreenSize(wider);
    const std::array<int, 8> after = n.bezelValues(0);
    QCOMPARE(after[3], after[0]);
    QCOMPARE(after[5], after[4]);
}

void TestWallDesign::pixels()
{
    // RESO's choices in order: 720p50, 720p60, 1080p24 .. 1080p60, the sizes
    // by name, "Native".
    const std::optional<QSize> want[] = { QSize(1280, 720), QSize(1280, 720), QSize(1920, 1080), QSize(1920, 1080),
        QSize(1920, 1080), QSize(1920, 1080), QSize(1920, 1080), QSize(1024, 768), QSize(1280, 800), QSize(1280, 1024),
        QSize(1366, 768), QSize(1440, 900), QSize(1600, 900), QSize(1600, 1200), QSize(1680, 1050), QSize(1920, 1200),
        std::nullopt };
    for (int r = 0; r < int(std::size(want)); ++r)
        QCOMPARE(resolutionPixels(r), want[r]);
    QCOMPARE(resolutionPixels(-1), std::nullopt);
    QCOMPARE(resolutionPixels(17), std::nullopt);

    // Listed with a resolution, or told one later; "Native" keeps what was typed.
    WallDesignModel m;
    QList<WallDesignModel::Listed> list = listedOf(2);
    list[1].resolution = 16;
    m.setControllers(list);
    QCOMPARE(m.controller(0).pixels, QSize(1920, 1080));
    QCOMPARE(m.controller(1).pixels, QSize(0, 0));
    m.setPixels(1, { 1280, 720 });
    m.setResolution(1, 16);
    QCOMPARE(m.controller(1).pixels, QSize(1280, 720));
    m.setResolution(1, 9);
    QCOMPARE(m.controller(1).pixels, QSize(1280, 1024));
    // 1280 x 17 / 1100 = 19.78; 1024 x 17 / 620 = 28.08.
    QCOMPARE(m.bezelValues(1), (std::array<int, 8> { 20, 20, 20, 20, 28, 28, 28, 28 }));
}

void TestWallDesign::sendPlanLines()
{
    WallDesignModel m;
    m.setControllers(listedOf(3));
    m.setWallSize(8, 5);
    m.place({ 0, 1 }, 1);
    m.place({ 0, 3 }, 40);
    m.place({ 1, 4 }, 9);
    QCOMPARE(m.sendTargets(), (QList<int> { 0, 1 }));

    // The layout: SMNC then SCO per placed output, Out A..Out D, nothing else.
    QCOMPARE(bytes(m.sendPlan(0)), QByteArray("SMNC 8 5 1\r\nSCO 1 1\r\nSMNC 8 5 3\r\nSCO 3 40\r\n"));
    QCOMPARE(bytes(m.sendPlan(1)), QByteArray("SMNC 8 5 4\r\nSCO 4 9\r\n"));
    // What `restore --only layout` sends of the same file.
    const WallFile f = m.toFile();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(m.sendPlan(i).lines(), restorePlan(f.controllers[i], { Section::Layout }).lines());
    // Progress spread over the sequences, from 0.
    const Plan p0 = m.sendPlan(0);
    QCOMPARE(p0.startProgress, 0);
    QCOMPARE(p0.sequences.size(), std::size_t(2));
    QCOMPARE(p0.sequences[0].progress, 50);
    QCOMPARE(p0.sequences[1].progress, 100);

    // With the figures as pixels, the eight bezel values follow, a hand
    // edit as it stands. 1920 x 17 / 1100 = 29.67; 1080 x 17 / 620 = 29.61.
    m.setBezelAsPixels(true);
    m.setBezelValue({ 1, 2 }, true, 40);
    QCOMPARE(bytes(m.sendPlan(1)),
        QByteArray("SMNC 8 5 4\r\nSCO 4 9\r\n"
                   "SCBH 1 30\r\nSCBH 2 30\r\nSCBH 3 30\r\nSCBH 4 30\r\nSCBV 1 30\r\nSCBV 2 40\r\nSCBV 3 30\r\n"
                   "SCBV 4 30\r\n"));
    const Plan p1 = m.sendPlan(1);
    QCOMPARE(p1.sequences.back().progress, 100);
    QCOMPARE(p1.sequences.front().progress, 50);
    // Turned a quarter: H from 620 mm across.
    m.setScreenSize({ 1100, 620, 5, 5, 10, 10, true });
    QCOMPARE(bytes(m.sendPlan(0)),
        QByteArray("SMNC 8 5 1\r\nSCO 1 1\r\nSMNC 8 5 3\r\nSCO 3 40\r\n"
                   "SCBH 1 35\r\nSCBH 2 35\r\nSCBH 3 35\r\nSCBH 4 35\r\nSCBV 1 17\r\nSCBV 2 17\r\nSCBV 3 17\r\n"
                   "SCBV 4 17\r\n"));
    QCOMPARE(m.unknownFigures(m.sendTargets()), QList<int> {});
}

void TestWallDesign::fileRoundTrip()
{
    WallDesignModel m;
    QList<WallDesignModel::Listed> list = listedOf(3);
    list << WallDesignModel::Listed { QStringLiteral("127.0.0.9"), {}, QStringLiteral("127.0.0.9"), 6 }; // no MAC
    list[1].mac = list[1].mac.toLower(); // as a hand-off file may spell it
    m.setControllers(list);
    m.setWallSize(5, 3);
    m.setScreenSize({ 1209.6, 620, 8.5, 8.5, 2.25, 8.5, true });
    m.place({ 0, 1 }, 1);
    m.place({ 0, 4 }, 7);
    m.place({ 1, 2 }, 15);
    m.place({ 3, 1 }, 2);

    const WallFile f = m.toFile();
    QCOMPARE(f.wall, std::optional<WallDesign>(m.design()));
    QCOMPARE(f.controllers.size(), 3); // the one without a MAC is left out
    QCOMPARE(m.notInFile(), QList<int> { 3 });
    QCOMPARE(f.controllers[1].mac, macOf(1));
    QCOMPARE(f.controllers[1].address, QStringLiteral("127.0.0.3"));
    QCOMPARE(f.controllers[0].number(Value::PositionD), std::optional<int>(7));
    QCOMPARE(f.controllers[0].number(Value::ColumnsD), std::optional<int>(5));
    QCOMPARE(f.controllers[0].number(Value::RowsD), std::optional<int>(3));
    QVERIFY(!f.controllers[0].hasLayout(2));
    QVERIFY(!f.controllers[2].hasSection(Section::Layout));

    // Through the file's bytes and into another designer: the same wall.
    WallFile read;
    QString error;
    QVERIFY2(parseWallFile(wallFileJson(f), QStringLiteral("wall.json"), &read, &error), qPrintable(error));
    WallDesignModel other;
    other.setControllers(list);
    QSignalSpy changed(&other, &WallDesignModel::changed);
    QCOMPARE(other.fromFile(read), QList<WallDesignModel::Skipped> {});
    QCOMPARE(changed.size(), 1);
    QCOMPARE(other.design(), m.design());
    QCOMPARE(placements(other), (QList<int> { 1, 0, 0, 7, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    QCOMPARE(other.toFile(), f);
    // Its figures follow the file's sizes.
    QCOMPARE(other.bezelValues(0), m.bezelValues(0));
}

void TestWallDesign::fileFromAnotherWall()
{
    // A file no designer wrote: the wall is its first listed layout's size;
    // a layout for another size, or for a screen taken, is not placed.
    WallFile f;
    WallEntry e0, e1, gone;
    e0.mac = macOf(0);
    e0.address = QStringLiteral("127.0.0.2");
    e0.set(Value::ColumnsB, 3);
    e0.set(Value::RowsB, 2);
    e0.set(Value::PositionB, 6);
    e0.set(Value::ColumnsC, 2);
    e0.set(Value::RowsC, 1);
    e0.set(Value::PositionC, 1);
    e1.mac = macOf(1);
    e1.address = QStringLiteral("127.0.0.3");
    e1.set(Value::ColumnsA, 4); // the second listed: it does not size the wall
    e1.set(Value::RowsA, 1);
    e1.set(Value::PositionA, 2);
    e1.set(Value::ColumnsB, 3);
    e1.set(Value::RowsB, 2);
    e1.set(Value::PositionB, 6);
    e1.set(Value::ColumnsD, 3);
    e1.set(Value::RowsD, 2);
    e1.set(Value::PositionD, 5);
    gone.mac = macOf(7); // not listed: neither placed nor sizing the wall
    gone.address = QStringLiteral("127.0.0.9");
    gone.set(Value::ColumnsA, 9);
    gone.set(Value::RowsA, 9);
    gone.set(Value::PositionA, 1);
    f.controllers << gone << e1 << e0;

    WallDesignModel m;
    m.setControllers(listedOf(2));
    m.place({ 0, 1 }, 1); // what stood before goes
    const auto skipped = m.fromFile(f);
    QCOMPARE(m.columns(), 3);
    QCOMPARE(m.rows(), 2);
    QCOMPARE(m.design().screen, WallDesignModel().design().screen); // the sizes stay
    QCOMPARE(placements(m), (QList<int> { 0, 6, 0, 0, 0, 0, 0, 5 }));
    QCOMPARE(skipped,
        (QList<WallDesignModel::Skipped> {
            { { 0, 3 }, 2, 1, {} }, { { 1, 1 }, 4, 1, {} }, { { 1, 2 }, 0, 0, { 0, 2 } } }));
}

void TestWallDesign::mergedKeepsWhatTheDesignDoesNotHold()
{
    WallFile earlier;
    WallEntry e0, e2, other;
    e0.mac = macOf(0);
    e0.address = QStringLiteral("127.0.0.2");
    e0.set(Value::BrightnessC, 60);
    e0.set(Value::ColumnsB, 2);
    e0.set(Value::RowsB, 2);
    e0.set(Value::PositionB, 3);
    e2.mac = macOf(2);
    e2.address = QStringLiteral("127.0.0.4");
    e2.set(Value::ColumnsA, 2);
    e2.set(Value::RowsA, 2);
    e2.set(Value::PositionA, 4);
    other.mac = QStringLiteral("02:5A:52:4E:00:99");
    other.address = QStringLiteral("127.0.0.99");
    other.set(Value::Bypass, 1);
    earlier.controllers << e0 << e2 << other;

    WallDesignModel m;
    m.setControllers(listedOf(3));
    m.setWallSize(3, 1);
    m.place({ 0, 1 }, 1);
    m.place({ 1, 2 }, 3);
    const WallFile merged = m.mergedInto(earlier);
    QCOMPARE(merged.wall, std::optional<WallDesign>(m.design()));
    QCOMPARE(merged.controllers.size(), 4);
    const WallEntry &a0 = merged.controllers[merged.indexOfMac(macOf(0))];
    // The design's layout replaces the old one; the values read stay.
    QCOMPARE(a0.number(Value::BrightnessC), std::optional<int>(60));
    QCOMPARE(a0.number(Value::PositionA), std::optional<int>(1));
    QCOMPARE(a0.number(Value::ColumnsA), std::optional<int>(3));
    QVERIFY(!a0.hasLayout(2));
    // Nothing placed: no layout any more, whatever the file said.
    QVERIFY(!merged.controllers[merged.indexOfMac(macOf(2))].hasSection(Section::Layout));
    QCOMPARE(merged.controllers[merged.indexOfMac(macOf(1))].number(Value::PositionB), std::optional<int>(3));
    QCOMPARE(merged.controllers[merged.indexOfMac(other.mac)], other);
}

QTEST_GUILESS_MAIN(TestWallDesign)
#include "tst_wall_design.moc"
