// "Image Adjust" driven as an operator against simulated controllers: list
// choices and typed values, the row resets and "Picture Reset", and the
// read-back of the sixteen values, checking the exact bytes each controller
// received and every box shown.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "form1.h"
#include "pages/image_page.h"
#include "tv_window_rig.h"

using namespace tv;
using namespace rig;
using Row = ImagePage::Row;

namespace {

const QByteArray kImageReads = "RBRI 1\r\nRBRI 2\r\nRBRI 3\r\nRBRI 4\r\nRCON 1\r\nRCON 2\r\nRCON 3\r\nRCON 4\r\n"
                               "RSAT 1\r\nRSAT 2\r\nRSAT 3\r\nRSAT 4\r\nRHUE 1\r\nRHUE 2\r\nRHUE 3\r\nRHUE 4\r\n";

// Replaces a box's text by typing into the box, which hands the keys to its
// line edit, and confirms it with Enter.
void type(QComboBox *box, const QString &text)
{
    box->setFocus();
    box->lineEdit()->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    for (QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(box, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    QCOMPARE(box->currentText(), text);
    QTest::keyClick(box, Qt::Key_Return);
}

QStringList texts(ImagePage *p, std::initializer_list<Row> rows)
{
    QStringList out;
    for (Row r : rows)
        for (int k = 1; k <= 4; ++k)
            out << p->box(r, k)->currentText();
    return out;
}

} // namespace

class TestImagePage : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void init() { clearBoxes(); }
    void cleanup() { tearDown(); }

    void choice_data();
    void choice();
    void typedValue_data();
    void typedValue();
    void rowReset();
    void resetWait_data();
    void resetWait();
    void pictureReset_data();
    void pictureReset();
    void disconnected_data();
    void disconnected();

    void refresh();
    void refreshReadsUnitTwoOnly();
    void refreshValueOutOfRange();
    void refreshWithoutAnswer();

private:
    // `n` controllers, all connected, with "Image Adjust" shown.
    ImagePage *open(int n = 1)
    {
        rig(n);
        connectAll();
        for (int i = 1; i < n; ++i)
            if (!QTest::qWaitFor([&] { return m_w->links().isConnected(i); }))
                QTest::qFail("controller not connected", __FILE__, __LINE__);
        QTest::mouseClick(m_w->opt_image, Qt::LeftButton);
        return m_w->page<ImagePage>();
    }
    // Runs `fn` from the window's wait once controller 0 has received a
    // line holding `text`.
    void onArrival(const QByteArray &text, std::function<void()> fn)
    {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(m_sim.get(), &sim::Simulator::recorded, m_w.get(),
            [this, once, text, fn = std::move(fn)](const sim::RecordEntry &e) {
                if (e.controller != 0 || !e.bytes.contains(text))
                    return;
                disconnect(*once);
                QTimer::singleShot(0, m_w.get(), fn);
            });
    }
    void setImage(int controller, const std::array<std::array<int, 4>, 4> &image)
    {
        sim::DeviceState st = ctl(controller)->state();
        st.image = image;
        ctl(controller)->setState(st);
    }
};

void TestImagePage::choice_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("Contrast OUT C 75") << 1 << 3 << 75 << QByteArray("SCON 3 75\r\n");
    QTest::newRow("Brightness OUT A 0") << 0 << 1 << 0 << QByteArray("SBRI 1 0\r\n");
    QTest::newRow("Saturation OUT B 100") << 2 << 2 << 100 << QByteArray("SSAT 2 100\r\n");
    QTest::newRow("Hue OUT D 5") << 3 << 4 << 5 << QByteArray("SHUE 4 5\r\n");
}

void TestImagePage::choice()
{
    QFETCH(int, row);
    QFETCH(int, output);
    QFETCH(int, value);
    QFETCH(QByteArray, sent);
    ImagePage *p = open(2);
    // Showing the page reads nothing.
    QCOMPARE(settled(0), QByteArray());
    m_sim->clearRecord();
    // "ALL IP" belongs to the row's "Reset" only.
    tick(p->Chk_img[row]);
    choose(p->box(Row(row), output), value);
    QCOMPARE(settled(0), sent);
    QCOMPARE(settled(1), QByteArray());
    static const char *const families[] = { "BRI", "CON", "SAT", "HUE" };
    QCOMPARE(ctl(0)->image(QLatin1String(families[row]), output), value);
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestImagePage::typedValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sent"); // empty: refused
    QTest::newRow("100") << "100" << QByteArray("SHUE 4 100\r\n");
    QTest::newRow("050, as typed") << "050" << QByteArray("SHUE 4 050\r\n");
    QTest::newRow("0") << "0" << QByteArray("SHUE 4 0\r\n");
    QTest::newRow("blanks around, as typed") << " 7 " << QByteArray("SHUE 4  7 \r\n");
    QTest::newRow("100.5: below 101") << "100.5" << QByteArray("SHUE 4 100.5\r\n");
    QTest::newRow("101") << "101" << QByteArray();
    QTest::newRow("-1") << "-1" << QByteArray();
    QTest::newRow("x") << "x" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("1e2: no plain number") << "1e2" << QByteArray();
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0663") << QByteArray();
}

void TestImagePage::typedValue()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);
    ImagePage *p = open();
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QComboBox *hue = p->cbo_image_hue[4];
    type(hue, text);
    QCOMPARE(m_msgs.take(), sent.isEmpty() ? Boxes { box("exclamation", "Please type 0 ~ 100") } : Boxes {});
    // Sent once, as typed, and not again on leaving the box; the list
    // selection stays as it was.
    p->cbo_image_hue[3]->setFocus(Qt::TabFocusReason);
    QVERIFY(!hue->hasFocus());
    QCOMPARE(settled(0), sent);
    QCOMPARE(hue->currentIndex(), -1);
    QCOMPARE(hue->currentText(), text);
}

void TestImagePage::rowReset()
{
    ImagePage *p = open(2);
    setImage(1, { { { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 9, 10, 11, 12 }, { 13, 14, 15, 16 } } });
    for (int k = 1; k <= 4; ++k) {
        p->cbo_image_bri[k]->setCurrentIndex(10 + k);
        p->cbo_image_con[k]->setCurrentIndex(20 + k);
    }
    tick(p->Chk_img[0]);
    click(p->btn_img_rst[0]);
    // Back once the selected controller said "IMRE".
    QCOMPARE(m_msgs.take(), Boxes {});
    QCOMPARE(got(0), QByteArray("SIMRE 1\r\n"));
    QCOMPARE(texts(p, { Row::Brightness }), QStringList(4, "50"));
    QCOMPARE(texts(p, { Row::Contrast }), (QStringList { "21", "22", "23", "24" }));
    QCOMPARE(m_w->steps().step_img_rst, 0);
    QCOMPARE(settled(0), QByteArray("SIMRE 1\r\n"));
    QCOMPARE(settled(1), QByteArray("SIMRE 1\r\n"));
    QCOMPARE(ctl(1)->image("BRI", 4), 50);
    QCOMPARE(ctl(1)->image("CON", 1), 5);

    // Its box unticked, the Contrast row goes to the selected one only.
    m_sim->clearRecord();
    click(p->btn_img_rst[1]);
    QCOMPARE(texts(p, { Row::Contrast }), QStringList(4, "50"));
    QCOMPARE(settled(0), QByteArray("SIMRE 2\r\n"));
    QCOMPARE(settled(1), QByteArray());
    QCOMPARE(ctl(1)->image("CON", 1), 5);
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestImagePage::resetWait_data()
{
    QTest::addColumn<QByteArray>("answer"); // what reaches the window during the wait
    QTest::addColumn<bool>("ends");
    QTest::newRow("IMRE of another row") << QByteArray("IMRE001\r\n") << true;
    QTest::newRow("PIRE") << QByteArray("PIRE000\r\n") << true;
    QTest::newRow("IMRE in unit 2") << QByteArray("OUTP003IMRE003\r\n") << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

void TestImagePage::resetWait()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ends);
    ImagePage *p = open();
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("SIMRE") };
    ctl(0)->setFaults(f);
    QStringList during;
    int stepDuring = -1;
    onArrival("SIMRE", [&] {
        during = texts(p, { Row::Saturation });
        stepDuring = m_w->steps().step_img_rst;
        // The page is locked meanwhile; the handler itself, were it run, sees
        // the reset under way.
        p->cbo_image_sat_Click(2);
        if (!answer.isEmpty())
            m_w->selectedLink()->dispatch(answer);
    });
    click(p->btn_img_rst[2]);
    QCOMPARE(during, QStringList(4, "50"));
    QCOMPARE(stepDuring, 1);
    QCOMPARE(m_msgs.take(), ends ? Boxes {} : Boxes { box("exclamation", "No reply to SIMRE from the device !") });
    QCOMPARE(m_w->steps().step_img_rst, 0);
    QCOMPARE(settled(0), QByteArray("SIMRE 3\r\n"));
    // Choices go out again.
    m_sim->clearRecord();
    choose(p->cbo_image_sat[1], 60);
    QCOMPARE(settled(0), QByteArray("SSAT 1 60\r\n"));
}

void TestImagePage::pictureReset_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No: the selected one") << false;
    QTest::newRow("Yes: every listed one") << true;
}

void TestImagePage::pictureReset()
{
    QFETCH(bool, yes);
    ImagePage *p = open(2);
    setImage(1, { { { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { 9, 10, 11, 12 }, { 13, 14, 15, 16 } } });
    for (int r = 0; r < 4; ++r)
        for (int k = 1; k <= 4; ++k)
            p->box(Row(r), k)->setCurrentIndex(r * 4 + k);
    // The row boxes are not consulted.
    tick(p->Chk_img[1]);
    m_msgs.answers = { yes };
    click(p->btn_img_rst[4]);
    QCOMPARE(m_msgs.take(), Boxes { box("question", "Reset All IP ?") });
    QCOMPARE(texts(p, { Row::Brightness, Row::Contrast, Row::Saturation, Row::Hue }), QStringList(16, "50"));
    QCOMPARE(m_w->steps().step_img_rst, 0);
    QCOMPARE(settled(0), QByteArray("SPIRE\r\n"));
    QCOMPARE(settled(1), yes ? QByteArray("SPIRE\r\n") : QByteArray());
    QCOMPARE(ctl(1)->image("HUE", 4), yes ? 50 : 16);
    QCOMPARE(ctl(0)->image("SAT", 3), 50);
}

void TestImagePage::disconnected_data()
{
    QTest::addColumn<int>("action"); // 0..5 btn_img_rst, 6 a list choice, 7 a key
    QTest::newRow("Brightness Reset, ALL IP") << 0;
    QTest::newRow("Picture Reset: no question") << 4;
    QTest::newRow("Refresh") << 5;
    QTest::newRow("a list choice") << 6;
    QTest::newRow("any key in a box") << 7;
}

void TestImagePage::disconnected()
{
    QFETCH(int, action);
    ImagePage *p = open(2);
    // The selected controller takes one more command, then hangs up; the
    // window is still in the connected state with the page enabled.
    sim::Faults f;
    f.closeAfterCommands = 1;
    ctl(0)->setFaults(f);
    choose(p->cbo_image_con[1], 30);
    QTRY_VERIFY(!m_w->selectedConnected());
    QVERIFY(p->isEnabled());
    m_sim->clearRecord();
    tick(p->Chk_img[0]);

    if (action <= 5)
        click(p->btn_img_rst[action]);
    else if (action == 6) {
        // By the signal: a key on the box meets the send rule first.
        p->cbo_image_con[2]->setCurrentIndex(40);
        emit p->cbo_image_con[2]->activated(40);
    } else
        QTest::keyClick(p->cbo_image_hue[1], Qt::Key_X);
    QCOMPARE(m_msgs.take(), Boxes { box("critical", "Ethernet is disconnected !") });
    QVERIFY(!m_w->isConnected());
    QVERIFY(!p->isEnabled());
    QVERIFY(p->btn_img_rst[5]->isEnabledTo(p));
    QCOMPARE(m_w->steps().step_img, 0);
    QCOMPARE(m_w->steps().step_img_rst, 0);
    QCOMPARE(p->cbo_image_hue[1]->currentText(), QStringLiteral("0~100"));
    QCOMPARE(p->cbo_image_bri[1]->currentText(), QStringLiteral("0~100"));
    // The send rule comes before any write.
    QCOMPARE(got(0), QByteArray());
    QCOMPARE(got(1), QByteArray());
}

void TestImagePage::refresh()
{
    ImagePage *p = open();
    const std::array<std::array<int, 4>, 4> image { { { 0, 1, 99, 100 }, { 12, 34, 56, 78 }, { 40, 41, 42, 43 },
        { 7, 70, 17, 71 } } };
    setImage(0, image);
    bool enabledDuring = true;
    // The page may be locked by then: the button's own state counts.
    onArrival("RHUE 4", [&] { enabledDuring = p->btn_img_rst[5]->isEnabledTo(p); });
    click(p->btn_img_rst[5]);
    QCOMPARE(m_msgs.take(), Boxes {});
    QVERIFY(!enabledDuring);
    QVERIFY(p->btn_img_rst[5]->isEnabled());
    QCOMPARE(m_w->steps().step_img, 0);
    for (int r = 0; r < 4; ++r)
        for (int k = 1; k <= 4; ++k)
            QCOMPARE(p->box(Row(r), k)->currentIndex(), image[std::size_t(r)][std::size_t(k - 1)]);
    // The values shown are not written back.
    QCOMPARE(settled(0), kImageReads);
    QVERIFY(ctl(0)->state().image == image);

    // The window's Refresh leaves them alone.
    setImage(0, {});
    m_sim->clearRecord();
    click(m_w->system()->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QVERIFY(!settled(0).contains("RBRI"));
    QCOMPARE(p->cbo_image_hue[2]->currentIndex(), 70);
}

void TestImagePage::refreshReadsUnitTwoOnly()
{
    // The saturation replies come from the test, each at the step it meets.
    ImagePage *p = open();
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("RSAT") };
    ctl(0)->setFaults(f);
    const QByteArray replies[] = {
        "OUTP001SATV033\r\n", // step 9: OUT A
        "SATV040\r\n", // the tag in unit 1 is no value
        "SATV040OUTP002\r\n",
        "OUTP002CONV040\r\n", // another tag
        "OUTP002SATV04", // cut short
        "OUTP002SATV040\r\n", // step 10: OUT B
        "OUTP003SATV041\r\n",
        "OUTP004SATV042\r\n",
    };
    QList<int> steps;
    onArrival("RSAT 1", [&] {
        for (const QByteArray &r : replies) {
            m_w->selectedLink()->dispatch(r);
            steps << m_w->steps().step_img;
        }
    });
    click(p->btn_img_rst[5]);
    QCOMPARE(m_msgs.take(), Boxes {});
    QCOMPARE(steps, (QList<int> { 10, 10, 10, 10, 10, 11, 12, 13 }));
    QCOMPARE(texts(p, { Row::Saturation }), (QStringList { "33", "40", "41", "42" }));
    QCOMPARE(texts(p, { Row::Hue }), QStringList(4, "50"));
    QCOMPARE(settled(0), kImageReads);
    QCOMPARE(m_w->steps().step_img, 0);
}

void TestImagePage::refreshValueOutOfRange()
{
    ImagePage *p = open();
    setImage(0, { { { 10, 11, 12, 13 }, { 20, 21, 22, 23 }, { 30, 31, 32, 33 }, { 40, 41, 42, 120 } } });
    p->cbo_image_hue[4]->setCurrentIndex(9);
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("RCON") };
    ctl(0)->setFaults(f);
    // Contrast OUT B answers with no digits; the others as they are.
    onArrival("RCON 1", [&] {
        for (const QByteArray r :
            { "OUTP001CONV020\r\n", "OUTP002CONVx21\r\n", "OUTP003CONV022\r\n", "OUTP004CONV023\r\n" })
            m_w->selectedLink()->dispatch(r);
    });
    click(p->btn_img_rst[5]);
    // The read went on past the values; the operator hears of them once.
    QCOMPARE(m_msgs.take(),
        Boxes { box("exclamation",
            "The device reported values its controls cannot show; they were left as they were: "
            "Contrast Out B (x21), Hue Out D (120)") });
    QCOMPARE(p->cbo_image_hue[4]->currentIndex(), 9);
    QCOMPARE(p->cbo_image_con[2]->currentText(), QStringLiteral("0~100"));
    QCOMPARE(texts(p, { Row::Contrast }), (QStringList { "20", "0~100", "22", "23" }));
    QCOMPARE(p->cbo_image_hue[3]->currentIndex(), 42);
    QCOMPARE(settled(0), kImageReads);
    QCOMPARE(m_w->steps().step_img, 0);
    QVERIFY(p->btn_img_rst[5]->isEnabled());
}

void TestImagePage::refreshWithoutAnswer()
{
    ImagePage *p = open();
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("RCON") };
    ctl(0)->setFaults(f);
    click(p->btn_img_rst[5]);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to RCON from the device !") });
    QVERIFY(p->btn_img_rst[5]->isEnabled());
    QCOMPARE(m_w->steps().step_img, 0);
    QCOMPARE(texts(p, { Row::Brightness }), QStringList(4, "50"));
    QCOMPARE(settled(0), kImageReads.left(kImageReads.indexOf("RCON 2")));
    // Choices are not held back by the read that gave up.
    m_sim->clearRecord();
    choose(p->cbo_image_con[1], 80);
    QCOMPARE(settled(0), QByteArray("SCON 1 80\r\n"));
    // And the read runs again.
    ctl(0)->setFaults({});
    m_sim->clearRecord();
    click(p->btn_img_rst[5]);
    QCOMPARE(settled(0), kImageReads);
    QCOMPARE(texts(p, { Row::Contrast }), (QStringList { "80", "50", "50", "50" }));
    QCOMPARE(m_msgs.take(), Boxes {});
}

QTEST_MAIN(TestImagePage)
#include "tst_tv_image_page.moc"
