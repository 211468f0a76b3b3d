// "TV Wall (2)" driven as an operator: the manual layout row, the bezel
// correction values and the output 4 bypass, against simulated controllers,
// checking the exact bytes each one received and every box shown.
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include "form1.h"
#include "pages/wall_layout_page.h"
#include "pages/wall_picture.h"
#include "pages/wall_presets_page.h"
#include "tv_window_rig.h"

using namespace tv;
using namespace rig;

namespace {

const QByteArray kBezelReads = "RCBH 1\r\nRCBH 2\r\nRCBH 3\r\nRCBH 4\r\nRCBV 1\r\nRCBV 2\r\nRCBV 3\r\nRCBV 4\r\n";

// Replaces a box's text as typed, without committing it.
void typeOnly(QComboBox *box, const QString &text)
{
    QLineEdit *edit = box->lineEdit();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

void clickRadio(QRadioButton *b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    const QRect r = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, b);
    QTest::mouseClick(b, Qt::LeftButton, {}, r.center());
}

QStringList items(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class TestWallLayout : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void init() { clearBoxes(); }
    void cleanup() { tearDown(); }

    void layoutSend();
    void layoutSendRefused();
    void typedCount_data();
    void typedCount();
    void typedCountCommitsOnLeavingTheBox();
    void typedPosition_data();
    void typedPosition();
    void positionList();
    void pictureFollowsTheRow_data();
    void pictureFollowsTheRow();
    void typedPositionReachesThePicture();

    void bezelSend_data();
    void bezelSend();
    void bezelSendRefusesEmptyBoxes();
    void bezelSendIgnoredWhileResetWaits();
    void bezelReset();
    void readBackInRefresh();
    void readBackValueOutOfRange();
    void bezelReadsRunByOthers();

    void bypass();

private:
    // One controller (or `n`), connected, with "TV Wall (2)" shown.
    WallLayoutPage *open(int n = 1, const std::function<void(Form1Options &)> &tweak = {})
    {
        rig(n, -1, tweak);
        connectAll();
        QTest::mouseClick(m_w->opt_tv2, Qt::LeftButton);
        return m_w->page<WallLayoutPage>();
    }
    // Commits typed text with Enter; no box shows before it is committed.
    void type(QComboBox *box, const QString &text)
    {
        typeOnly(box, text);
        QVERIFY2(m_msgs.shown.isEmpty(), qPrintable(m_msgs.describe()));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }
    void clickSend(WallLayoutPage *p) { click(p->btn_quorin_send); }
    QList<int> values(WallLayoutPage *p)
    {
        const auto &l = p->layout();
        return { l.column_count, l.row_count, l.out_channel, l.out_position };
    }
};

void TestWallLayout::layoutSend()
{
    WallLayoutPage *p = open();
    // Column 3, Row 2, Out B, position 4; choosing sends nothing.
    choose(p->cbo_tv_row, 2);
    choose(p->cbo_tv_col, 1);
    choose(p->cbo_tv_ch, 1);
    choose(p->cbo_tv_posi, 3);
    QCOMPARE(values(p), (QList<int> { 3, 2, 2, 4 }));
    QCOMPARE(settled(0), QByteArray());
    m_sim->clearRecord();
    clickSend(p);
    QCOMPARE(got(0), QByteArray("SMNC 3 2 2\r\nSCO 2 4\r\n"));
    QCOMPARE(ctl(0)->layout(), (QList<int> { 3, 2, 2, 2, 4 }));
    QCOMPARE(m_w->steps().step_layout, 0);

    // A position chosen before the counts were lowered goes out unchanged.
    choose(p->cbo_tv_posi, 5);
    choose(p->cbo_tv_row, 0);
    QCOMPARE(items(p->cbo_tv_posi), (QStringList { " 1", " 2" }));
    QCOMPARE(p->cbo_tv_posi->currentText(), QStringLiteral(" 6"));
    m_sim->clearRecord();
    clickSend(p);
    QCOMPARE(got(0), QByteArray("SMNC 1 2 2\r\nSCO 2 6\r\n"));
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestWallLayout::layoutSendRefused()
{
    WallLayoutPage *p = open();
    clickSend(p);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "Please choose the correct values !") });
    // Counts and channel chosen, the position never: it goes out as 0.
    choose(p->cbo_tv_row, 0);
    choose(p->cbo_tv_col, 0);
    clickSend(p);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "Please choose the correct values !") });
    QCOMPARE(got(0), QByteArray());
    choose(p->cbo_tv_ch, 0);
    clickSend(p);
    QCOMPARE(got(0), QByteArray("SMNC 1 1 1\r\nSCO 1 0\r\n"));
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestWallLayout::typedCount_data()
{
    QTest::addColumn<bool>("column"); // typed under "Column", else "Row"
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("count"); // afterwards; it was 3 ("Column") or 2 ("Row")
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("sent"); // by "Send" afterwards; empty: refused

    QTest::newRow("2.5: halves to even") << true << "2.5" << false << 2 << " 2"
                                         << QByteArray("SMNC 2 2 2\r\nSCO 2 0\r\n");
    QTest::newRow("3.5: halves to even") << true << "3.5" << false << 4 << " 4"
                                         << QByteArray("SMNC 4 2 2\r\nSCO 2 0\r\n");
    QTest::newRow("blanks around") << true << "  7 " << false << 7 << " 7" << QByteArray("SMNC 7 2 2\r\nSCO 2 0\r\n");
    QTest::newRow("0.4: taken as 0") << true << "0.4" << false << 0 << "0.4" << QByteArray();
    QTest::newRow("15.6: taken as 16") << true << "15.6" << false << 16 << "15.6" << QByteArray();
    QTest::newRow("0") << true << "0" << true << 3 << "0" << QByteArray("SMNC 3 2 2\r\nSCO 2 0\r\n");
    QTest::newRow("16") << true << "16" << true << 3 << "16" << QByteArray("SMNC 3 2 2\r\nSCO 2 0\r\n");
    QTest::newRow("x") << true << "x" << true << 3 << "x" << QByteArray("SMNC 3 2 2\r\nSCO 2 0\r\n");
    QTest::newRow("cleared") << true << "" << true << 3 << "" << QByteArray("SMNC 3 2 2\r\nSCO 2 0\r\n");
    QTest::newRow("Row 3.5") << false << "3.5" << false << 4 << " 4" << QByteArray("SMNC 3 4 2\r\nSCO 2 0\r\n");
    QTest::newRow("Row x") << false << "x" << true << 2 << "x" << QByteArray("SMNC 3 2 2\r\nSCO 2 0\r\n");
}

void TestWallLayout::typedCount()
{
    QFETCH(bool, column);
    QFETCH(QString, text);
    QFETCH(bool, refused);
    QFETCH(int, count);
    QFETCH(QString, shown);
    QFETCH(QByteArray, sent);
    WallLayoutPage *p = open();
    choose(p->cbo_tv_row, 2);
    choose(p->cbo_tv_col, 1);
    choose(p->cbo_tv_ch, 1);
    QComboBox *typedIn = column ? p->cbo_tv_row : p->cbo_tv_col;
    type(typedIn, text);
    QCOMPARE(m_msgs.take(), refused ? Boxes { box("exclamation", "Please type 1 ~ 15!") } : Boxes {});
    QCOMPARE(column ? p->layout().column_count : p->layout().row_count, count);
    QCOMPARE(typedIn->currentText(), shown);
    // The position list follows the counts at once.
    const int n = p->layout().column_count * p->layout().row_count;
    QCOMPARE(p->cbo_tv_posi->count(), n);
    if (n > 0)
        QCOMPARE(p->cbo_tv_posi->itemText(n - 1), QStringLiteral(" %1").arg(n));

    clickSend(p);
    if (sent.isEmpty())
        QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "Please choose the correct values !") });
    QCOMPARE(got(0), sent);
}

void TestWallLayout::typedCountCommitsOnLeavingTheBox()
{
    WallLayoutPage *p = open();
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    typeOnly(p->cbo_tv_row, "5");
    QCOMPARE(p->layout().column_count, 0);
    p->cbo_tv_col->setFocus(Qt::TabFocusReason);
    QCOMPARE(p->layout().column_count, 5);
    QCOMPARE(p->cbo_tv_row->currentText(), QStringLiteral(" 5"));
    // Only typing is checked: passing through a box with its range text is no
    // typed value, and neither is a list choice.
    p->cbo_tv_ch->setFocus(Qt::TabFocusReason);
    QCOMPARE(p->cbo_tv_col->currentText(), QStringLiteral("1~15"));
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestWallLayout::typedPosition_data()
{
    QTest::addColumn<int>("columns"); // 0: not chosen
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: taken
    QTest::addColumn<int>("position"); // afterwards; it was 0
    QTest::addColumn<QString>("shown");

    QTest::newRow("counts still 0") << 0 << "1"
                                    << "Please type 1 ~ 0!" << 0 << "1";
    QTest::newRow("4 of 6") << 3 << "4"
                            << "" << 4 << " 4";
    QTest::newRow("5.5 of 6") << 3 << "5.5"
                              << "" << 6 << " 6";
    QTest::newRow("6.4 of 6") << 3 << "6.4"
                              << "" << 6 << " 6";
    QTest::newRow("7 of 6") << 3 << "7"
                            << "Please type 1 ~ 6!" << 0 << "7";
    QTest::newRow("x of 6") << 3 << "x"
                            << "Please type 1 ~ 6!" << 0 << "x";
    QTest::newRow("0.4 of 6: taken as 0") << 3 << "0.4"
                                          << "" << 0 << "0.4";
}

void TestWallLayout::typedPosition()
{
    QFETCH(int, columns);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(int, position);
    QFETCH(QString, shown);
    WallLayoutPage *p = open();
    if (columns > 0) {
        choose(p->cbo_tv_row, columns - 1);
        choose(p->cbo_tv_col, 1);
    }
    type(p->cbo_tv_posi, text);
    QCOMPARE(m_msgs.take(), message.isEmpty() ? Boxes {} : Boxes { RecordingMessages::Box("exclamation", message) });
    QCOMPARE(p->layout().out_position, position);
    QCOMPARE(p->cbo_tv_posi->currentText(), shown);
    // Typing a position does not rebuild the list.
    QCOMPARE(p->cbo_tv_posi->count(), columns * (columns > 0 ? 2 : 0));
    QCOMPARE(settled(0), QByteArray());
}

void TestWallLayout::positionList()
{
    WallLayoutPage *p = open();
    QCOMPARE(p->cbo_tv_posi->count(), 0);
    QCOMPARE(p->cbo_tv_posi->currentText(), QStringLiteral("1~MxN"));
    choose(p->cbo_tv_row, 14);
    QCOMPARE(p->cbo_tv_posi->count(), 0); // a count still 0
    choose(p->cbo_tv_col, 14);
    QStringList all;
    for (int i = 1; i <= 225; ++i)
        all << QStringLiteral(" %1").arg(i);
    QCOMPARE(items(p->cbo_tv_posi), all);
    QCOMPARE(p->cbo_tv_posi->currentText(), QStringLiteral("1~MxN"));
    choose(p->cbo_tv_posi, 224);
    QCOMPARE(p->layout().out_position, 225);
}

void TestWallLayout::pictureFollowsTheRow_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("output"); // 1..4
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("reads");
    QTest::addColumn<QPoint>("cell");
    QTest::newRow("3 x 2, Out B at 4") << 3 << 2 << 2 << 4 << "Out B shows column 1 of 3, row 2 of 2" << QPoint(1, 2);
    QTest::newRow("3 x 2, Out B at 2") << 3 << 2 << 2 << 2 << "Out B shows column 2 of 3, row 1 of 2" << QPoint(2, 1);
    QTest::newRow("1 x 1, Out A") << 1 << 1 << 1 << 1 << "Out A shows column 1 of 1, row 1 of 1" << QPoint(1, 1);
    QTest::newRow("4 x 1, Out D at 4") << 4 << 1 << 4 << 4 << "Out D shows column 4 of 4, row 1 of 1" << QPoint(4, 1);
    QTest::newRow("15 x 15, Out C at 225")
        << 15 << 15 << 3 << 225 << "Out C shows column 15 of 15, row 15 of 15" << QPoint(15, 15);
}

void TestWallLayout::pictureFollowsTheRow()
{
    // What the picture shows is what "Send" then writes.
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, output);
    QFETCH(int, position);
    QFETCH(QString, reads);
    QFETCH(QPoint, cell);
    WallLayoutPage *p = open();
    choose(p->cbo_tv_row, columns - 1);
    choose(p->cbo_tv_col, rows - 1);
    choose(p->cbo_tv_ch, output - 1);
    choose(p->cbo_tv_posi, position - 1);
    QCOMPARE(p->wall_picture->accessibleDescription(), reads);
    QCOMPARE(p->wall_picture->highlightedCell(), cell);
    m_sim->clearRecord();
    clickSend(p);
    QCOMPARE(settled(0),
        QStringLiteral("SMNC %1 %2 %3\r\nSCO %3 %4\r\n").arg(columns).arg(rows).arg(output).arg(position).toLatin1());
}

void TestWallLayout::typedPositionReachesThePicture()
{
    WallLayoutPage *p = open();
    choose(p->cbo_tv_row, 2);
    choose(p->cbo_tv_col, 1);
    choose(p->cbo_tv_ch, 1);
    type(p->cbo_tv_posi, "2");
    QCOMPARE(p->wall_picture->accessibleDescription(), QStringLiteral("Out B shows column 2 of 3, row 1 of 2"));
}

void TestWallLayout::bezelSend_data()
{
    // H of Out A .. V of Out D: base, base + step, ...
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("silent");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("eight values, then the switch")
        << 1 << 1 << ""
        << QByteArray("SCBH 1 1\r\nSCBH 2 2\r\nSCBH 3 3\r\nSCBH 4 4\r\n"
                      "SCBV 1 5\r\nSCBV 2 6\r\nSCBV 3 7\r\nSCBV 4 8\r\nRBEZ\r\n");
    QTest::newRow("all at 10") << 10 << 0 << ""
                               << QByteArray("SCBH 1 10\r\nSCBH 2 10\r\nSCBH 3 10\r\nSCBH 4 10\r\n"
                                             "SCBV 1 10\r\nSCBV 2 10\r\nSCBV 3 10\r\nSCBV 4 10\r\nRBEZ\r\n");
    QTest::newRow("each waits for its acknowledgement")
        << 248 << 1 << "SCBV" << QByteArray("SCBH 1 248\r\nSCBH 2 249\r\nSCBH 3 250\r\nSCBH 4 251\r\nSCBV 1 252\r\n");
}

void TestWallLayout::bezelSend()
{
    QFETCH(int, base);
    QFETCH(int, step);
    QFETCH(QString, silent);
    QFETCH(QByteArray, sent);
    WallLayoutPage *p = open();
    sim::DeviceState st = ctl(0)->state();
    st.wall.bezelOn = 1;
    ctl(0)->setState(st);
    for (int k = 1; k <= 4; ++k) {
        choose(p->cbo_val_H[k], base + step * (k - 1));
        choose(p->cbo_val_V[k], base + step * (k + 3));
    }
    sim::Faults f;
    if (!silent.isEmpty())
        f.silentMnemonics = { silent };
    ctl(0)->setFaults(f);
    click(p->btn_H_Bezel_send);
    QCOMPARE(got(0), sent);
    if (silent.isEmpty()) {
        QCOMPARE(m_msgs.take(), Boxes {});
        for (int k = 1; k <= 4; ++k) {
            QCOMPARE(ctl(0)->bezelH(k), base + step * (k - 1));
            QCOMPARE(ctl(0)->bezelV(k), base + step * (k + 3));
        }
        // The switch re-read shows what the device holds.
        QVERIFY(m_w->page<WallPresetsPage>()->opt_bezel[1]->isChecked());
    } else {
        QCOMPARE(m_msgs.take(),
            Boxes { RecordingMessages::Box("exclamation", "No reply to " + silent + " from the device !") });
    }
    QCOMPARE(m_w->steps().step_bezel_send, 0);
    QCOMPARE(m_w->steps().step_status, 0);
}

void TestWallLayout::bezelSendRefusesEmptyBoxes()
{
    WallLayoutPage *p = open();
    // After the connect's read-back every box holds a value; start afresh.
    for (int k = 1; k <= 4; ++k) {
        p->cbo_val_H[k]->setCurrentIndex(-1);
        p->cbo_val_V[k]->setCurrentIndex(-1);
    }
    for (int k : { 1, 3, 4 })
        choose(p->cbo_val_H[k], 20);
    for (int k : { 1, 2, 3 })
        choose(p->cbo_val_V[k], 20);
    click(p->btn_H_Bezel_send);
    QCOMPARE(m_msgs.take(),
        Boxes { box("exclamation",
            "Please choose a value in every correction box (H Correction Out B, V Correction Out D) !") });
    QCOMPARE(settled(0), QByteArray());
}

void TestWallLayout::bezelSendIgnoredWhileResetWaits()
{
    WallLayoutPage *p = open(1, [](Form1Options &o) { o.lockAfterMs = 20; });
    for (int k = 1; k <= 4; ++k) {
        choose(p->cbo_val_H[k], 3);
        choose(p->cbo_val_V[k], 3);
    }
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("SWDE") };
    ctl(0)->setFaults(f);
    QList<int> during;
    bool sendEnabled = true;
    QTimer::singleShot(150, m_w.get(), [&] {
        for (int k = 1; k <= 4; ++k)
            during << p->cbo_val_H[k]->currentIndex() << p->cbo_val_V[k]->currentIndex();
        // The operator meets a locked page; the handler itself, were it run,
        // sees the reset under way.
        sendEnabled = p->btn_H_Bezel_send->isEnabled();
        QTest::mouseClick(p->btn_H_Bezel_send, Qt::LeftButton);
        p->btn_H_Bezel_send_Click();
    });
    click(p->btn_quorin_reset);
    QCOMPARE(during, QList<int>(8, 10));
    QVERIFY(!sendEnabled);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to SWDE from the device !") });
    QCOMPARE(settled(0), QByteArray("SWDE\r\n"));
    QCOMPARE(m_w->steps().step_wall_reset, 0);
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestWallLayout::bezelReset()
{
    rig(1);
    sim::DeviceState st = ctl(0)->state();
    st.wall.bypass = 1;
    ctl(0)->setState(st);
    connectAll();
    click(m_w->opt_tv2);
    WallLayoutPage *p = m_w->page<WallLayoutPage>();
    QVERIFY(p->opt_ch4_bypass[0]->isChecked());
    for (int k = 1; k <= 4; ++k) {
        choose(p->cbo_val_H[k], k);
        choose(p->cbo_val_V[k], 200 + k);
    }
    click(p->btn_quorin_reset);
    QCOMPARE(got(0), QByteArray("SWDE\r\nRBY\r\n"));
    for (int k = 1; k <= 4; ++k) {
        QCOMPARE(p->cbo_val_H[k]->currentText(), QStringLiteral(" 10"));
        QCOMPARE(p->cbo_val_V[k]->currentText(), QStringLiteral(" 10"));
    }
    // The device's defaults include the bypass: shown, not echoed.
    QVERIFY(p->opt_ch4_bypass[1]->isChecked());
    QCOMPARE(settled(0), QByteArray("SWDE\r\nRBY\r\n"));
    QCOMPARE(m_w->steps().step_wall_reset, 0);
    QCOMPARE(m_w->steps().step_status, 0);
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestWallLayout::readBackInRefresh()
{
    WallLayoutPage *p = open();
    // The connect's own Refresh read the device's values.
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(p->cbo_val_H[k]->currentIndex(), 10);
    sim::DeviceState st = ctl(0)->state();
    st.wall.bezelH = { 0, 7, 99, 128 };
    st.wall.bezelV = { 1, 2, 3, 255 };
    ctl(0)->setState(st);
    click(m_w->system()->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    // After the system query, the eight reads in order.
    const QByteArray sent = got(0);
    QVERIFY2(sent.indexOf(kBezelReads) > sent.indexOf("RVER\r\n"), sent.constData());
    QCOMPARE(sent.count("RCB"), 8);
    const QStringList shown { " 0", " 7", " 99", " 128", " 1", " 2", " 3", " 255" };
    for (int k = 1; k <= 4; ++k) {
        QCOMPARE(p->cbo_val_H[k]->currentText(), shown[k - 1]);
        QCOMPARE(p->cbo_val_V[k]->currentText(), shown[k + 3]);
    }
    QCOMPARE(m_w->steps().step_bezel_read, 0);
    QVERIFY(!sent.contains("SCB"));
}

void TestWallLayout::readBackValueOutOfRange()
{
    WallLayoutPage *p = open();
    sim::DeviceState st = ctl(0)->state();
    st.wall.bezelH = { 11, 12, 300, 14 };
    st.wall.bezelV = { 15, 16, 17, 18 };
    ctl(0)->setState(st);
    click(m_w->system()->btn_sys_refresh);
    // The read went on past the value; the operator hears of it once.
    QCOMPARE(m_msgs.take(),
        (Boxes { box("plain", "Refresh completed !"),
            box("exclamation",
                "The device reported values its controls cannot show; they were left as they were: "
                "H Correction Out C (300)") }));
    QCOMPARE(p->cbo_val_H[3]->currentIndex(), 10);
    QCOMPARE(p->cbo_val_H[4]->currentIndex(), 14);
    QCOMPARE(p->cbo_val_V[4]->currentIndex(), 18);
    QVERIFY(got(0).contains(kBezelReads));
    QCOMPARE(m_w->steps().step_bezel_read, 0);
}

void TestWallLayout::bezelReadsRunByOthers()
{
    WallLayoutPage *p = open();
    sim::DeviceState st = ctl(0)->state();
    st.wall.bezelH = { 21, 22, 23, 24 };
    st.wall.bypass = 1;
    st.wall.bezelOn = 1;
    ctl(0)->setState(st);
    // Another page's read of the bezel values: the read-back alone.
    QSignalSpy ended(&m_w->links(), &LinkSet::jobFinished);
    QVERIFY(m_w->run(seq::bezelRead()));
    QVERIFY(ended.wait());
    QCOMPARE(got(0), kBezelReads);
    QCOMPARE(p->cbo_val_H[2]->currentIndex(), 22);
    m_sim->clearRecord();
    // The bypass and the bezel switch, then the values, as a recall re-reads them.
    QVERIFY(m_w->run(Plan(seq::bypassRead(40)).then(seq::bezelSwitchRead(60)).then(seq::bezelRead())));
    QVERIFY(ended.wait());
    QCOMPARE(got(0), "RBY\r\nRBEZ\r\n" + kBezelReads);
    QCOMPARE(m_w->system()->ProgressBar1->value(), 60);
    QVERIFY(p->opt_ch4_bypass[0]->isChecked());
    QVERIFY(m_w->page<WallPresetsPage>()->opt_bezel[1]->isChecked());
    QCOMPARE(m_w->steps().step_status, 0);
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestWallLayout::bypass()
{
    WallLayoutPage *p = open(2);
    QTRY_VERIFY(m_w->links().isConnected(1));
    clickRadio(p->opt_ch4_bypass[1]);
    QTRY_COMPARE(got(1), QByteArray("SBY 0\r\n"));
    QCOMPARE(got(0), QByteArray("SBY 0\r\n"));
    clickRadio(p->opt_ch4_bypass[0]);
    QTRY_COMPARE(got(1), QByteArray("SBY 0\r\nSBY 1\r\n"));
    QCOMPARE(got(0), QByteArray("SBY 0\r\nSBY 1\r\n"));
    QTRY_COMPARE(ctl(0)->bypass(), 1);

    // A Refresh that reads the bypass off selects "OFF" and sends nothing.
    sim::DeviceState st = ctl(0)->state();
    st.wall.bypass = 0;
    ctl(0)->setState(st);
    m_sim->clearRecord();
    click(m_w->system()->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QVERIFY(p->opt_ch4_bypass[1]->isChecked());
    QVERIFY(!settled(0).contains("SBY"));
    QCOMPARE(settled(1), QByteArray());
    QCOMPARE(ctl(1)->bypass(), 1);
}

QTEST_MAIN(TestWallLayout)
#include "tst_tv_wall_layout.moc"
