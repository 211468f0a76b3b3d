// The wall designer over simulated controllers on loopback, driven as an
// operator drives it: chips dragged and placed from the keyboard, boxes
// typed in, Send and "Send again to failed" clicked; what the controllers
// got is read from the simulator.
// TV_DESIGNER_SHOT=FOLDER (on a real display) also saves its pictures.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

#include "io_page.h"
#include "link_set.h"
#include "sequences.h"
#include "sim_wall.h"
#include "tv_test_messages.h"
#include "wall_designer.h"
#include "wall_file.h"
#include "wall_picture.h"
#include "write_faults.h"
#include "zarn_sim.h"

using namespace tv;

Q_DECLARE_METATYPE(tv::ScreenSize)

namespace {

QString macOf(int i)
{
    return simMac(i);
}

// Simulated controllers on 127.0.0.2 ..., unit numbers 3, 4, ..., and a
// link set listing them, connected.
struct Wall : SimWall {
    bool open(int n, int replyTimeoutMs = 3000) { return SimWall::open(n, replyTimeoutMs); }
};

// The designer on the wall, shown and done reading.
struct Designer {
    RecordingMessages messages;
    std::unique_ptr<WallDesigner> d;

    bool open(Wall &w)
    {
        d = std::make_unique<WallDesigner>(*w.links, messages);
        QSignalSpy read(d.get(), &WallDesigner::readFinished);
        d->move(0, 0);
        d->show();
        if (!QTest::qWaitForWindowExposed(d.get()) || !read.wait(20000))
            return false;
        d->activateWindow();
        return QTest::qWaitForWindowActive(d.get());
    }
    WallDesigner *operator->() const { return d.get(); }
    // Sets a spin box as the operator does: select all, type, Enter.
    static void type(QAbstractSpinBox *box, const QString &text)
    {
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }
    void setSize(int columns, int rows)
    {
        type(d->txt_wall_columns, QString::number(columns));
        type(d->txt_wall_rows, QString::number(rows));
    }
    // Clicks Send and waits for the send to end (results by controller).
    QMap<int, JobResult> send(QPushButton *button = nullptr)
    {
        QSignalSpy done(d.get(), &WallDesigner::sendFinished);
        QTest::mouseClick(button ? button : d->btn_designer_send, Qt::LeftButton);
        if (!d->sending() && done.isEmpty())
            return {}; // nothing went (refused, or the question said No)
        if (done.isEmpty() && !done.wait(30000))
            return {};
        return done.at(0).at(0).value<QMap<int, JobResult>>();
    }
};

// A chip or a screen dragged with the mouse onto `to`: press, move past
// the drag distance, move on, release there.
void drag(QWidget *from, QWidget *to)
{
    const QPoint start = from->rect().center();
    const QPoint end = from->mapFromGlobal(to->mapToGlobal(to->rect().center()));
    QTest::mousePress(from, Qt::LeftButton, {}, start);
    QTest::mouseMove(from, start + QPoint(QApplication::startDragDistance() + 2, 0));
    QTest::mouseMove(from, end);
    QTest::mouseRelease(from, Qt::LeftButton, {}, end);
}

// The keyboard's way: Space on the chip, arrows from where the keyboard
// lands to `position`, Enter.
void keyPlace(WallDesigner &d, OutputRef o, int position)
{
    DesignerChip *c = d.chip(o);
    c->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c, Qt::Key_Space);
    QVERIFY(d.picked() == o);
    const QPoint want = WallPicture::cellOf(position, d.columns());
    for (;;) {
        QWidget *f = d.focusWidget();
        auto *s = qobject_cast<DesignerScreen *>(f);
        QVERIFY2(s, f ? qPrintable(f->objectName()) : "no focus");
        const QPoint at = s->cell();
        if (at == want) {
            QTest::keyClick(s, Qt::Key_Return);
            return;
        }
        const Qt::Key key = at.x() < want.x() ? Qt::Key_Right
            : at.x() > want.x()               ? Qt::Key_Left
            : at.y() < want.y()               ? Qt::Key_Down
                                              : Qt::Key_Up;
        QTest::keyClick(s, key);
    }
}

// Where every output of the designer stands, controller by controller.
QList<int> placements(const WallDesigner &d, int controllers)
{
    QList<int> out;
    for (int i = 0; i < controllers; ++i)
        for (int o = 1; o <= 4; ++o)
            out << d.positionOf({ i, o });
    return out;
}

QByteArray joined(const std::vector<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l;
    return out;
}

// The wall as the designer's model holds it, and what Send would write.
struct Snapshot {
    WallDesignModel::State state;
    QList<QByteArray> plans;
    bool operator==(const Snapshot &) const = default;
};
Snapshot snapshot(const WallDesigner &d)
{
    Snapshot s { d.model().state(), {} };
    for (int i = 0; i < d.model().controllerCount(); ++i)
        s.plans << joined(d.sendPlan(i).lines());
    return s;
}

// Item `index` of a box as the operator takes it: the last step by an
// arrow key, which the box reports as a choice.
void choose(QComboBox *box, int index)
{
    const bool down = index > 0;
    box->setCurrentIndex(down ? index - 1 : index + 1);
    box->setFocus();
    QTest::keyClick(box, down ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(box->currentIndex(), index);
}

// Ctrl+Z / Ctrl+Shift+Z from the wall, where the keyboard is when no box
// is being typed in.
void undoKey(WallDesigner &d, bool redo = false)
{
    DesignerScreen *s = d.screen(d.keyboardScreen());
    s->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(s, Qt::Key_Z, redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
}

} // namespace

class TestWallDesigner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qRegisterMetaType<QMap<int, tv::JobResult>>();
        // Display models go to a folder of the test's own.
        QStandardPaths::setTestModeEnabled(true);
    }
    void controlsAreDescribed();
    void readsUnitAndResolutionOnOpening();
    void dragAndKeyboardGiveTheSameWall();
    void takenScreenSwaps();
    void shrinkingReturnsOutputs();
    void fillInOrder();
    void problemsListedAndAskedOnce();
    void saveThenOpen();
    void failedSaveLeavesTheFile();
    void bezelFigures_data();
    void bezelFigures();
    void bezelFiguresInTheWindow();
    void pixelsFollowTheResolutionNames();
    void drawsWhatTheModelHolds();
    void sendToTen();
    void silentControllerAndSendAgain();
    void newListOfControllers();
    void closingStopsASend();
    void everyEditUndoneAndRedone();
    void unsavedMarkAndQuestion();
    void openOverUnsavedAsks();
    void displayModels();
    void identifyOneController();
    void pictures();
};

void TestWallDesigner::controlsAreDescribed()
{
    Wall w;
    QVERIFY(w.open(2));
    Designer d;
    QVERIFY(d.open(w));
    QCOMPARE(d->windowTitle(), QStringLiteral("Wall designer"));
    QVERIFY(d->isWindow());
    d.setSize(3, 2);
    d->place({ 1, 2 }, 2);

    // Screens: where they stand never changes, their name says what they hold.
    QCOMPARE(d->screen(2)->accessibleDescription(), QStringLiteral("Column 2, row 1"));
    QCOMPARE(d->screen(4)->accessibleDescription(), QStringLiteral("Column 1, row 2"));
    QCOMPARE(d->screen(2)->accessibleName(), QStringLiteral("02:5A:52:4E:00:01 Out B"));
    QCOMPARE(d->screen(1)->accessibleName(), QStringLiteral("empty"));
    QCOMPARE(d->chip({ 1, 2 })->accessibleDescription(), QStringLiteral("02:5A:52:4E:00:01 Out B"));
    QCOMPARE(d->chip({ 1, 2 })->accessibleName(), QStringLiteral("Out B, column 2, row 1"));
    QCOMPARE(d->chip({ 0, 4 })->accessibleName(), QStringLiteral("Out D, not placed"));

    // No two controls of one kind share a description; every label captions one.
    QSet<QString> seen;
    for (QWidget *c : d->findChildren<QWidget *>()) {
        if (c->accessibleDescription().isEmpty() || qobject_cast<QLabel *>(c))
            continue;
        const QString key = QLatin1String(c->metaObject()->className()) + QLatin1Char('/') + c->accessibleDescription();
        QVERIFY2(!seen.contains(key), qPrintable(key));
        seen << key;
    }
    for (const char *name : { "btn_designer_open", "btn_designer_save", "btn_designer_save_as", "btn_designer_fill",
             "btn_designer_send", "btn_designer_retry", "txt_wall_columns", "txt_screen_width", "chk_bezel_pixels" })
        QVERIFY2(!d->findChild<QWidget *>(QLatin1String(name))->accessibleDescription().isEmpty(), name);
    QCOMPARE(
        d->bezelBox({ 1, 3 }, true)->accessibleDescription(), QStringLiteral("02:5A:52:4E:00:01 Out C V Correction"));
    for (QLabel *l : d->findChildren<QLabel *>())
        if (!l->objectName().startsWith(QLatin1String("lbl_designer_"))
            && !l->objectName().startsWith(QLatin1String("lbl_bezel_formula")))
            QVERIFY2(l->buddy(), qPrintable(l->objectName()));

    // The wall is one stop of the tab chain: the screen under the keyboard.
    d->opt_mount[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d->opt_mount[0], Qt::Key_Tab);
    QCOMPARE(d->focusWidget(), d->screen(d->keyboardScreen()));
    QTest::keyClick(d->focusWidget(), Qt::Key_Tab);
    QCOMPARE(d->focusWidget(), d->pixelsBox(0, false));
}

void TestWallDesigner::readsUnitAndResolutionOnOpening()
{
    Wall w;
    QVERIFY(w.open(3));
    sim::DeviceState s = w.sim->controller(1)->state();
    s.resolution = 16; // "Native": no pixels to go by
    w.sim->controller(1)->setState(s);
    w.links->abort(2);
    QTRY_VERIFY(!w.links->isConnected(2));
    w.sim->clearRecord();

    Designer d;
    QVERIFY(d.open(w));
    // Read commands only, side by side; the one not connected gets nothing.
    QCOMPARE(w.got(0), QByteArray("RMDN\r\nRRES\r\n"));
    QCOMPARE(w.got(1), QByteArray("RMDN\r\nRRES\r\n"));
    QCOMPARE(w.got(2), QByteArray());
    QCOMPARE(d->stateLabel(0)->text(), QStringLiteral("Unit 3, 1080p60 (1920 x 1080)"));
    QCOMPARE(d->stateLabel(1)->text(), QStringLiteral("Unit 4, Native (pixels not known: type them)"));
    QCOMPARE(d->stateLabel(2)->text(), QStringLiteral("not connected"));
    QCOMPARE(d->pixelsBox(0, false)->value(), 1920);
    QCOMPARE(d->pixelsBox(0, true)->value(), 1080);
    QCOMPARE(d->pixelsBox(1, false)->text(), QStringLiteral("?"));
    QCOMPARE(d->bezelBox({ 1, 1 }, false)->text(), QStringLiteral("?"));

    // A placed output's screen shows the unit number with its controller.
    d->place({ 0, 2 }, 1);
    QCOMPARE(d->screen(1)->accessibleName(), QStringLiteral("02:5A:52:4E:00:00 Out B"));

    // Connected later, it is read then.
    QSignalSpy read(d.d.get(), &WallDesigner::readFinished);
    w.links->connectLink(2);
    QVERIFY(read.wait(10000));
    QCOMPARE(w.got(2), QByteArray("RMDN\r\nRRES\r\n"));
    QCOMPARE(d->stateLabel(2)->text(), QStringLiteral("Unit 5, 1080p60 (1920 x 1080)"));
}

void TestWallDesigner::dragAndKeyboardGiveTheSameWall()
{
    Wall w;
    QVERIFY(w.open(2));
    Designer byMouse, byKeys;
    QVERIFY(byMouse.open(w));
    byMouse.setSize(3, 2);
    const QList<std::pair<OutputRef, int>> moves { { { 0, 1 }, 1 }, { { 1, 4 }, 6 }, { { 0, 3 }, 5 }, { { 1, 1 }, 3 },
        { { 0, 1 }, 2 } }; // the last moves a placed output on
    for (const auto &[o, p] : moves)
        drag(byMouse->chip(o), byMouse->screen(p));
    // A placed output dragged from its screen onto another, and one dragged
    // back among the controllers.
    drag(byMouse->screen(6), byMouse->screen(4));
    drag(byMouse->screen(3), byMouse->chip({ 1, 2 }));
    const QList<int> mouseWall = placements(*byMouse.d, 2);
    QCOMPARE(mouseWall, (QList<int> { 2, 0, 5, 0, 0, 0, 0, 4 }));
    byMouse.d->close();

    QVERIFY(byKeys.open(w));
    byKeys.setSize(3, 2);
    for (const auto &[o, p] : moves)
        keyPlace(*byKeys.d, o, p);
    // The same from the keyboard: Enter on a screen picks what it holds,
    // Delete gives it back.
    byKeys->screen(6)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(byKeys->screen(6), Qt::Key_Return);
    QCOMPARE(byKeys->picked(), (OutputRef { 1, 4 }));
    QTest::keyClick(byKeys->focusWidget(), Qt::Key_Left);
    QTest::keyClick(byKeys->focusWidget(), Qt::Key_Left);
    QTest::keyClick(byKeys->focusWidget(), Qt::Key_Return);
    byKeys->screen(3)->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(byKeys->screen(3), Qt::Key_Delete);
    QCOMPARE(placements(*byKeys.d, 2), mouseWall);
    QCOMPARE(byKeys->wallFile(), byMouse->wallFile());
    // Escape lets go of a picked chip; the keyboard goes back to it.
    byKeys->chip({ 0, 2 })->setFocus(Qt::TabFocusReason);
    QTest::keyClick(byKeys->chip({ 0, 2 }), Qt::Key_Space);
    QCOMPARE(byKeys->focusWidget(), byKeys->screen(1)); // the first empty screen
    QTest::keyClick(byKeys->focusWidget(), Qt::Key_Escape);
    QVERIFY(!byKeys->picked().valid());
    QCOMPARE(byKeys->focusWidget(), byKeys->chip({ 0, 2 }));
    QCOMPARE(placements(*byKeys.d, 2), mouseWall);
}

void TestWallDesigner::takenScreenSwaps()
{
    Wall w;
    QVERIFY(w.open(1));
    Designer d;
    QVERIFY(d.open(w));
    d.setSize(2, 1);
    drag(d->chip({ 0, 1 }), d->screen(1));
    drag(d->chip({ 0, 2 }), d->screen(2));
    // Placed onto a taken screen: the two change places.
    drag(d->chip({ 0, 1 }), d->screen(2));
    QCOMPARE(placements(*d.d, 1), (QList<int> { 2, 1, 0, 0 }));
    // An output not placed onto a taken screen: the one there goes back.
    keyPlace(*d.d, { 0, 3 }, 1);
    QCOMPARE(placements(*d.d, 1), (QList<int> { 2, 0, 1, 0 }));
    QCOMPARE(d->screen(1)->accessibleName(), QStringLiteral("02:5A:52:4E:00:00 Out C"));
    QCOMPARE(d->chip({ 0, 2 })->accessibleName(), QStringLiteral("Out B, not placed"));
}

void TestWallDesigner::shrinkingReturnsOutputs()
{
    Wall w;
    QVERIFY(w.open(2));
    Designer d;
    QVERIFY(d.open(w));
    d.setSize(4, 3);
    QTest::mouseClick(d->btn_designer_fill, Qt::LeftButton);
    // Row 1: outputs 1..4 of controller 0; row 2: controller 1's.
    QCOMPARE(placements(*d.d, 2), (QList<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    d->place({ 0, 4 }, 12); // column 4, row 3
    d.setSize(2, 3);
    // Columns 3 and 4 go: their outputs return; the rest keep their screens.
    QCOMPARE(placements(*d.d, 2), (QList<int> { 1, 2, 0, 0, 3, 4, 0, 0 }));
    QCOMPARE(d->chip({ 1, 2 })->accessibleName(), QStringLiteral("Out B, column 2, row 2"));
    QCOMPARE(d->chip({ 1, 3 })->accessibleName(), QStringLiteral("Out C, not placed"));
    QCOMPARE(d->screen(4)->accessibleDescription(), QStringLiteral("Column 2, row 2"));
    QCOMPARE(d->screen(4)->accessibleName(), QStringLiteral("02:5A:52:4E:00:01 Out B"));
    d.setSize(2, 1);
    QCOMPARE(placements(*d.d, 2), (QList<int> { 1, 2, 0, 0, 0, 0, 0, 0 }));
    // Growing again brings nothing back.
    d.setSize(4, 3);
    QCOMPARE(placements(*d.d, 2), (QList<int> { 1, 2, 0, 0, 0, 0, 0, 0 }));
    QCOMPARE(d->screenCount(), 12);
}

void TestWallDesigner::fillInOrder()
{
    Wall w;
    QVERIFY(w.open(3));
    Designer d;
    QVERIFY(d.open(w));
    // Fewer screens than outputs: along the rows until the wall is full.
    d.setSize(5, 2);
    QTest::mouseClick(d->btn_designer_fill, Qt::LeftButton);
    QCOMPARE(placements(*d.d, 3), (QList<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0 }));
    QCOMPARE(d->screen(6)->accessibleName(), QStringLiteral("02:5A:52:4E:00:01 Out B"));
    QCOMPARE(d->screen(6)->accessibleDescription(), QStringLiteral("Column 1, row 2"));
}

void TestWallDesigner::problemsListedAndAskedOnce()
{
    Wall w;
    QVERIFY(w.open(2));
    Designer d;
    QVERIFY(d.open(w));
    d.setSize(4, 3);
    for (int o = 1; o <= 4; ++o)
        drag(d->chip({ 0, o }), d->screen(o));
    drag(d->chip({ 1, 1 }), d->screen(5));
    drag(d->chip({ 1, 2 }), d->screen(12));
    QCOMPARE(d->emptyScreens(), (QList<int> { 6, 7, 8, 9, 10, 11 }));
    QCOMPARE(d->unplacedOutputs(), (QList<OutputRef> { { 1, 3 }, { 1, 4 } }));
    QCOMPARE(d->lbl_designer_problems->text(),
        QStringLiteral("Empty screens (6): column 2, row 2; column 3, row 2; column 4, row 2; column 1, row 3; "
                       "column 2, row 3; column 3, row 3. Outputs not placed (2): 02:5A:52:4E:00:01 Out C; "
                       "02:5A:52:4E:00:01 Out D."));

    // No: nothing goes anywhere.
    w.sim->clearRecord();
    d.messages.answers = { false };
    QVERIFY(d.send().isEmpty());
    QCOMPARE(d.messages.take(),
        (RecordingMessages::Boxes {
            box("question", "6 screens are empty and 2 outputs are not placed. Send the layout anyway ?") }));
    QCOMPARE(w.got(0), QByteArray());
    QCOMPARE(w.got(1), QByteArray());

    // Yes: one question, then what is placed goes; an output not placed does not.
    d.messages.answers = { true };
    const auto results = d.send();
    QCOMPARE(results.size(), 2);
    QCOMPARE(d.messages.take(),
        (RecordingMessages::Boxes {
            box("question", "6 screens are empty and 2 outputs are not placed. Send the layout anyway ?"),
            box("information", "The layout went to 2 controllers.") }));
    QCOMPARE(w.got(1), QByteArray("SMNC 4 3 1\r\nSCO 1 5\r\nSMNC 4 3 2\r\nSCO 2 12\r\n"));

    // A full wall with every output placed goes without a question.
    d.setSize(4, 2);
    QTest::mouseClick(d->btn_designer_fill, Qt::LeftButton);
    QCOMPARE(
        d->lbl_designer_problems->text(), QStringLiteral("Every screen holds an output and every output is placed."));
    QCOMPARE(d.send().size(), 2);
    QCOMPARE(d.messages.take(), (RecordingMessages::Boxes { box("information", "The layout went to 2 controllers.") }));
    // One screen and one output: said in the singular.
    d->unplace({ 1, 4 });
    d.messages.answers = { false };
    d.send();
    QCOMPARE(d.messages.take(),
        (RecordingMessages::Boxes {
            box("question", "1 screen is empty and 1 output is not placed. Send the layout anyway ?") }));
}

void TestWallDesigner::saveThenOpen()
{
    Wall w;
    QVERIFY(w.open(3));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wall.json"));
    // A file a backup wrote: values read from controller 0, a layout for
    // controller 2 and an entry for a controller not listed here.
    WallFile before;
    WallEntry e0;
    e0.mac = macOf(0);
    e0.address = QStringLiteral("127.0.0.2");
    for (const OutputValues *family : { &kBrightness, &kContrast, &kSaturation, &kHue })
        for (Value v : *family)
            e0.set(v, 60);
    e0.set(Value::UnitNumber, 3);
    WallEntry e2;
    e2.mac = macOf(2);
    e2.address = QStringLiteral("127.0.0.4");
    e2.set(Value::ColumnsA, 2);
    e2.set(Value::RowsA, 2);
    e2.set(Value::PositionA, 4);
    WallEntry other;
    other.mac = QStringLiteral("02:5A:52:4E:00:99");
    other.address = QStringLiteral("127.0.0.99");
    other.set(Value::Bypass, 1);
    before.controllers << e0 << e2 << other;
    QString error;
    QVERIFY2(writeWallFile(path, before, &error), qPrintable(error));

    Designer d;
    QVERIFY(d.open(w));
    d->setAskPath([&](QWidget *, bool save, const QString &) { return save ? path : QString(); });
    d.setSize(5, 3);
    Designer::type(d->txt_screen_width, QStringLiteral("1209.6"));
    Designer::type(d->txt_frame_top, QStringLiteral("2.25"));
    QTest::mouseClick(d->opt_mount[1], Qt::LeftButton);
    for (const auto &[o, p] : QList<std::pair<OutputRef, int>> { { { 0, 1 }, 1 }, { { 0, 4 }, 7 }, { { 1, 2 }, 15 } })
        keyPlace(*d.d, o, p);
    QTest::mouseClick(d->btn_designer_save, Qt::LeftButton); // no file yet: asks where
    QVERIFY2(d.messages.shown.isEmpty(), qPrintable(d.messages.describe()));
    QCOMPARE(d->filePath(), path);

    WallFile after;
    QVERIFY2(readWallFile(path, &after, &error), qPrintable(error));
    QVERIFY(after.wall);
    QCOMPARE(after.wall->columns, 5);
    QCOMPARE(after.wall->rows, 3);
    QCOMPARE(after.wall->screen, (ScreenSize { 1209.6, 620, 8.5, 8.5, 2.25, 8.5, true }));
    // The designer's layout; what a backup read stays; a controller with
    // nothing placed has no layout any more; the unlisted one stays whole.
    QCOMPARE(after.controllers.size(), 4);
    const WallEntry &a0 = after.controllers[after.indexOfMac(macOf(0))];
    QCOMPARE(a0.number(Value::BrightnessC), std::optional<int>(60));
    QCOMPARE(a0.number(Value::UnitNumber), std::optional<int>(3));
    QCOMPARE(a0.number(Value::PositionA), std::optional<int>(1));
    QCOMPARE(a0.number(Value::PositionD), std::optional<int>(7));
    QCOMPARE(a0.number(Value::ColumnsD), std::optional<int>(5));
    QVERIFY(!a0.hasLayout(2));
    QVERIFY(!after.controllers[after.indexOfMac(macOf(2))].hasSection(Section::Layout));
    QCOMPARE(after.controllers[after.indexOfMac(macOf(1))].number(Value::PositionB), std::optional<int>(15));
    QCOMPARE(after.controllers[after.indexOfMac(other.mac)], other);

    // What the command line's `restore --only layout` sends is what Send sends.
    for (int i = 0; i < 3; ++i) {
        const int k = after.indexOfMac(macOf(i));
        QCOMPARE(restorePlan(after.controllers[k], { Section::Layout }).lines(), d->sendPlan(i).lines());
    }

    // Opened in another designer: the same wall.
    Designer again;
    QVERIFY(again.open(w));
    again->setAskPath([&](QWidget *, bool save, const QString &) { return save ? QString() : path; });
    QTest::mouseClick(again->btn_designer_open, Qt::LeftButton);
    QCOMPARE(again.messages.take(), RecordingMessages::Boxes {});
    QCOMPARE(again->design(), d->design());
    QCOMPARE(placements(*again.d, 3), placements(*d.d, 3));
    QCOMPARE(again->txt_screen_width->value(), 1209.6);
    QVERIFY(again->opt_mount[1]->isChecked());
    QCOMPARE(again->wallFile(), d->wallFile());

    // A layout for another wall size, or a screen another output holds, is
    // not placed and is named.
    after.controllers[after.indexOfMac(macOf(2))].set(Value::ColumnsC, 2);
    after.controllers[after.indexOfMac(macOf(2))].set(Value::RowsC, 1);
    after.controllers[after.indexOfMac(macOf(2))].set(Value::PositionC, 1);
    after.controllers[after.indexOfMac(macOf(2))].set(Value::ColumnsD, 5);
    after.controllers[after.indexOfMac(macOf(2))].set(Value::RowsD, 3);
    after.controllers[after.indexOfMac(macOf(2))].set(Value::PositionD, 7);
    QVERIFY(writeWallFile(path, after, &error));
    QVERIFY(again->openFile(path));
    QCOMPARE(again.messages.take(),
        (RecordingMessages::Boxes { { QStringLiteral("exclamation"),
            QStringLiteral("Not placed from %1: 02:5A:52:4E:00:02 Out C (laid out on a wall of 2 x 1), "
                           "02:5A:52:4E:00:02 Out D (its screen holds 02:5A:52:4E:00:00 Out D) !")
                .arg(path) } }));

    // A file that is no wall file is neither read nor written over.
    QFile junk(dir.filePath(QStringLiteral("junk.json")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("{ not json");
    junk.close();
    QVERIFY(!again->saveFile(junk.fileName()));
    QCOMPARE(again.messages.take().size(), 1);
    QVERIFY(junk.open(QIODevice::ReadOnly));
    QCOMPARE(junk.readAll(), QByteArray("{ not json"));
}

void TestWallDesigner::failedSaveLeavesTheFile()
{
    Wall w;
    QVERIFY(w.open(2));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wall.json"));
    WallFile before;
    WallEntry e;
    e.mac = macOf(0);
    e.address = QStringLiteral("127.0.0.2");
    e.set(Value::UnitNumber, 3);
    before.controllers << e;
    QString error;
    QVERIFY2(writeWallFile(path, before, &error), qPrintable(error));
    const auto old = tessellan::testing::folderBytes(dir.path());

    Designer d;
    QVERIFY(d.open(w));
    d->setAskPath([&](QWidget *, bool save, const QString &) { return save ? path : QString(); });
    d.setSize(2, 1);
    d->place({ 0, 1 }, 1);
    for (const auto &p : tessellan::testing::faultPoints({ 1 })) {
        const tessellan::ScopedWriteFault seam(p.fault);
        QTest::mouseClick(d->btn_designer_save, Qt::LeftButton);
        QCOMPARE(d.messages.take(),
            (RecordingMessages::Boxes {
                { "exclamation", path + ": cannot write: No space left on device; " + path + " is left as it was" } }));
        QCOMPARE(tessellan::testing::folderBytes(dir.path()), old);
        QCOMPARE(d->filePath(), QString());
    }
    QTest::mouseClick(d->btn_designer_save, Qt::LeftButton);
    QVERIFY2(d.messages.shown.isEmpty(), qPrintable(d.messages.describe()));
    QCOMPARE(d->filePath(), path);
    WallFile after;
    QVERIFY2(readWallFile(path, &after, &error), qPrintable(error));
    QCOMPARE(after.controllers[after.indexOfMac(macOf(0))].number(Value::PositionA), std::optional<int>(1));
}

void TestWallDesigner::bezelFigures_data()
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
    QTest::newRow("one frame only") << ScreenSize { 1100, 620, 0, 5.5, 0, 0, false } << QSize(1920, 1080) << 10 << 0;
    // 1920 x 0.25 / 960 = 0.5 and 1920 x 1.25 / 960 = 2.5: halves go up.
    QTest::newRow("half up") << ScreenSize { 960, 540, 0.125, 0.125, 0.625, 0.625, false } << QSize(1920, 1080) << 1
                             << 3;
    // 1280 x 4.6 / 200 = 29.44; 720 x 4.6 / 112.5 = 29.44.
    QTest::newRow("below half") << ScreenSize { 200, 112.5, 2.3, 2.3, 2.3, 2.3, false } << QSize(1280, 720) << 29 << 29;
    // 1920 x 200 / 1100 = 349: held to 255.
    QTest::newRow("held to 255") << ScreenSize { 1100, 620, 100, 100, 100, 100, false } << QSize(1920, 1080) << 255
                                 << 255;
    QTest::newRow("1920x1200") << ScreenSize { 518.4, 324, 10, 10, 12, 12, false } << QSize(1920, 1200) << 74 << 89;
}

void TestWallDesigner::bezelFigures()
{
    QFETCH(ScreenSize, screen);
    QFETCH(QSize, pixels);
    QFETCH(int, h);
    QFETCH(int, v);
    const auto f = tv::bezelFigures(screen, pixels);
    QVERIFY(f);
    QCOMPARE(f->h, h);
    QCOMPARE(f->v, v);
    QVERIFY(!tv::bezelFigures(screen, QSize(0, 1080)));

    // The pixels come from the resolution's name.
    QCOMPARE(resolutionPixels(0), std::optional<QSize>(QSize(1280, 720)));
    QCOMPARE(resolutionPixels(6), std::optional<QSize>(QSize(1920, 1080)));
    QCOMPARE(resolutionPixels(7), std::optional<QSize>(QSize(1024, 768)));
    QCOMPARE(resolutionPixels(15), std::optional<QSize>(QSize(1920, 1200)));
    QCOMPARE(resolutionPixels(16), std::nullopt);
}

void TestWallDesigner::bezelFiguresInTheWindow()
{
    Wall w;
    QVERIFY(w.open(2));
    sim::DeviceState s = w.sim->controller(1)->state();
    s.resolution = 16;
    w.sim->controller(1)->setState(s);
    Designer d;
    QVERIFY(d.open(w));
    d.setSize(2, 1);
    for (auto *box : { d->txt_frame_left, d->txt_frame_right })
        Designer::type(box, QStringLiteral("5"));
    for (auto *box : { d->txt_frame_top, d->txt_frame_bottom })
        Designer::type(box, QStringLiteral("10"));
    QCOMPARE(d->formulaLabel(0)->text(),
        QStringLiteral("H = 1920 px x 10 mm / 1100 mm = 17.45, so 17\nV = 1080 px x 20 mm / 620 mm = 34.84, so 35"));
    QCOMPARE(d->bezelBox({ 0, 3 }, false)->value(), 17);
    QCOMPARE(d->bezelBox({ 0, 3 }, true)->value(), 35);
    QTest::mouseClick(d->opt_mount[1], Qt::LeftButton);
    QCOMPARE(d->bezelValues(0), (std::array<int, 8> { 35, 35, 35, 35, 17, 17, 17, 17 }));

    // The figures go out only once the operator says they are pixels, and
    // only with every figure known.
    d->place({ 0, 1 }, 1);
    d->place({ 1, 1 }, 2);
    d.messages.answers = { true };
    w.sim->clearRecord();
    QTest::mouseClick(d->chk_bezel_pixels, Qt::LeftButton);
    QVERIFY(d.send().isEmpty());
    QCOMPARE(d.messages.take(),
        (RecordingMessages::Boxes { box("exclamation",
            "The bezel figures of 02:5A:52:4E:00:01 are not known: type the output pixels, or untick \"The "
            "controller takes these figures as pixels\" !") }));
    QCOMPARE(w.got(1), QByteArray());
    // Typed pixels; a figure edited by hand goes as it stands.
    Designer::type(d->pixelsBox(1, false), QStringLiteral("1280"));
    Designer::type(d->pixelsBox(1, true), QStringLiteral("720"));
    QCOMPARE(d->bezelValues(1), (std::array<int, 8> { 23, 23, 23, 23, 12, 12, 12, 12 }));
    Designer::type(d->bezelBox({ 1, 2 }, true), QStringLiteral("40"));
    d.messages.answers = { true };
    QCOMPARE(d.send().size(), 2);
    QCOMPARE(w.got(1),
        QByteArray("SMNC 2 1 1\r\nSCO 1 2\r\n"
                   "SCBH 1 23\r\nSCBH 2 23\r\nSCBH 3 23\r\nSCBH 4 23\r\nSCBV 1 12\r\nSCBV 2 40\r\nSCBV 3 12\r\nSCBV 4 "
                   "12\r\n"));
    QCOMPARE(w.sim->controller(0)->bezelH(4), 35);
    QCOMPARE(w.sim->controller(1)->bezelV(2), 40);
    QCOMPARE(d.messages.take().last(), box("information", "The layout and the bezel figures went to 2 controllers."));
}

// The design's pixels agree with the names the I/O page shows (both come
// from the value table's choices).
void TestWallDesigner::pixelsFollowTheResolutionNames()
{
    QStringList names;
    for (const Choice &c : row(Value::Resolution).choices)
        names << QString::fromLatin1(c.name.data(), qsizetype(c.name.size()));
    QCOMPARE(names.size(), 17);
    static const QRegularExpression sized(QStringLiteral("^(\\d+)x(\\d+) "));
    static const QRegularExpression lines(QStringLiteral("^(\\d+)p\\d+$"));
    for (int r = 0; r < names.size(); ++r) {
        std::optional<QSize> want;
        if (const auto m = sized.match(names[r]); m.hasMatch())
            want = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        else if (const auto m = lines.match(names[r]); m.hasMatch())
            want = QSize(m.captured(1).toInt() * 16 / 9, m.captured(1).toInt()); // sixteen by nine
        QVERIFY2(want || names[r] == QLatin1String("Native"), qPrintable(names[r]));
        QCOMPARE(resolutionPixels(r), want);
    }
}

// A state put back into the model (as an undo step will) is what the window
// shows: boxes, screens, chips, figures, and what Send and Save would write.
void TestWallDesigner::drawsWhatTheModelHolds()
{
    Wall w;
    QVERIFY(w.open(2));
    Designer d;
    QVERIFY(d.open(w));
    const WallDesignModel::State before = d->model().state();
    const WallFile fileBefore = d->wallFile();
    d.setSize(2, 3); // the rows alone
    drag(d->chip({ 1, 2 }), d->screen(6));
    Designer::type(d->txt_frame_left, QStringLiteral("20"));
    QTest::mouseClick(d->chk_bezel_pixels, Qt::LeftButton);
    QTest::mouseClick(d->opt_mount[1], Qt::LeftButton);
    const WallDesignModel::State after = d->model().state();
    const QList<QByteArray> sent { joined(d->sendPlan(0).lines()), joined(d->sendPlan(1).lines()) };
    QVERIFY(after != before);

    QSignalSpy changed(&d->model(), &WallDesignModel::changed);
    d->model().restore(before);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(d->screenCount(), 4);
    QVERIFY(!d->screen(5));
    QCOMPARE(d->txt_wall_rows->value(), 2);
    QCOMPARE(d->txt_frame_left->value(), 8.5);
    QVERIFY(d->opt_mount[0]->isChecked());
    QVERIFY(!d->chk_bezel_pixels->isChecked());
    QCOMPARE(d->chip({ 1, 2 })->accessibleName(), QStringLiteral("Out B, not placed"));
    QCOMPARE(d->bezelBox({ 0, 1 }, false)->value(), 30);
    QCOMPARE(d->wallFile(), fileBefore);
    QCOMPARE(d->model().state(), before); // drawing it changed nothing

    d->model().restore(after);
    QCOMPARE(d->txt_wall_rows->value(), 3);
    QCOMPARE(d->screen(6)->accessibleName(), QStringLiteral("02:5A:52:4E:00:01 Out B"));
    QCOMPARE(d->chip({ 1, 2 })->accessibleName(), QStringLiteral("Out B, column 2, row 3"));
    QCOMPARE(d->txt_frame_left->value(), 20.0);
    QVERIFY(d->opt_mount[1]->isChecked());
    QVERIFY(d->chk_bezel_pixels->isChecked());
    QCOMPARE(d->model().state(), after);
    QCOMPARE(joined(d->sendPlan(1).lines()), sent[1]);
    QCOMPARE(joined(d->sendPlan(0).lines()), sent[0]);
}

void TestWallDesigner::sendToTen()
{
    Wall w;
    QVERIFY(w.open(10));
    Designer d;
    QVERIFY(d.open(w));
    d.setSize(8, 5);
    QTest::mouseClick(d->btn_designer_fill, Qt::LeftButton);
    w.sim->clearRecord();
    const auto results = d.send();
    QCOMPARE(results.size(), 10);
    for (const JobResult &r : results)
        QCOMPARE(r.outcome, Outcome::Done);
    QCOMPARE(
        d.messages.take(), (RecordingMessages::Boxes { box("information", "The layout went to 10 controllers.") }));
    // Per controller: what the manual row writes for each
    // output in turn, and the controller holds it.
    QCOMPARE(w.got(0),
        QByteArray("SMNC 8 5 1\r\nSCO 1 1\r\nSMNC 8 5 2\r\nSCO 2 2\r\nSMNC 8 5 3\r\nSCO 3 3\r\nSMNC 8 5 4\r\nSCO 4 "
                   "4\r\n"));
    for (int i = 0; i < 10; ++i) {
        QByteArray want;
        for (int o = 1; o <= 4; ++o) {
            const int p = 4 * i + o;
            want += joined(Plan(seq::layout(8, 5, o, p)).lines());
            QCOMPARE(w.sim->controller(i)->state().wall.layout[std::size_t(o - 1)], (sim::OutputLayout { 8, 5, p }));
        }
        QCOMPARE(w.got(i), want);
        QCOMPARE(d->progressBar(i)->value(), 100);
        QCOMPARE(d->stateLabel(i)->text(), QStringLiteral("Unit %1, 1080p60 (1920 x 1080), sent").arg(3 + i));
    }
    QVERIFY(!d->btn_designer_retry->isEnabled());
}

void TestWallDesigner::silentControllerAndSendAgain()
{
    Wall w;
    QVERIFY(w.open(10, 1500));
    Designer d;
    QVERIFY(d.open(w));
    d.setSize(8, 5);
    QTest::mouseClick(d->btn_designer_fill, Qt::LeftButton);
    sim::Faults silent;
    silent.silentMnemonics = { QStringLiteral("SCO") };
    w.sim->controller(7)->setFaults(silent);
    w.links->abort(9);
    QTRY_VERIFY(!w.links->isConnected(9));
    w.sim->clearRecord();

    auto results = d.send();
    QCOMPARE(results.size(), 10);
    QCOMPARE(results[7].outcome, Outcome::NoReply);
    QCOMPARE(d.messages.take(),
        (RecordingMessages::Boxes { box("exclamation",
            "The layout went to 8 of 10 controllers; not to 02:5A:52:4E:00:07 (no reply to SCO within 1500 ms after 2 "
            "of 8 lines, the last answered \"SMNC 8 5 1\": partly restored), 02:5A:52:4E:00:09 (not connected). "
            "\"Send again to failed\" tries those again.") }));
    QCOMPARE(d->failed(), (QList<int> { 7, 9 }));
    QCOMPARE(w.got(7), QByteArray("SMNC 8 5 1\r\nSCO 1 29\r\n"));
    QCOMPARE(w.got(9), QByteArray());
    QCOMPARE(d->stateLabel(7)->text(),
        QStringLiteral("Unit 10, 1080p60 (1920 x 1080), no reply to SCO within 1500 ms after 2 of 8 lines, the last "
                       "answered \"SMNC 8 5 1\": partly restored"));

    // Again, with the controller answering and the other connected: only
    // those two are sent to.
    w.sim->controller(7)->setFaults({});
    QSignalSpy read(d.d.get(), &WallDesigner::readFinished);
    w.links->connectLink(9);
    QVERIFY(read.wait(10000)); // it is read once it connects
    w.sim->clearRecord();
    QVERIFY(d->btn_designer_retry->isEnabled());
    results = d.send(d->btn_designer_retry);
    QCOMPARE(results.keys(), (QList<int> { 7, 9 }));
    QCOMPARE(d.messages.take(), (RecordingMessages::Boxes { box("information", "The layout went to 2 controllers.") }));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(w.got(i).isEmpty(), i != 7 && i != 9);
    QCOMPARE(w.got(7),
        QByteArray("SMNC 8 5 1\r\nSCO 1 29\r\nSMNC 8 5 2\r\nSCO 2 30\r\nSMNC 8 5 3\r\nSCO 3 31\r\nSMNC 8 5 4\r\n"
                   "SCO 4 32\r\n"));
    QCOMPARE(w.sim->controller(9)->state().wall.layout[3], (sim::OutputLayout { 8, 5, 40 }));
    QVERIFY(!d->btn_designer_retry->isEnabled());
}

void TestWallDesigner::newListOfControllers()
{
    Wall w;
    QVERIFY(w.open(3));
    Designer d;
    QVERIFY(d.open(w));
    d.setSize(2, 2);
    d->place({ 0, 1 }, 1);
    d->place({ 2, 3 }, 4);
    // A send under way when the list changes: its links go with it.
    sim::Faults late;
    late.replyDelayMs = 200;
    w.sim->controller(0)->setFaults(late);
    d.messages.answers = { true };
    QTest::mouseClick(d->btn_designer_send, Qt::LeftButton);
    QVERIFY(d->sending());
    // Listed again in another order, one gone: outputs stay with their controller.
    w.links->setControllers({ { macOf(2), QStringLiteral("127.0.0.4") }, { macOf(1), QStringLiteral("127.0.0.3") } });
    QVERIFY(!d->sending());
    QVERIFY(d->btn_designer_send->isEnabled());
    QCOMPARE(placements(*d.d, 2), (QList<int> { 0, 0, 4, 0, 0, 0, 0, 0 }));
    QCOMPARE(d->screen(4)->accessibleName(), QStringLiteral("02:5A:52:4E:00:02 Out C"));
    QCOMPARE(d->chip({ 1, 1 })->accessibleDescription(), QStringLiteral("02:5A:52:4E:00:01 Out A"));
    d.messages.take();
}

void TestWallDesigner::closingStopsASend()
{
    Wall w;
    QVERIFY(w.open(1));
    sim::Faults late;
    late.replyDelayMs = 1000;
    w.sim->controller(0)->setFaults(late);
    Designer d;
    QVERIFY(d.open(w));
    QTest::mouseClick(d->btn_designer_fill, Qt::LeftButton);
    w.sim->clearRecord();
    QSignalSpy done(d.d.get(), &WallDesigner::sendFinished);
    QTest::mouseClick(d->btn_designer_send, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.got(0).contains("SMNC 2 2 1"), 10000);
    d->close();
    QVERIFY(done.wait(10000));
    const auto results = done.at(0).at(0).value<QMap<int, JobResult>>();
    QCOMPARE(results.value(0).outcome, Outcome::Cancelled);
    QVERIFY(!w.got(0).contains("SMNC 2 2 2"));
    // A window that is not shown tells nobody.
    QCOMPARE(d.messages.take(), RecordingMessages::Boxes {});
}

void TestWallDesigner::everyEditUndoneAndRedone()
{
    Wall w;
    QVERIFY(w.open(3));
    QTemporaryDir dir;
    Designer d;
    QVERIFY(d.open(w));
    d->setDisplayModelsPath(dir.filePath(QStringLiteral("display-models.json")));
    DisplayModels kept(dir.filePath(QStringLiteral("display-models.json")));
    QString error;
    QVERIFY(kept.add({ QStringLiteral("Lobby 55in"), { 1209.6, 680.4, 1.8, 1.8, 1.8, 2.2, false } }, &error));
    QVERIFY(kept.save(&error));
    d->setDisplayModelsPath(kept.path());
    d.setSize(3, 2);
    d->undoStack()->clear();

    // What the operator does, one undo step each: typing in a box is one
    // step however many keys it took.
    const QList<std::pair<const char *, std::function<void()>>> edits {
        { "drag a chip",
            [&] {
                drag(d->chip({ 0, 1 }), d->screen(1));
            } },
        { "keyboard place",
            [&] {
                keyPlace(*d.d, { 1, 2 }, 5);
            } },
        { "drag a screen onto another (swap)", [&] { drag(d->screen(5), d->screen(1)); } },
        { "Delete on a screen",
            [&] {
                d->screen(5)->setFocus();
                QTest::keyClick(d->screen(5), Qt::Key_Delete);
            } },
        { "Fill in order", [&] { QTest::mouseClick(d->btn_designer_fill, Qt::LeftButton); } },
        { "columns typed", [&] { Designer::type(d->txt_wall_columns, QStringLiteral("4")); } },
        { "width typed", [&] { Designer::type(d->txt_screen_width, QStringLiteral("1209.6")); } },
        { "frame typed", [&] { Designer::type(d->txt_frame_top, QStringLiteral("2.25")); } },
        { "portrait", [&] { QTest::mouseClick(d->opt_mount[1], Qt::LeftButton); } },
        { "display model", [&] { choose(d->cbo_display_model, 1); } },
        { "pixels typed", [&] { Designer::type(d->pixelsBox(2, false), QStringLiteral("1280")); } },
        { "H figure typed",
            [&] {
                Designer::type(d->bezelBox({ 1, 3 }, false), QStringLiteral("123"));
            } },
        { "figures as pixels", [&] { QTest::mouseClick(d->chk_bezel_pixels, Qt::LeftButton); } },
    };
    QList<Snapshot> seen { snapshot(*d.d) };
    for (const auto &[what, doIt] : edits) {
        doIt();
        QVERIFY2(!(snapshot(*d.d) == seen.last()), what);
        seen << snapshot(*d.d);
        QVERIFY2(d->undoStack()->count() == seen.size() - 1, what);
    }
    QCOMPARE(d->model().screenModel(), QStringLiteral("Lobby 55in"));
    QCOMPARE(d->txt_screen_width->value(), 1209.6);

    // Back step by step to the start, by key and by button, and forward.
    for (qsizetype k = seen.size() - 2; k >= 0; --k) {
        if (k % 2)
            undoKey(*d.d);
        else
            QTest::mouseClick(d->btn_designer_undo, Qt::LeftButton);
        QVERIFY2(snapshot(*d.d) == seen[k], edits[k].first);
    }
    QVERIFY(!d->btn_designer_undo->isEnabled());
    QCOMPARE(d->txt_screen_width->value(), 1100.0); // the boxes show it too
    QCOMPARE(d->cbo_display_model->currentIndex(), 0);
    for (qsizetype k = 1; k < seen.size(); ++k) {
        if (k % 2)
            undoKey(*d.d, true);
        else
            QTest::mouseClick(d->btn_designer_redo, Qt::LeftButton);
        QVERIFY2(snapshot(*d.d) == seen[k], edits[k - 1].first);
    }
    QVERIFY(!d->btn_designer_redo->isEnabled());

    // Send is no step: what goes is the plan of the wall as redone.
    w.sim->clearRecord();
    const int steps = d->undoStack()->count();
    d.messages.answers << true; // outputs left over from the 3 x 2 wall
    QCOMPARE(d.send().size(), 2); // controller 2 has nothing placed
    d.messages.take();
    QCOMPARE(d->undoStack()->count(), steps);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(w.got(i), seen.last().plans[i]);
    QVERIFY(w.got(0).contains("SCBH 1 "));
    QCOMPARE(w.got(2), QByteArray());
    // An undo after typing goes back to before the typing, not a key back.
    Designer::type(d->txt_frame_left, QStringLiteral("3.75"));
    QCOMPARE(d->undoStack()->count(), steps + 1);
    QTest::mouseClick(d->btn_designer_undo, Qt::LeftButton);
    QVERIFY(snapshot(*d.d) == seen.last());
}

void TestWallDesigner::unsavedMarkAndQuestion()
{
    Wall w;
    QVERIFY(w.open(2));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wall.json"));
    Designer d;
    QVERIFY(d.open(w));
    d->setAskPath([&](QWidget *, bool, const QString &) { return path; });
    QVERIFY(!d->isWindowModified());
    QVERIFY(d->confirmDiscard()); // nothing to lose: no question
    QCOMPARE(d.messages.take(), RecordingMessages::Boxes {});

    drag(d->chip({ 0, 1 }), d->screen(2));
    QVERIFY(d->isWindowModified());
    QCOMPARE(d->windowTitle(), QStringLiteral("Wall designer[*]"));
    undoKey(*d.d);
    QVERIFY(!d->isWindowModified()); // back where it was opened
    undoKey(*d.d, true);
    QVERIFY(d->isWindowModified());

    const QString question = QStringLiteral("The wall design has changes that are not saved. Close it and lose them ?");
    d.messages.answers << false << true;
    QVERIFY(!d->confirmDiscard());
    QVERIFY(d->confirmDiscard());
    QCOMPARE(d.messages.take(), (RecordingMessages::Boxes { { "question", question }, { "question", question } }));

    QTest::mouseClick(d->btn_designer_save, Qt::LeftButton);
    QVERIFY(QFile::exists(path));
    QVERIFY(!d->isWindowModified());
    QCOMPARE(d->windowTitle(), QStringLiteral("Wall designer"));
    QVERIFY(d->confirmDiscard());
    // Undone past the save: unsaved again; redone to it: saved.
    undoKey(*d.d);
    QVERIFY(d->isWindowModified());
    undoKey(*d.d, true);
    QVERIFY(!d->isWindowModified());
    Designer::type(d->txt_frame_right, QStringLiteral("4"));
    QVERIFY(d->isWindowModified());
    // Opening is a fresh start: saved, nothing to undo.
    QVERIFY(d->openFile(path));
    QVERIFY(!d->isWindowModified());
    QCOMPARE(d->undoStack()->count(), 0);
    QCOMPARE(d->txt_frame_right->value(), 8.5);
    QCOMPARE(d.messages.take(), RecordingMessages::Boxes {});
}

// Open over unsaved edits asks first: No keeps the wall and asks for no
// file, Yes opens it; a saved wall opens without a word.
void TestWallDesigner::openOverUnsavedAsks()
{
    Wall w;
    QVERIFY(w.open(2));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wall.json"));
    Designer d;
    QVERIFY(d.open(w));
    int asked = 0; // the file dialogs shown
    d->setAskPath([&](QWidget *, bool, const QString &) {
        ++asked;
        return path;
    });
    drag(d->chip({ 0, 1 }), d->screen(2));
    QTest::mouseClick(d->btn_designer_save, Qt::LeftButton);
    QVERIFY(!d->isWindowModified());
    const WallDesignModel saved = d->model();
    drag(d->chip({ 1, 1 }), d->screen(1));
    Designer::type(d->txt_frame_left, QStringLiteral("3.75"));
    QVERIFY(d->isWindowModified());
    const WallDesignModel edited = d->model();
    const QList<int> editedPlaces = placements(*d.d, 2);
    QVERIFY(!(edited == saved));
    const int steps = d->undoStack()->count();
    QCOMPARE(d.messages.take(), RecordingMessages::Boxes {});

    const RecordingMessages::Box question { QStringLiteral("question"),
        QStringLiteral("The wall design has changes that are not saved. Open another wall and lose them ?") };
    asked = 0;
    d.messages.answers << false;
    QTest::mouseClick(d->btn_designer_open, Qt::LeftButton);
    QCOMPARE(d.messages.take(), RecordingMessages::Boxes { question });
    QCOMPARE(asked, 0);
    QVERIFY(d->model() == edited);
    QCOMPARE(placements(*d.d, 2), editedPlaces);
    QCOMPARE(d->txt_frame_left->value(), 3.75);
    QCOMPARE(d->undoStack()->count(), steps);
    QVERIFY(d->isWindowModified());
    QCOMPARE(d->windowTitle(), QStringLiteral("Wall designer[*]"));

    d.messages.answers << true;
    QTest::mouseClick(d->btn_designer_open, Qt::LeftButton);
    QCOMPARE(d.messages.take(), RecordingMessages::Boxes { question });
    QCOMPARE(asked, 1);
    QVERIFY(d->model() == saved);
    QCOMPARE(d->txt_frame_left->value(), 8.5);
    QVERIFY(!d->isWindowModified());
    QCOMPARE(d->undoStack()->count(), 0);

    // Saved: opened at once.
    QTest::mouseClick(d->btn_designer_open, Qt::LeftButton);
    QCOMPARE(d.messages.take(), RecordingMessages::Boxes {});
    QCOMPARE(asked, 2);
    QVERIFY(d->model() == saved);
}

void TestWallDesigner::displayModels()
{
    Wall w;
    QVERIFY(w.open(1));
    QTemporaryDir dir;
    const QString models = dir.filePath(QStringLiteral("display-models.json"));
    const QString wallPath = dir.filePath(QStringLiteral("wall.json"));
    QStringList names; // what the name box is answered, in turn
    QStringList asked;
    auto answer = [&](QWidget *, const QString &title, const QString &, const QString &suggested) {
        asked << title + QLatin1Char('|') + suggested;
        return names.isEmpty() ? QString() : names.takeFirst();
    };
    ScreenSize typed;
    {
        Designer d;
        QVERIFY(d.open(w));
        d->setDisplayModelsPath(models);
        d->setAskText(answer);
        d->setAskPath([&](QWidget *, bool, const QString &) { return wallPath; });
        QCOMPARE(d->cbo_display_model->count(), 1); // sizes as typed only

        // Typed in inches, held in millimetres.
        choose(d->cbo_size_unit, 1);
        QCOMPARE(d->txt_screen_width->suffix(), QStringLiteral(" in"));
        QCOMPARE(d->txt_screen_width->value(), 43.307); // 1100 mm
        Designer::type(d->txt_screen_width, QStringLiteral("47.62"));
        Designer::type(d->txt_screen_height, QStringLiteral("26.79"));
        Designer::type(d->txt_frame_bottom, QStringLiteral("0.1"));
        typed = d->design().screen;
        QCOMPARE(typed.activeWidth, 1209.548);
        QCOMPARE(typed.activeHeight, 680.466);
        QCOMPARE(typed.frameBottom, 2.54);
        QCOMPARE(typed.frameTop, 8.5); // untouched, not rounded through inches
        choose(d->cbo_size_unit, 0);
        QCOMPARE(d->txt_screen_width->value(), 1209.55);
        QCOMPARE(d->design().screen, typed);

        // Saved as a model: asked its name; a cancel saves nothing.
        QTest::mouseClick(d->btn_model_save, Qt::LeftButton);
        QVERIFY(!QFile::exists(models));
        names << QStringLiteral("  Lobby 55in ");
        QTest::mouseClick(d->btn_model_save, Qt::LeftButton);
        QCOMPARE(asked, (QStringList { "Save as model|", "Save as model|" }));
        QVERIFY(QFile::exists(models));
        QCOMPARE(d->model().screenModel(), QStringLiteral("Lobby 55in"));
        QCOMPARE(d->cbo_display_model->currentText(), QStringLiteral("Lobby 55in"));
        QTest::mouseClick(d->btn_designer_save, Qt::LeftButton);
        QCOMPARE(d.messages.take(), RecordingMessages::Boxes {});
    }
    QFile f(wallPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject screen
        = QJsonDocument::fromJson(f.readAll()).object().value("wall").toObject().value("screen").toObject();
    QCOMPARE(screen.value("model").toString(), QStringLiteral("Lobby 55in"));
    QCOMPARE(screen.value("active_width_mm").toDouble(), 1209.548);

    // Another window, the same user: the model is there; choosing it is one
    // step that fills all six boxes.
    Designer d;
    QVERIFY(d.open(w));
    d->setDisplayModelsPath(models);
    d->setAskText(answer);
    QCOMPARE(d->cbo_display_model->count(), 2);
    QTest::mouseClick(d->opt_mount[1], Qt::LeftButton);
    d->undoStack()->clear();
    choose(d->cbo_display_model, 1);
    ScreenSize hung = typed;
    hung.portrait = true;
    QCOMPARE(d->design().screen, hung);
    QCOMPARE(d->txt_frame_bottom->value(), 2.54);
    QCOMPARE(d->undoStack()->count(), 1);
    // A millimetre typed is no model's any more.
    Designer::type(d->txt_frame_left, QStringLiteral("2"));
    QCOMPARE(d->model().screenModel(), QString());
    QCOMPARE(d->cbo_display_model->currentIndex(), 0);
    QTest::mouseClick(d->btn_designer_undo, Qt::LeftButton);
    QCOMPARE(d->cbo_display_model->currentText(), QStringLiteral("Lobby 55in"));

    // Renamed: the wall's name follows. Deleted: the wall keeps its name.
    names << QStringLiteral("Lobby 55");
    QTest::mouseClick(d->btn_model_rename, Qt::LeftButton);
    QCOMPARE(d->model().screenModel(), QStringLiteral("Lobby 55"));
    d.messages.answers << true;
    QTest::mouseClick(d->btn_model_delete, Qt::LeftButton);
    QCOMPARE(
        d.messages.take(), (RecordingMessages::Boxes { { "question", "Delete the display model \"Lobby 55\" ?" } }));
    DisplayModels reread(models);
    QString error;
    QVERIFY2(reread.load(&error), qPrintable(error));
    QVERIFY(reread.models().isEmpty());
    QCOMPARE(d->model().screenModel(), QStringLiteral("Lobby 55"));
    QVERIFY(!d->btn_model_delete->isEnabled());

    // A file's model this computer does not keep is opened all the same.
    Designer e;
    QVERIFY(e.open(w));
    e->setDisplayModelsPath(models);
    QVERIFY(e->openFile(wallPath));
    QCOMPARE(e->model().screenModel(), QStringLiteral("Lobby 55in"));
    QCOMPARE(e->cbo_display_model->currentText(), QStringLiteral("Lobby 55in (not in your models)"));
    QCOMPARE(e->design().screen.activeWidth, 1209.548);
}

void TestWallDesigner::identifyOneController()
{
    Wall w;
    QVERIFY(w.open(3));
    Designer d;
    QVERIFY(d.open(w));
    d->setIdentifyMs(1500);
    QTest::mouseClick(d->btn_designer_fill, Qt::LeftButton);
    const int steps = d->undoStack()->count();
    w.sim->clearRecord();
    QTest::mouseClick(d->identifyButton(1), Qt::LeftButton);
    // Marked at once: its four chips and the screens they are on.
    QVERIFY(d->identifying(1));
    QVERIFY(!d->identifying(0) && !d->identifying(2));
    QVERIFY(d->stateLabel(1)->text().contains(QLatin1String("identifying")));
    for (int o = 1; o <= 4; ++o) {
        QVERIFY(d->chip({ 1, o })->accessibleName().endsWith(QLatin1String(", identifying")));
        QVERIFY(!d->chip({ 0, o })->accessibleName().contains(QLatin1String("identifying")));
    }
    for (int p = 1; p <= d->screenCount(); ++p)
        QCOMPARE(d->screen(p)->accessibleName().endsWith(QLatin1String(", identifying")),
            d->screen(p)->held().controller == 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.got(1), QByteArray("SOSDI\r\n"), 10000);
    // The others get nothing: a marker line on each arrives alone.
    for (int i : { 0, 2 }) {
        w.links->run(i, Plan(seq::command("MARK\r\n")));
        QTRY_COMPARE_WITH_TIMEOUT(w.got(i), QByteArray("MARK\r\n"), 10000);
    }
    QCOMPARE(w.got(1), QByteArray("SOSDI\r\n"));
    QCOMPARE(d->undoStack()->count(), steps); // no edit
    QTRY_VERIFY_WITH_TIMEOUT(!d->identifying(1), 20000);
    QVERIFY(!d->stateLabel(1)->text().contains(QLatin1String("identifying")));
    for (int o = 1; o <= 4; ++o)
        QVERIFY(!d->chip({ 1, o })->accessibleName().contains(QLatin1String("identifying")));
    for (int p = 1; p <= d->screenCount(); ++p)
        QVERIFY(!d->screen(p)->accessibleName().contains(QLatin1String("identifying")));
    QCOMPARE(d.messages.take(), RecordingMessages::Boxes {});
}

// Pictures for the documentation, on a real display only.
void TestWallDesigner::pictures()
{
    const QString folder = qEnvironmentVariable("TV_DESIGNER_SHOT");
    if (folder.isEmpty())
        QSKIP("TV_DESIGNER_SHOT names no folder");
    {
        Wall w;
        QVERIFY(w.open(3));
        Designer d;
        QVERIFY(d.open(w));
        d->resize(1180, 760);
        d.setSize(4, 3);
        const QList<std::pair<OutputRef, int>> half { { { 0, 1 }, 1 }, { { 0, 2 }, 2 }, { { 0, 3 }, 5 },
            { { 0, 4 }, 6 }, { { 1, 1 }, 3 }, { { 1, 2 }, 7 } };
        for (const auto &[o, p] : half)
            drag(d->chip(o), d->screen(p));
        keyPlace(*d.d, { 1, 3 }, 8);
        QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
        d->pick({ 2, 1 });
        QTest::keyClick(d->focusWidget(), Qt::Key_Right);
        QVERIFY(d->grab().save(folder + QStringLiteral("/tv-designer-4x3.png")));
    }
    {
        Wall w;
        QVERIFY(w.open(10));
        Designer d;
        QVERIFY(d.open(w));
        d->resize(1180, 760);
        d.setSize(8, 5);
        QTest::mouseClick(d->btn_designer_fill, Qt::LeftButton);
        QTest::mouseClick(d->chk_bezel_pixels, Qt::LeftButton);
        QCOMPARE(d.send().size(), 10);
        d.messages.take();
        QVERIFY(d->grab().save(folder + QStringLiteral("/tv-designer-8x5.png")));
    }
    {
        // Identifying the second controller: its outputs and their screens marked.
        Wall w;
        QVERIFY(w.open(3));
        Designer d;
        QVERIFY(d.open(w));
        d->resize(1180, 760);
        d.setSize(4, 3);
        QTest::mouseClick(d->btn_designer_fill, Qt::LeftButton);
        d->setIdentifyMs(60000);
        QTest::mouseClick(d->identifyButton(1), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.got(1).endsWith("SOSDI\r\n"), 10000);
        QVERIFY(d->identifying(1));
        QVERIFY(d->grab().save(folder + QStringLiteral("/tv-designer-identify.png")));
    }
}

QTEST_MAIN(TestWallDesigner)
#include "tst_tv_wall_designer.moc"
