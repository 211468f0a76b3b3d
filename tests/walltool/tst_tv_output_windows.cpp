// Page "TV Wall (3)", the manual output windows, driven as an operator
// against simulated controllers: what a slider writes and when, the reset,
// and the read-back of all 16 offsets.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QStyleOptionSlider>
#include <QTest>

#include "pages/window_page.h"
#include "tv_window_rig.h"

using namespace tv;
using namespace rig;

namespace {

const QByteArray kWindowRead = "RCHS 1\r\nRCHS 2\r\nRCHS 3\r\nRCHS 4\r\n"
                               "RCHE 1\r\nRCHE 2\r\nRCHE 3\r\nRCHE 4\r\n"
                               "RCVS 1\r\nRCVS 2\r\nRCVS 3\r\nRCVS 4\r\n"
                               "RCVE 1\r\nRCVE 2\r\nRCVE 3\r\nRCVE 4\r\n";

// Where an operator grabs the thumb.
QPoint handleCentre(QSlider *s)
{
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.singleStep = s->singleStep();
    opt.pageStep = s->pageStep();
    opt.upsideDown = s->invertedAppearance();
    opt.subControls = QStyle::SC_All;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
}

} // namespace

class TestOutputWindows : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void init() { clearBoxes(); }
    void cleanup() { tearDown(); }

    void dragWritesOnceOnRelease();
    void mouseDragToTheEnd();
    void stepWritesSignedOffset_data();
    void stepWritesSignedOffset();
    void reset_data();
    void reset();
    void readBack();
    void readBackTakesOnlyTheAwaitedTag();
    void readBackBeyondTheSlider();
    void readBackValueNotANumber();
    void readBackButtonsAndProgress();
    void readBackWithoutAnswer();

private:
    // One controller, connected, page "TV Wall (3)" shown.
    void open(const std::function<void(Form1Options &)> &tweak = {});
    // Puts slider i at `value` and forgets what that wrote.
    void place(int i, int value);
    // All the controller has received once what was written so far is in:
    // a mark goes out after it and is cut off again.
    QByteArray settled();
    WindowPage *page() { return m_w->page<WindowPage>(); }
};

void TestOutputWindows::open(const std::function<void(Form1Options &)> &tweak)
{
    rig(1, -1, tweak);
    connectAll();
    click(m_w->opt_tv4);
    QCOMPARE(m_w->pageArea->currentWidget(), page());
}

void TestOutputWindows::place(int i, int value)
{
    page()->HS_A[i]->setValue(value);
    QVERIFY(!settled().isEmpty());
    m_sim->clearRecord();
}

QByteArray TestOutputWindows::settled()
{
    static const QByteArray mark = "RVER\r\n";
    m_w->links().run(0, tv::LinkSet::lineJob(tv::seq::command(mark)));
    if (!QTest::qWaitFor([&] { return got(0).endsWith(mark); }))
        return "(mark never arrived) " + got(0);
    return got(0).chopped(mark.size());
}

void TestOutputWindows::dragWritesOnceOnRelease()
{
    open();
    WindowPage *p = page();
    // Before anything is read or moved.
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(p->HS_A[i]->value(), 0);
        QCOMPARE(p->value_posi[i]->text(), QStringLiteral("Value"));
    }
    place(2, 255);
    QSlider *s = p->HS_A[2]; // H start, Out C
    // As a drag moves the thumb: pressed, moved in steps, released.
    s->setSliderDown(true);
    for (int v = 260; v <= 300; v += 10)
        s->setSliderPosition(v);
    QCOMPARE(p->value_posi[2]->text(), QStringLiteral("+45"));
    QCOMPARE(s->value(), 255);
    s->setSliderDown(false);
    // Nothing during the drag, one line for all of it.
    QCOMPARE(settled(), QByteArray("SPCHS  3 45\r\n"));
    QCOMPARE(p->value_posi[2]->text(), QStringLiteral("+45"));
    QCOMPARE(ctl(0)->windowOffset(2), 45);
    QVERIFY(m_msgs.shown.isEmpty());
}

void TestOutputWindows::mouseDragToTheEnd()
{
    open();
    WindowPage *p = page();
    QSlider *s = p->HS_A[13]; // V end, Out B
    const QPoint from = handleCentre(s);
    QTest::mousePress(s, Qt::LeftButton, {}, from);
    QTest::mouseMove(s, from + QPoint(s->width() / 2, 0));
    QTest::mouseMove(s, QPoint(s->width() + 40, from.y()));
    QCOMPARE(p->value_posi[13]->text(), QStringLiteral("+255"));
    QCOMPARE(s->value(), 0);
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(s->width() + 40, from.y()));
    QCOMPARE(s->value(), 510);
    QCOMPARE(settled(), QByteArray("SPCVE  2 255\r\n"));
    QCOMPARE(ctl(0)->windowOffset(13), 255);
}

void TestOutputWindows::stepWritesSignedOffset_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("label");
    QTest::newRow("254: negative, 1") << 0 << 255 << int(Qt::Key_Left) << 254 << QByteArray("SMCHS  1 1\r\n") << "-1";
    QTest::newRow("255: positive, 0") << 5 << 254 << int(Qt::Key_Right) << 255 << QByteArray("SPCHE  2 0\r\n") << "+0";
    QTest::newRow("0: negative, 255") << 10 << 300 << int(Qt::Key_Home) << 0 << QByteArray("SMCVS  3 255\r\n")
                                      << "-255";
    QTest::newRow("510: positive, 255") << 15 << 0 << int(Qt::Key_End) << 510 << QByteArray("SPCVE  4 255\r\n")
                                        << "+255";
    QTest::newRow("page step") << 7 << 255 << int(Qt::Key_PageDown) << 254 << QByteArray("SMCHE  4 1\r\n") << "-1";
}

void TestOutputWindows::stepWritesSignedOffset()
{
    QFETCH(int, slider);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, value);
    QFETCH(QByteArray, line);
    QFETCH(QString, label);
    open();
    if (from != 0)
        place(slider, from);
    QSlider *s = page()->HS_A[slider];
    s->setFocus();
    QTest::keyClick(s, Qt::Key(key));
    QCOMPARE(s->value(), value);
    QCOMPARE(page()->value_posi[slider]->text(), label);
    QCOMPARE(settled(), line);
}

void TestOutputWindows::reset_data()
{
    QTest::addColumn<QList<int>>("values"); // before the reset; -1: as the window opened (0)
    QTest::addColumn<QByteArray>("written");
    QList<int> all255(16, 255);
    QList<int> one = all255;
    one[6] = 100;
    QByteArray fresh;
    for (const char *m : { "SPCHS", "SPCHE", "SPCVS", "SPCVE" })
        for (int n = 1; n <= 4; ++n)
            fresh += QByteArray(m) + "  " + QByteArray::number(n) + " 0\r\n";
    QTest::newRow("all at 255") << all255 << QByteArray();
    QTest::newRow("only slider 6 differs") << one << QByteArray("SPCHE  3 0\r\n");
    QTest::newRow("as the window opened") << QList<int>(16, -1) << fresh;
}

void TestOutputWindows::reset()
{
    QFETCH(QList<int>, values);
    QFETCH(QByteArray, written);
    open();
    WindowPage *p = page();
    for (int i = 0; i < 16; ++i)
        if (values[i] >= 0)
            p->HS_A[i]->setValue(values[i]);
    settled();
    m_sim->clearRecord();
    click(p->btn_posi[1]);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(p->HS_A[i]->value(), 255);
    QCOMPARE(settled(), written);
    if (!written.isEmpty())
        QCOMPARE(p->value_posi[6]->text(), QStringLiteral("+0"));
    QVERIFY(m_msgs.shown.isEmpty());
}

void TestOutputWindows::readBack()
{
    rig(1);
    sim::DeviceState st = ctl(0)->state();
    st.wall.window = { 0, 1, -1, 255, 40, 12, -12, -255, 7, 0, 0, 0, 0, 0, 200, -3 };
    ctl(0)->setState(st);
    connectAll();
    click(m_w->opt_tv4);
    WindowPage *p = page();
    click(p->btn_posi[0]);
    QVERIFY(m_msgs.shown.isEmpty());
    const QStringList labels { "+0", "+1", "-1", "+255", "+40", "+12", "-12", "-255", "+7", "+0", "+0", "+0", "+0",
        "+0", "+200", "-3" };
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(p->HS_A[i]->value(), 255 + st.wall.window[std::size_t(i)]);
        QCOMPARE(p->value_posi[i]->text(), labels[i]);
    }
    QCOMPARE(m_w->steps().step_window_read, 0);
    // The values read were not written back.
    QCOMPARE(settled(), kWindowRead);
    QCOMPARE(ctl(0)->state().wall, st.wall);
}

void TestOutputWindows::readBackTakesOnlyTheAwaitedTag()
{
    open();
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("RCHS") };
    ctl(0)->setFaults(f);
    WindowPage *p = page();
    QList<quint8> steps;
    // The H start replies come from here while the read waits for them.
    QTimer::singleShot(0, m_w.get(), [&] {
        DeviceLink *c = m_w->selectedLink();
        for (const char *r : { "CVSC001PVSV010\r\n", "CHEC001PHEV010\r\n", "CHSC001MHSV000\r\n", "CHSC002PHSV012\r\n",
                 "CHSC003XYZW012\r\n", "CHSC004PHSV255\r\n" }) {
            c->dispatch(r);
            steps << m_w->steps().step_window_read;
        }
    });
    click(p->btn_posi[0]);
    QVERIFY(m_msgs.shown.isEmpty());
    QCOMPARE(steps, (QList<quint8> { 1, 1, 2, 3, 4, 5 }));
    // Another marker is a negative offset, "000" too.
    const int values[] = { 255, 267, 243, 510 };
    const char *labels[] = { "-0", "+12", "-12", "+255" };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(p->HS_A[i]->value(), values[i]);
        QCOMPARE(p->value_posi[i]->text(), QLatin1String(labels[i]));
    }
    // The mismatched tags set neither V start nor H end of Out A; the
    // controller's own replies did.
    QCOMPARE(p->HS_A[8]->value(), 255);
    QCOMPARE(p->HS_A[4]->value(), 255);
    QCOMPARE(settled(), kWindowRead);
}

void TestOutputWindows::readBackBeyondTheSlider()
{
    rig(1);
    sim::DeviceState st = ctl(0)->state();
    st.wall.window[9] = 300; // V start, Out B
    st.wall.window[14] = -256; // V end, Out C
    st.wall.window[15] = 4;
    ctl(0)->setState(st);
    connectAll();
    click(m_w->opt_tv4);
    WindowPage *p = page();
    click(p->btn_posi[0]);
    // The read went on to the end, and the operator hears of both once.
    QCOMPARE(m_msgs.take(),
        Boxes { box("exclamation",
            "The device reported values its controls cannot show; they were left as they were: "
            "V Start Value Out B (+300), V End Value Out C (-256)") });
    for (int i : { 9, 14 }) {
        QCOMPARE(p->HS_A[i]->value(), 0);
        QCOMPARE(p->value_posi[i]->text(), QStringLiteral("Value"));
    }
    QCOMPARE(p->HS_A[8]->value(), 255);
    QCOMPARE(p->HS_A[15]->value(), 259);
    QCOMPARE(p->value_posi[15]->text(), QStringLiteral("+4"));
    QCOMPARE(settled(), kWindowRead);
}

void TestOutputWindows::readBackValueNotANumber()
{
    open();
    WindowPage *p = page();
    place(12, 300); // V end, Out A: +45
    sim::DeviceState st = ctl(0)->state();
    st.wall.window = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -7, 13, -14, 15 };
    ctl(0)->setState(st);
    // The device answers "RCVE 1" with "CVEC001MVEV2x5".
    sim::Faults f;
    f.replyValues.insert(QStringLiteral("RCVE 1"), { 0, "2x5" });
    ctl(0)->setFaults(f);
    QTest::mouseClick(p->btn_posi[0], Qt::LeftButton);
    // No wait for a reply that came: the read went on, and the operator
    // hears of the value once, as the device sent it.
    QCOMPARE(m_msgs.take(),
        Boxes { box("exclamation",
            "The device reported values its controls cannot show; they were left as they were: "
            "V End Value Out A (2x5)") });
    QCOMPARE(p->HS_A[12]->value(), 300);
    QCOMPARE(p->value_posi[12]->text(), QStringLiteral("+45"));
    for (int i = 0; i < 16; ++i) {
        if (i != 12)
            QCOMPARE(p->HS_A[i]->value(), 255 + st.wall.window[std::size_t(i)]);
    }
    QCOMPARE(p->value_posi[14]->text(), QStringLiteral("-14"));
    QCOMPARE(m_w->steps().step_window_read, 0);
    QVERIFY(p->btn_posi[0]->isEnabled() && p->btn_posi[1]->isEnabled());
    // Every edge was read, and nothing read was written back.
    QCOMPARE(settled(), kWindowRead);
    QCOMPARE(ctl(0)->state().wall, st.wall);
}

void TestOutputWindows::readBackButtonsAndProgress()
{
    // The frames stay unlocked, so the buttons show only what the page did.
    open([](Form1Options &o) { o.lockAfterMs = 60000; });
    WindowPage *p = page();
    QProgressBar *bar = m_w->system()->ProgressBar1;
    QSignalSpy progress(bar, &QProgressBar::valueChanged);
    QStringList during;
    const auto probe = connect(&m_w->links(), &LinkSet::replyReceived, m_w.get(),
        [&] { during << QStringLiteral("%1 %2").arg(p->btn_posi[0]->isEnabled()).arg(p->btn_posi[1]->isEnabled()); });
    click(p->btn_posi[0]);
    disconnect(probe);
    QVERIFY(m_msgs.shown.isEmpty());
    QCOMPARE(during, QStringList(16, QStringLiteral("0 0")));
    QVERIFY(p->btn_posi[0]->isEnabled() && p->btn_posi[1]->isEnabled());
    QList<int> values;
    for (const QList<QVariant> &args : progress)
        values << args.at(0).toInt();
    QCOMPARE(values, (QList<int> { 0, 25, 50, 75, 100 }));
    QVERIFY(!bar->isVisible());
}

void TestOutputWindows::readBackWithoutAnswer()
{
    open();
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("RCHE") };
    ctl(0)->setFaults(f);
    WindowPage *p = page();
    click(p->btn_posi[0]);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to RCHE from the device !") });
    QCOMPARE(got(0), kWindowRead.left(kWindowRead.indexOf("RCHE 2")));
    QCOMPARE(m_w->steps().step_window_read, 0);
    QVERIFY(p->btn_posi[0]->isEnabled() && p->btn_posi[1]->isEnabled());
    QVERIFY(!m_w->system()->ProgressBar1->isVisible());
    QVERIFY(p->isEnabled());
    // The page works again: a second read goes through once answered.
    ctl(0)->setFaults({});
    m_sim->clearRecord();
    click(p->btn_posi[0]);
    QVERIFY(m_msgs.shown.isEmpty());
    QCOMPARE(got(0), kWindowRead);
}

QTEST_MAIN(TestOutputWindows)
#include "tst_tv_output_windows.moc"
