// "I/O Setup" driven as an operator against simulated controllers: every
// choice and typed value on the wire, the "ALL IP" rows, the read-back of
// the seven settings, the reset and OSD Info, checking the exact bytes each
// controller received and every box shown.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "form1.h"
#include "pages/io_page.h"
#include "tv_window_rig.h"

using namespace tv;
using namespace rig;

namespace {

const QString kOutOfRange
    = QStringLiteral("The device reported values its controls cannot show; they were left as they were: ");

// Item `index` picked from the open list with the mouse.
void pick(QComboBox *box, int index)
{
    box->showPopup();
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    const QRect r = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTRY_VERIFY(!view->isVisible());
}

void clickRadio(QRadioButton *b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    const QRect r = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, b);
    QTest::mouseClick(b, Qt::LeftButton, {}, r.center());
}

// Replaces a box's text as typed, without Enter.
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

void type(QComboBox *box, const QString &text)
{
    typeOnly(box, text);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
}

// What the seven controls show, in the order of the read.
QStringList showing(IoPage *p)
{
    return { p->cbo_reso->currentText(), p->cbo_info_play->currentText(), p->cbo_osd_time->currentText(),
        p->cbo_osd[0]->currentText(), p->cbo_osd[1]->currentText(), p->cbo_osd_gain->currentText(),
        p->opt_mute[1]->isChecked()       ? "ON"
            : p->opt_mute[0]->isChecked() ? "OFF"
                                          : "none" };
}

// "resolution=17,osdGain=11" applied to a controller's settings.
void setSettings(sim::Controller *c, const QString &settings)
{
    sim::DeviceState st = c->state();
    const std::pair<const char *, int sim::DeviceState::*> fields[] = { { "resolution", &sim::DeviceState::resolution },
        { "osdDisplay", &sim::DeviceState::osdDisplay }, { "osdTimeout", &sim::DeviceState::osdTimeout },
        { "osdH", &sim::DeviceState::osdH }, { "osdV", &sim::DeviceState::osdV },
        { "osdGain", &sim::DeviceState::osdGain }, { "mute", &sim::DeviceState::mute } };
    for (const QString &pair : settings.split(',', Qt::SkipEmptyParts)) {
        const QStringList kv = pair.split('=');
        bool known = false;
        for (const auto &[name, field] : fields)
            if (kv.first() == QLatin1String(name)) {
                st.*field = kv.last().toInt();
                known = true;
            }
        QVERIFY2(known, qPrintable(pair));
    }
    c->setState(st);
}

} // namespace

class TestIoPage : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void init() { clearBoxes(); }
    void cleanup() { tearDown(); }

    void arrangement();
    void listChoices_data();
    void listChoices();
    void allIpRows();
    void typedValues_data();
    void typedValues();
    void onlyEnterSends();
    void notConnected_data();
    void notConnected();

    void refreshFillsEveryControl_data();
    void refreshFillsEveryControl();
    void replyAtTheWrongStepAndNoReply_data();
    void replyAtTheWrongStepAndNoReply();
    void valueOutOfItsList_data();
    void valueOutOfItsList();

    void reset_data();
    void reset();
    void osdInfo();

private:
    // `n` controllers, all connected, with "I/O Setup" shown.
    IoPage *open(int n = 1)
    {
        rig(n);
        connectAll();
        for (int i = 1; i < n; ++i)
            if (!QTest::qWaitFor([&] { return m_w->links().isConnected(i); }))
                qWarning("controller %d did not connect", i);
        QTest::mouseClick(m_w->opt_io, Qt::LeftButton);
        return m_w->page<IoPage>();
    }
    // Runs `act` once, from inside the next wait, as soon as `when` holds.
    void during(const std::function<bool()> &when, const std::function<void()> &act)
    {
        auto *poll = new QTimer(m_w.get());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, when, act] {
            if (!when())
                return;
            poll->stop();
            poll->deleteLater();
            act();
        });
        poll->start(0);
    }
    void clickRefresh(IoPage *p, bool window)
    {
        click(window ? m_w->system()->btn_sys_refresh : p->btn_io_rst[0]);
    }
};

void TestIoPage::arrangement()
{
    IoPage *p = open();
    auto at = [p](QWidget *w) { return QRect(w->mapTo(p, QPoint(0, 0)), w->size()); };
    // Side by side: centred on one line (to a pixel of rounding).
    auto level = [&at](QWidget *a, QWidget *b) { return qAbs(at(a).center().y() - at(b).center().y()) <= 1; };
    // Left column, middle column, mute at the top right, buttons at the right.
    QComboBox *const left[] = { p->cbo_reso, p->cbo_info_play, p->cbo_osd_time };
    QComboBox *const middle[] = { p->cbo_osd[0], p->cbo_osd[1], p->cbo_osd_gain };
    const int leftRows[] = { 0, 1, 4 };
    const int middleRows[] = { 2, 3, 5 };
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(at(left[i]).left(), at(left[0]).left());
        QCOMPARE(at(middle[i]).left(), at(middle[0]).left());
        QVERIFY(level(left[i], middle[i]));
        QVERIFY(at(p->chk_io[leftRows[i]]).left() > at(left[i]).right());
        QVERIFY(at(middle[i]).left() > at(p->chk_io[leftRows[i]]).right());
        QVERIFY(at(p->chk_io[middleRows[i]]).left() > at(middle[i]).right());
        if (i > 0)
            QVERIFY(at(left[i]).top() > at(left[i - 1]).bottom());
    }
    for (int k = 0; k < 7; ++k) {
        auto *l = p->findChild<QLabel *>(QStringLiteral("io_lbl_%1").arg(k));
        QVERIFY(l);
        QWidget *captioned = l->buddy();
        QVERIFY(at(l).bottom() < at(captioned).top());
        QCOMPARE(at(l).left(), at(captioned).left());
        if (k < 6)
            QVERIFY(level(p->chk_io[k], captioned));
    }
    QCOMPARE(p->findChild<QLabel *>("io_lbl_4")->text(), QStringLiteral("OSD Display Timeout"));
    QVERIFY(at(p->opt_mute[1]).right() < at(p->opt_mute[0]).left());
    QVERIFY(at(p->opt_mute[1]).left() > at(p->chk_io[2]).right());
    QVERIFY(at(p->chk_io[6]).left() > at(p->opt_mute[0]).right());
    QVERIFY(level(p->opt_mute[0], p->cbo_reso));
    QVERIFY(level(p->chk_io[6], p->cbo_reso));
    QPushButton *const buttons[] = { p->btn_io_rst[2], p->btn_io_rst[0], p->btn_io_rst[1] };
    QCOMPARE(buttons[0]->text(), QStringLiteral("OSD Info"));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(at(buttons[i]).left() > at(p->chk_io[6]).right());
        QVERIFY(level(buttons[i], left[i]));
    }
}

void TestIoPage::listChoices_data()
{
    QTest::addColumn<QString>("control"); // objectName
    QTest::addColumn<int>("index"); // item; -1 for a mute button
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("1080p60") << "cbo_reso" << 6 << QByteArray("SRES 6\r\n");
    QTest::newRow("Native") << "cbo_reso" << 16 << QByteArray("SRES 16\r\n");
    QTest::newRow("720p50") << "cbo_reso" << 0 << QByteArray("SRES 0\r\n");
    QTest::newRow("auto display ON") << "cbo_info_play" << 1 << QByteArray("SOSDD 1\r\n");
    QTest::newRow("auto display OFF") << "cbo_info_play" << 0 << QByteArray("SOSDD 0\r\n");
    QTest::newRow("timeout 2: position + 2") << "cbo_osd_time" << 0 << QByteArray("SOSDT 2\r\n");
    QTest::newRow("timeout 50") << "cbo_osd_time" << 48 << QByteArray("SOSDT 50\r\n");
    QTest::newRow("H offset 20 from the list") << "cbo_osd_0" << 20 << QByteArray("SOSDH 20\r\n");
    QTest::newRow("V offset 0 from the list") << "cbo_osd_1" << 0 << QByteArray("SOSDV 0\r\n");
    QTest::newRow("gain 10 from the list") << "cbo_osd_gain" << 10 << QByteArray("SOSDG 10\r\n");
    QTest::newRow("mute OFF") << "opt_mute_0" << -1 << QByteArray("SMUTE 0\r\n");
    QTest::newRow("mute ON") << "opt_mute_1" << -1 << QByteArray("SMUTE 1\r\n");
}

void TestIoPage::listChoices()
{
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(QByteArray, sent);
    IoPage *p = open();
    if (index >= 0) {
        auto *box = p->findChild<QComboBox *>(control);
        QVERIFY(box);
        choose(box, index);
        QCOMPARE(settled(0), sent);
        // A change the program makes is no choice.
        m_sim->clearRecord();
        box->setCurrentIndex(index > 0 ? index - 1 : index + 1);
        QCOMPARE(settled(0), QByteArray());
    } else {
        auto *b = p->findChild<QRadioButton *>(control);
        QVERIFY(b);
        clickRadio(b);
        QVERIFY(b->isChecked());
        QCOMPARE(settled(0), sent);
    }
    // The controller took it as a setting.
    const sim::DeviceState &st = ctl(0)->state();
    const int value = sent.mid(sent.indexOf(' ') + 1).trimmed().toInt();
    const int held[] = { st.resolution, st.osdDisplay, st.osdTimeout, st.osdH, st.osdV, st.osdGain, st.mute };
    const char *const mnemonics[] = { "SRES", "SOSDD", "SOSDT", "SOSDH", "SOSDV", "SOSDG", "SMUTE" };
    for (int k = 0; k < 7; ++k)
        if (sent.startsWith(QByteArray(mnemonics[k]) + ' '))
            QCOMPARE(held[k], value);
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestIoPage::allIpRows()
{
    IoPage *p = open(3);
    // Each row's box fans out its own row, and only while it is ticked.
    const std::function<void()> acts[7] = {
        [p] { choose(p->cbo_reso, 9); },
        [p] { choose(p->cbo_info_play, 1); },
        [p] { type(p->cbo_osd[0], "12"); },
        [p] { choose(p->cbo_osd[1], 7); },
        [p] { choose(p->cbo_osd_time, 3); },
        [p] { choose(p->cbo_osd_gain, 4); },
        [p] { clickRadio(p->opt_mute[1]); },
    };
    const QByteArray lines[7]
        = { "SRES 9\r\n", "SOSDD 1\r\n", "SOSDH 12\r\n", "SOSDV 7\r\n", "SOSDT 5\r\n", "SOSDG 4\r\n", "SMUTE 1\r\n" };
    for (int k = 0; k < 7; ++k) {
        m_sim->clearRecord();
        tick(p->chk_io[k]);
        acts[k]();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(settled(i), lines[k]);
        QTest::mouseClick(p->chk_io[k], Qt::LeftButton);
        QVERIFY(!p->chk_io[k]->isChecked());
    }
    QCOMPARE(ctl(2)->state().osdV, 7);
    m_sim->clearRecord();
    choose(p->cbo_osd[1], 8);
    QCOMPARE(settled(0), QByteArray("SOSDV 8\r\n"));
    QCOMPARE(settled(1), QByteArray());
    QCOMPARE(settled(2), QByteArray());
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestIoPage::typedValues_data()
{
    QTest::addColumn<int>("box"); // 0 H offset, 1 V offset, 2 gain
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sent"); // empty: refused
    QTest::addColumn<QString>("message");

    const QString offsets = QStringLiteral("Please type 0 ~ 20");
    const QString gain = QStringLiteral("Please type 0 ~ 10");
    QTest::newRow("20") << 0 << "20" << QByteArray("SOSDH 20\r\n") << "";
    QTest::newRow("07: as typed") << 0 << "07" << QByteArray("SOSDH 07\r\n") << "";
    QTest::newRow("V 0") << 1 << "0" << QByteArray("SOSDV 0\r\n") << "";
    QTest::newRow("blanks kept") << 1 << " 3 " << QByteArray("SOSDV  3 \r\n") << "";
    QTest::newRow("gain 10") << 2 << "10" << QByteArray("SOSDG 10\r\n") << "";
    QTest::newRow("21") << 0 << "21" << QByteArray() << offsets;
    QTest::newRow("-1") << 0 << "-1" << QByteArray() << offsets;
    QTest::newRow("abc") << 0 << "abc" << QByteArray() << offsets;
    QTest::newRow("cleared") << 1 << "" << QByteArray() << offsets;
    QTest::newRow("12abc") << 1 << "12abc" << QByteArray() << offsets;
    QTest::newRow("gain 11") << 2 << "11" << QByteArray() << gain;
    QTest::newRow("gain 20") << 2 << "20" << QByteArray() << gain;
}

void TestIoPage::typedValues()
{
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(QByteArray, sent);
    QFETCH(QString, message);
    IoPage *p = open();
    QComboBox *c = box < 2 ? p->cbo_osd[box] : p->cbo_osd_gain;
    const int before = c->currentIndex();
    type(c, text);
    QCOMPARE(m_msgs.take(), message.isEmpty() ? Boxes {} : Boxes { RecordingMessages::Box("exclamation", message) });
    // Sent once, as typed; the text stays and the list keeps its choice.
    QCOMPARE(settled(0), sent);
    QCOMPARE(c->currentText(), text);
    QCOMPARE(c->currentIndex(), before);
}

void TestIoPage::onlyEnterSends()
{
    IoPage *p = open();
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QComboBox *gain = p->cbo_osd_gain;
    const int before = gain->currentIndex();
    typeOnly(gain, "x");
    for (Qt::Key key :
        { Qt::Key_Backspace, Qt::Key_3, Qt::Key_Space, Qt::Key_Backspace, Qt::Key_Escape, Qt::Key_Home, Qt::Key_End })
        QTest::keyClick(gain->lineEdit(), key);
    QCOMPARE(gain->currentText(), QStringLiteral("3"));
    // Leaving the box with a text that names an item is no choice either.
    p->cbo_reso->setFocus(Qt::TabFocusReason);
    QVERIFY(!gain->lineEdit()->hasFocus());
    QCOMPARE(gain->currentText(), QStringLiteral("3"));
    QCOMPARE(gain->currentIndex(), before);
    QCOMPARE(settled(0), QByteArray());
    QCOMPARE(m_msgs.take(), Boxes {});
    // The keypad's Enter counts as Enter.
    gain->lineEdit()->setFocus();
    QTest::keyClick(gain->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(settled(0), QByteArray("SOSDG 3\r\n"));
    QCOMPARE(ctl(0)->state().osdGain, 3);
}

void TestIoPage::notConnected_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("clearsUnit"); // the unit number box loses its choice

    QTest::newRow("resolution") << "cbo_reso" << true;
    QTest::newRow("auto display") << "cbo_info_play" << false;
    QTest::newRow("H offset") << "cbo_osd_0" << true;
    QTest::newRow("V offset") << "cbo_osd_1" << true;
    QTest::newRow("timeout") << "cbo_osd_time" << true;
    QTest::newRow("gain") << "cbo_osd_gain" << true;
    QTest::newRow("mute") << "opt_mute_1" << false;
    QTest::newRow("a key in the H offset") << "key:cbo_osd_0" << true;
    QTest::newRow("a key in the gain") << "key:cbo_osd_gain" << true;
    QTest::newRow("Refresh") << "btn_io_rst_0" << false;
    QTest::newRow("Reset") << "btn_io_rst_1" << false;
    QTest::newRow("OSD Info") << "btn_io_rst_2" << false;
}

void TestIoPage::notConnected()
{
    QFETCH(QString, control);
    QFETCH(bool, clearsUnit);
    IoPage *p = open(2);
    QCOMPARE(m_w->cbo_model->currentIndex(), 0);
    // The selected controller's connection is gone; the other is still up.
    m_w->links().link(0)->abort();
    if (control.startsWith("key:")) {
        auto *box = p->findChild<QComboBox *>(control.mid(4));
        const QString before = box->currentText();
        box->lineEdit()->setFocus();
        QTest::keyClick(box->lineEdit(), Qt::Key_7);
        // The key is not typed either.
        QCOMPARE(box->currentText(), before);
    } else if (auto *box = p->findChild<QComboBox *>(control)) {
        pick(box, 1);
    } else {
        auto *b = p->findChild<QAbstractButton *>(control);
        QVERIFY(b);
        if (qobject_cast<QRadioButton *>(b))
            clickRadio(static_cast<QRadioButton *>(b));
        else
            click(b);
    }
    // Told once; no question, nothing sent to anyone.
    QCOMPARE(m_msgs.take(), Boxes { box("critical", "Ethernet is disconnected !") });
    QCOMPARE(m_w->cbo_model->currentIndex(), clearsUnit ? -1 : 0);
    QVERIFY(!p->isEnabled());
    QVERIFY(!m_w->isConnected());
    QCOMPARE(got(0), QByteArray());
    QCOMPARE(got(1), QByteArray());
}

void TestIoPage::refreshFillsEveryControl_data()
{
    QTest::addColumn<bool>("window"); // the window's Refresh, else the page's
    QTest::newRow("page") << false;
    QTest::newRow("window") << true;
}

void TestIoPage::refreshFillsEveryControl()
{
    QFETCH(bool, window);
    IoPage *p = open();
    // The connect's Refresh read the controller's own settings.
    QCOMPARE(showing(p), (QStringList { "1080p60", "OFF", "2", "5", "5", "2", "OFF" }));
    setSettings(ctl(0), "resolution=16,osdDisplay=1,osdTimeout=10,osdH=20,osdV=0,osdGain=10,mute=1");
    sim::Faults slow;
    slow.replyDelayMs = 20;
    ctl(0)->setFaults(slow);
    QList<bool> refreshEnabled;
    during([this] { return m_w->steps().step_io != 0; },
        [&refreshEnabled, p] { refreshEnabled << p->btn_io_rst[0]->isEnabled(); });
    clickRefresh(p, window);
    QCOMPARE(m_msgs.take(), window ? Boxes { box("plain", "Refresh completed !") } : Boxes {});
    QCOMPARE(showing(p), (QStringList { "Native", "ON", "10", "20", "0", "10", "ON" }));
    QCOMPARE(p->cbo_osd_time->currentIndex(), 8);
    QCOMPARE(refreshEnabled, QList<bool> { false });
    QVERIFY(p->btn_io_rst[0]->isEnabled());
    QCOMPARE(m_w->steps().step_io, 0);
    // The seven reads in order, last in a Refresh; nothing chosen is echoed.
    const QByteArray sent = settled(0);
    if (window)
        QVERIFY2(sent.endsWith("RCBV 4\r\n" + kIoRead), sent.constData());
    else
        QCOMPARE(sent, kIoRead);
    QVERIFY2(!sent.startsWith('S') && !sent.contains("\nS"), sent.constData());

    // Only "001" is on.
    setSettings(ctl(0), "mute=2");
    m_sim->clearRecord();
    clickRefresh(p, window);
    QCOMPARE(m_msgs.take(), window ? Boxes { box("plain", "Refresh completed !") } : Boxes {});
    QVERIFY(p->opt_mute[0]->isChecked());
    QVERIFY(!settled(0).contains("SMUTE"));
}

void TestIoPage::replyAtTheWrongStepAndNoReply_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("page") << false;
    QTest::newRow("window") << true;
}

void TestIoPage::replyAtTheWrongStepAndNoReply()
{
    QFETCH(bool, window);
    IoPage *p = open();
    setSettings(ctl(0), "resolution=3,osdDisplay=1");
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("ROSDT") };
    ctl(0)->setFaults(f);
    // While the read waits for the timeout, a resolution reply turns up.
    int stepAfter = -1;
    QString resoAfter;
    bool refreshEnabled = true;
    during([this] { return m_w->steps().step_io == 3; },
        [&, p] {
            m_w->selectedLink()->dispatch("RESO010\r\n");
            stepAfter = m_w->steps().step_io;
            resoAfter = p->cbo_reso->currentText();
            refreshEnabled = p->btn_io_rst[0]->isEnabled();
        });
    clickRefresh(p, window);
    QCOMPARE(stepAfter, 3);
    QCOMPARE(resoAfter, QStringLiteral("1080p25"));
    QVERIFY(!refreshEnabled);
    // One box, from the window; then all is back as it was.
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to ROSDT from the device !") });
    QCOMPARE(p->cbo_reso->currentText(), QStringLiteral("1080p25"));
    QCOMPARE(p->cbo_info_play->currentText(), QStringLiteral("ON"));
    QVERIFY(settled(0).endsWith("RRES\r\nROSDD\r\nROSDT\r\n"));
    QCOMPARE(m_w->steps().step_io, 0);
    QVERIFY(p->btn_io_rst[0]->isEnabled());
    QVERIFY(m_w->system()->btn_sys_refresh->isEnabled());
    m_sim->clearRecord();
    choose(p->cbo_reso, 4);
    QCOMPARE(settled(0), QByteArray("SRES 4\r\n"));
}

void TestIoPage::valueOutOfItsList_data()
{
    QTest::addColumn<QString>("settings"); // of the controller
    QTest::addColumn<QByteArray>("crafted"); // a reply that replaces its query's
    QTest::addColumn<QString>("named"); // in the box at the end
    QTest::addColumn<QStringList>("shows");

    QTest::newRow("timeout 1") << "osdTimeout=1" << QByteArray() << "OSD Display Timeout (1)"
                               << QStringList { "1080p24", "ON", "2", "4", "6", "8", "ON" };
    QTest::newRow("timeout 51") << "osdTimeout=51" << QByteArray() << "OSD Display Timeout (51)"
                                << QStringList { "1080p24", "ON", "2", "4", "6", "8", "ON" };
    QTest::newRow("resolution 17") << "resolution=17,osdTimeout=50" << QByteArray() << "Output Resolution (17)"
                                   << QStringList { "1080p60", "ON", "50", "4", "6", "8", "ON" };
    QTest::newRow("auto display 2") << "osdDisplay=2" << QByteArray() << "OSD Auto Display (2)"
                                    << QStringList { "1080p24", "OFF", "2", "4", "6", "8", "ON" };
    QTest::newRow("H offset 21") << "osdH=21" << QByteArray() << "OSD H Offset (21)"
                                 << QStringList { "1080p24", "ON", "2", "5", "6", "8", "ON" };
    QTest::newRow("V offset 999") << "osdV=999" << QByteArray() << "OSD V Offset (999)"
                                  << QStringList { "1080p24", "ON", "2", "4", "5", "8", "ON" };
    QTest::newRow("gain 11") << "osdGain=11" << QByteArray() << "OSD Gain Correction (11)"
                             << QStringList { "1080p24", "ON", "2", "4", "6", "2", "ON" };
    QTest::newRow("two of them") << "resolution=17,osdGain=11" << QByteArray()
                                 << "Output Resolution (17), OSD Gain Correction (11)"
                                 << QStringList { "1080p60", "ON", "2", "4", "6", "2", "ON" };
    QTest::newRow("gain not digits") << "" << QByteArray("OSDGx1 \r\n") << "OSD Gain Correction (x1 )"
                                     << QStringList { "1080p24", "ON", "2", "4", "6", "2", "ON" };
    QTest::newRow("timeout with a control character") << "" << QByteArray("OSDT0\t5\r\n") << "OSD Display Timeout (0?5)"
                                                      << QStringList { "1080p24", "ON", "2", "4", "6", "8", "ON" };
}

void TestIoPage::valueOutOfItsList()
{
    QFETCH(QString, settings);
    QFETCH(QByteArray, crafted);
    QFETCH(QString, named);
    QFETCH(QStringList, shows);
    IoPage *p = open();
    setSettings(ctl(0), "resolution=2,osdDisplay=1,osdTimeout=2,osdH=4,osdV=6,osdGain=8,mute=1," + settings);
    if (!crafted.isEmpty()) {
        // The device's own answer never comes; this one stands in for it.
        const QByteArray tag = crafted.left(4);
        const int step = tag == "OSDT" ? 3 : 6;
        sim::Faults f;
        f.silentMnemonics = { tag == "OSDT" ? QStringLiteral("ROSDT") : QStringLiteral("ROSDG") };
        ctl(0)->setFaults(f);
        during([this, step] { return m_w->steps().step_io == step; },
            [this, crafted] { m_w->selectedLink()->dispatch(crafted); });
    }
    clickRefresh(p, false);
    // The read went on past the value; the operator hears of it once, at the end.
    QCOMPARE(m_msgs.take(), Boxes { RecordingMessages::Box("exclamation", kOutOfRange + named) });
    QCOMPARE(showing(p), shows);
    QCOMPARE(settled(0), kIoRead);
    QCOMPARE(m_w->steps().step_io, 0);
    QVERIFY(p->btn_io_rst[0]->isEnabled());
}

void TestIoPage::reset_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("silent"); // the selected controller does not acknowledge
    QTest::newRow("Yes: every controller") << true << false;
    QTest::newRow("No: the selected one") << false << false;
    QTest::newRow("no acknowledgement") << false << true;
}

void TestIoPage::reset()
{
    QFETCH(bool, yes);
    QFETCH(bool, silent);
    IoPage *p = open(3);
    choose(p->cbo_reso, 16);
    choose(p->cbo_info_play, 1);
    choose(p->cbo_osd_time, 10);
    type(p->cbo_osd[0], "9");
    choose(p->cbo_osd[1], 11);
    choose(p->cbo_osd_gain, 7);
    clickRadio(p->opt_mute[1]);
    setSettings(ctl(1), "resolution=1,mute=1");
    QCOMPARE(settled(0), QByteArray("SRES 16\r\nSOSDD 1\r\nSOSDT 12\r\nSOSDH 9\r\nSOSDV 11\r\nSOSDG 7\r\nSMUTE 1\r\n"));
    m_sim->clearRecord();
    sim::Faults f;
    f.replyDelayMs = 100;
    if (silent)
        f.silentMnemonics = { QStringLiteral("SOSDR") };
    ctl(0)->setFaults(f);

    const QStringList defaults { "1080p60", "OFF", "2", "5", "5", "2", "OFF" };
    QStringList shownWhileWaiting;
    during([this] { return m_w->steps().step_io_rst == 1; }, [&, p] { shownWhileWaiting = showing(p); });
    m_msgs.answers << yes;
    click(p->btn_io_rst[1]);
    QCOMPARE(m_msgs.take(),
        silent
            ? (Boxes { box("question", "Reset All IP ?"), box("exclamation", "No reply to SOSDR from the device !") })
            : Boxes { box("question", "Reset All IP ?") });
    QCOMPARE(shownWhileWaiting, defaults);
    QCOMPARE(showing(p), defaults);
    QCOMPARE(p->cbo_osd_time->currentIndex(), 0);
    QCOMPARE(p->cbo_osd[0]->currentIndex(), 5);
    QCOMPARE(m_w->steps().step_io_rst, 0);
    // The defaults are shown, not sent.
    QCOMPARE(settled(0), QByteArray("SOSDR\r\n"));
    for (int i = 1; i < 3; ++i)
        QCOMPARE(settled(i), yes ? QByteArray("SOSDR\r\n") : QByteArray());
    QCOMPARE(ctl(1)->resolution(), yes ? 6 : 1);
    if (!silent)
        QCOMPARE(ctl(0)->state().osdH, 5);
    // The page takes choices again.
    ctl(0)->setFaults({});
    m_sim->clearRecord();
    choose(p->cbo_osd_gain, 3);
    QCOMPARE(settled(0), QByteArray("SOSDG 3\r\n"));
}

void TestIoPage::osdInfo()
{
    IoPage *p = open(2);
    tick(p->chk_io[6]);
    const int shown = ctl(0)->state().osdInfoShown;
    click(p->btn_io_rst[2]);
    QCOMPARE(settled(0), QByteArray("SOSDI\r\n"));
    QCOMPARE(settled(1), QByteArray());
    QCOMPARE(ctl(0)->state().osdInfoShown, shown + 1);
    QCOMPARE(m_msgs.take(), Boxes {});
}

QTEST_MAIN(TestIoPage)
#include "tst_tv_io_page.moc"
