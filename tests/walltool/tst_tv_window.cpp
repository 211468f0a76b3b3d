// The wall tool's window driven as an operator does, against simulated
// controllers on loopback (127.0.0.2, 127.0.0.3, ... on one system-chosen
// port), checking the exact bytes each controller received and every box.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "form1.h"
#include "pages/io_page.h"
#include "pages/network_frame.h"
#include "pages/system_settings.h"
#include "pages/wall_layout_page.h"
#include "pages/wall_presets_page.h"
#include "traffic_console.h"
#include "tv_window_rig.h"
#include "wall_designer.h"

using namespace tv;
using namespace rig;

class TestWindow : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void allIpNamesControllersNotConnected();
    void ownWindowsOpenDuringASequence();
    void closingAsksForTheDesignersEdits();

    void startUpState();
    void systemReplyParser_data();
    void systemReplyParser();
    void controlsAreDescribed();
    void pageSelectors();
    void connectWithEmptyList();
    void connectWithOneControllerDown();
    void fullRefresh();
    void power_data();
    void power();
    void powerBeforeRefresh();
    void unitNumber();
    void factoryResetToAllWaitsForSelected();
    void factoryResetCheckComesFirst();
    void replyOnNonSelectedSocket();
    void repliesSplitOrWithoutLineEnd_data();
    void repliesSplitOrWithoutLineEnd();
    void pauseInsideAReplyOfTheFirstRefresh_data();
    void pauseInsideAReplyOfTheFirstRefresh();
    void closingEndsEveryConnectionAtOnce();
    void slowRefreshLocksThePages();
    void inputDuringQuickRefreshIsCarriedOutAfter();
    void clickDuringASlowExchange();
    void hostileControllers_data();
    void hostileControllers();
    void failedSelectionForgetsThePrevious();
    void registeredFamilies();
    void controllerStopsAnsweringInRefresh();
    void connectionLostInRefresh();
    void selectAnotherDeviceWhileConnected();
    void disconnect();
    void selectionHeldDuringAnExchange();
    void windowGoesAwayDuringAWait();
    void windowGoesAwayDuringASequence_data();
    void windowGoesAwayDuringASequence();
    void windowGoesAwayWithATypedValue_data();
    void windowGoesAwayWithATypedValue();
};

void TestWindow::init()
{
    clearBoxes();
}

void TestWindow::cleanup()
{
    tearDown();
}

void TestWindow::startUpState()
{
    rig(1);
    Form1 &w = *m_w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Tessellan v1.10"));
    SystemSettings *s = w.system();
    QVERIFY(s->power_ctl[0]->isVisible());
    QVERIFY(!s->power_ctl[1]->isVisible());
    QVERIFY(!s->power_ctl[2]->isVisible());
    QVERIFY(!s->ProgressBar1->isVisible());
    QVERIFY(!w.lbl_con[2]->isVisible());
    for (QWidget *off : std::initializer_list<QWidget *> { s->power_ctl[0], s->btn_sys_fac_rst, s->btn_sys_refresh,
             s->Check1_0, s->Check1_1, w.network(), w.con_interface })
        QVERIFY2(!off->isEnabled(), qPrintable(off->objectName()));
    for (int i = 0; i < 6; ++i)
        QVERIFY(!w.frame_control(i)->isEnabled());
    QVERIFY(s->isEnabled());
    QVERIFY(s->btn_sys_search->isEnabled());
    QCOMPARE(w.pageArea->currentWidget(), w.frame_control(0));

    // Every list of the start-up table, by its objectName.
    struct List {
        const char *name;
        int count;
        const char *first, *last;
    };
    const List lists[] = { { "cbo_reso", 17, "720p50", "Native" }, { "cbo_ip_type", 2, "DHCP", "STATIC" },
        { "cbo_info_play", 2, "OFF", "ON" }, { "cbo_val_H_1", 256, " 0", " 255" }, { "cbo_val_V_4", 256, " 0", " 255" },
        { "cbo_tv_row", 15, " 1", " 15" }, { "cbo_tv_col", 15, " 1", " 15" }, { "cbo_tv_ch", 4, "Out A", "Out D" },
        { "cbo_image_bri_1", 101, "0", "100" }, { "cbo_image_con_2", 101, "0", "100" },
        { "cbo_image_sat_3", 101, "0", "100" }, { "cbo_image_hue_4", 101, "0", "100" }, { "cbo_osd_0", 21, "0", "20" },
        { "cbo_osd_1", 21, "0", "20" }, { "cbo_osd_gain", 11, "0", "10" }, { "cbo_osd_time", 49, "2", "50" } };
    for (const List &l : lists) {
        auto *c = w.findChild<QComboBox *>(QLatin1String(l.name));
        QVERIFY2(c, l.name);
        QCOMPARE(c->count(), l.count);
        QCOMPARE(c->itemText(0), QLatin1String(l.first));
        QCOMPARE(c->itemText(c->count() - 1), QLatin1String(l.last));
    }
    QCOMPARE(w.findChild<QComboBox *>("cbo_reso")->itemText(7), QStringLiteral("1024x768 60"));
    QCOMPARE(w.findChild<QComboBox *>("cbo_osd_0")->currentText(), QStringLiteral("0~20"));
    for (int i = 0; i < 16; ++i) {
        auto *s = w.findChild<QSlider *>(QStringLiteral("HS_A_%1").arg(i));
        QVERIFY(s);
        QCOMPARE(s->minimum(), 0);
        QCOMPARE(s->maximum(), 510);
    }
    QCOMPARE(w.findChild<QSlider *>("HS_A_6")->accessibleDescription(), QStringLiteral("H End Value Out C"));
}

void TestWindow::systemReplyParser_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("shows"); // what changed on the window

    QTest::newRow("POWE 000: off") << 1 << QByteArray("POWE000\r\n") << 2 << "Power OFF";
    QTest::newRow("POWE 001: on") << 1 << QByteArray("POWE001\r\n") << 2 << "Power ON";
    QTest::newRow("POWE other: on") << 1 << QByteArray("POWEx7 \r\n") << 2 << "Power ON";
    QTest::newRow("POWE cut short") << 1 << QByteArray("POWE0") << 1 << "";
    QTest::newRow("POWE at the wrong step") << 2 << QByteArray("POWE000\r\n") << 2 << "";
    QTest::newRow("POWE in unit 2") << 1 << QByteArray("OUTP001POWE000\r\n") << 1 << "";
    QTest::newRow("MODN 002") << 2 << QByteArray("MODN002\r\n") << 3 << "unit 2";
    QTest::newRow("MODN beyond the list") << 2 << QByteArray("MODN009\r\n") << 3 << "unit -1";
    QTest::newRow("MODN not a number") << 2 << QByteArray("MODN0x2\r\n") << 3 << "unit -1";
    QTest::newRow("MODN at step 3") << 3 << QByteArray("MODN002\r\n") << 3 << "";
    QTest::newRow("BYPA 000: off") << 3 << QByteArray("BYPA000\r\n") << 4 << "bypass OFF";
    QTest::newRow("BYPA 001: on") << 3 << QByteArray("BYPA001\r\n") << 4 << "bypass ON";
    QTest::newRow("BEZE 000: off") << 4 << QByteArray("BEZE000\r\n") << 5 << "bezel OFF";
    QTest::newRow("BEZE 001: on") << 4 << QByteArray("BEZE001\r\n") << 5 << "bezel ON";
    QTest::newRow("VERS 110") << 5 << QByteArray("VERS110\r\n") << 6 << "Tessellan v1.10    FW: v1.10";
    QTest::newRow("VERS 205, digits as text") << 5 << QByteArray("VERS205") << 6 << "Tessellan v1.10    FW: v2.05";
    QTest::newRow("VERS at step 4") << 4 << QByteArray("VERS110\r\n") << 4 << "";
}

void TestWindow::systemReplyParser()
{
    QFETCH(int, step);
    QFETCH(QByteArray, reply);
    QFETCH(int, after);
    QFETCH(QString, shows);
    Form1 w({}, &m_msgs);
    w.show();
    w.cbo_ipaddr->addItems({ "a", "b", "c" });
    w.links().setControllers({ { "a", "127.0.0.1" }, { "b", "127.0.0.1" }, { "c", "127.0.0.1" } });
    w.setSelected(0);
    w.fill_model_list();
    SystemSettings *s = w.system();
    tv::DeviceLinkTesting::steps(*w.selectedLink()).step_status = quint8(step);
    w.selectedLink()->dispatch(reply);
    QCOMPARE(int(w.steps().step_status), after);

    QStringList changed;
    if (s->power_ctl[1]->isVisible())
        changed << "Power ON";
    if (s->power_ctl[2]->isVisible())
        changed << "Power OFF";
    if (w.cbo_model->currentIndex() != -1 || shows == QLatin1String("unit -1"))
        changed << QStringLiteral("unit %1").arg(w.cbo_model->currentIndex());
    if (w.page<WallLayoutPage>()->opt_ch4_bypass[0]->isChecked())
        changed << "bypass ON";
    if (w.page<WallLayoutPage>()->opt_ch4_bypass[1]->isChecked())
        changed << "bypass OFF";
    if (w.page<WallPresetsPage>()->opt_bezel[0]->isChecked())
        changed << "bezel OFF";
    if (w.page<WallPresetsPage>()->opt_bezel[1]->isChecked())
        changed << "bezel ON";
    if (w.windowTitle() != QLatin1String("Tessellan v1.10"))
        changed << w.windowTitle();
    QCOMPARE(changed.join(", "), shows);
    // Shown in the reply box whatever the parsers made of it.
    QCOMPARE(w.TextInfo->text(), QString::fromLatin1(reply).remove("\r\n"));
}

void TestWindow::controlsAreDescribed()
{
    rig(1);
    QSet<QString> seen;
    for (QWidget *c : m_w->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(c) || qobject_cast<QComboBox *>(c)
            || qobject_cast<QSlider *>(c) || qobject_cast<QProgressBar *>(c)
            || (qobject_cast<QLineEdit *>(c) && !qobject_cast<QComboBox *>(c->parentWidget()));
        if (!control)
            continue;
        QVERIFY2(!c->objectName().isEmpty(), c->metaObject()->className());
        QVERIFY2(!c->accessibleDescription().isEmpty(), qPrintable(c->objectName()));
        const QString key = QLatin1String(c->metaObject()->className()) + c->accessibleDescription();
        QVERIFY2(!seen.contains(key), qPrintable(c->objectName() + QStringLiteral(" shares ") + key));
        seen << key;
        // Controls without a caption of their own carry the phrase as name.
        if (!qobject_cast<QAbstractButton *>(c))
            QCOMPARE(c->accessibleName(), c->accessibleDescription());
    }
    for (QLabel *l : m_w->findChildren<QLabel *>()) {
        if (l->objectName() == QLatin1String("lbl_con_2"))
            continue; // "Connecting..." captions no control
        QVERIFY2(l->buddy(), qPrintable(l->objectName()));
        QCOMPARE(l->textFormat(), Qt::PlainText);
    }
}

void TestWindow::pageSelectors()
{
    rig(1);
    connectAll();
    const std::pair<QRadioButton *, int> selectors[] = { { m_w->opt_tv2, 1 }, { m_w->opt_io, 2 }, { m_w->opt_image, 3 },
        { m_w->opt_tv3, 4 }, { m_w->opt_tv4, 5 }, { m_w->opt_tv1, 0 } };
    for (const auto &[button, page] : selectors) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(m_w->pageArea->currentWidget(), m_w->frame_control(page));
        for (int i = 0; i < 6; ++i)
            QCOMPARE(m_w->frame_control(i)->isVisible(), i == page);
    }
    QCOMPARE(m_w->opt_tv4->text(), QStringLiteral("TV Wall (3)"));
    QTest::qWait(50);
    QCOMPARE(got(0), QByteArray());
}

void TestWindow::connectWithEmptyList()
{
    rig(1);
    search();
    // A later search finds nothing: the list empties, the frame stays enabled.
    QFile::remove(m_dir->filePath("ZARN"));
    QFile script(m_dir->filePath("ZARN"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"\n: > MAC.txt; : > IP.txt\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    click(m_w->system()->btn_sys_search);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "Not Find MAC !") });
    QVERIFY(m_w->con_interface->isEnabled());
    QCOMPARE(m_w->cbo_model->count(), 1);

    click(m_w->btn_con);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "Please select a MAC to connect !") });
    QVERIFY(!m_w->lbl_con[2]->isVisible());
    QVERIFY(!m_w->isConnected());
}

void TestWindow::connectWithOneControllerDown()
{
    rig(3);
    sim::Faults down;
    down.refuseConnections = true;
    ctl(1)->setFaults(down);
    search();
    // Entry 0 is selected and up: the connect succeeds.
    click(m_w->btn_con);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(0), kConnect);
    QCOMPARE(got(1), QByteArray());
    QCOMPARE(got(2), QByteArray());
    QVERIFY(m_w->btn_con->styleSheet().contains("rgb(0, 255, 0)"));

    // The operator picks the controller that is down: it alone decides.
    click(m_w->btn_discon);
    QVERIFY(m_w->btn_discon->styleSheet().contains("rgb(255, 0, 0)"));
    m_w->cbo_ipaddr->setFocus();
    QTest::keyClick(m_w->cbo_ipaddr, Qt::Key_Down);
    QCOMPARE(m_w->cbo_ipaddr->currentIndex(), 1);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "Connected error!") });
    click(m_w->btn_con);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "Connected error!") });
    QVERIFY(!m_w->isConnected());
    QVERIFY(!m_w->system()->btn_sys_refresh->isEnabled());
    QVERIFY(!m_w->lbl_con[2]->isVisible());
}

void TestWindow::fullRefresh()
{
    rig(2);
    sim::DeviceState st = ctl(0)->state();
    st.power = 0;
    st.unitNumber = 1;
    st.wall.bypass = 1;
    st.wall.bezelOn = 0;
    ctl(0)->setState(st);
    sim::ControllerConfig cfg = ctl(0)->config();
    cfg.firmwareCode = 205;
    ctl(0)->setConfig(cfg);
    search();
    click(m_w->btn_con);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(0), kConnect);
    QCOMPARE(got(1), QByteArray());

    SystemSettings *s = m_w->system();
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tessellan v1.10    FW: v2.05"));
    QVERIFY(s->power_ctl[2]->isVisible());
    QVERIFY(!s->power_ctl[0]->isVisible() && !s->power_ctl[1]->isVisible());
    // The unit number is shown, not echoed back.
    QCOMPARE(m_w->cbo_model->currentIndex(), 1);
    QVERIFY(m_w->page<WallLayoutPage>()->opt_ch4_bypass[0]->isChecked());
    QVERIFY(m_w->page<WallPresetsPage>()->opt_bezel[0]->isChecked());
    QCOMPARE(m_w->steps().step_status, 0);
    QVERIFY(!s->ProgressBar1->isVisible());
    QCOMPARE(s->ProgressBar1->value(), 100);
    for (int i = 0; i < 6; ++i)
        QVERIFY(m_w->frame_control(i)->isEnabled());
    QVERIFY(m_w->network()->isEnabled() && m_w->con_interface->isEnabled() && s->isEnabled());
    // The last reply of the Refresh: the mute state.
    QCOMPARE(m_w->TextInfo->text(), QStringLiteral("MUTE000"));

    // "Refresh" again, by the button: the same exchanges, no SOSDI.
    m_sim->clearRecord();
    click(s->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(0), kRefresh);
}

void TestWindow::power_data()
{
    QTest::addColumn<int>("initial"); // device power before the Refresh
    QTest::addColumn<bool>("allIp");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("off, selected only") << 1 << false << QByteArray("SPOW 0\r\n");
    QTest::newRow("off, ALL IP") << 1 << true << QByteArray("SPOW 0\r\n");
    QTest::newRow("on, selected only") << 0 << false << QByteArray("SPOW 1\r\n");
    QTest::newRow("on, ALL IP") << 0 << true << QByteArray("SPOW 1\r\n");
}

void TestWindow::allIpNamesControllersNotConnected()
{
    rig(3);
    connectAll();
    m_w->links().link(1)->abort();
    QTRY_VERIFY(!m_w->links().isConnected(1));
    SystemSettings *s = m_w->system();

    // A sequence without a closing message says it in a box of its own.
    tick(s->Check1_0);
    click(s->power_ctl[1]);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "Not sent to 00:11:22:33:44:01 (not connected) !") });
    QTRY_COMPARE(got(2), QByteArray("SPOW 0\r\n"));
    QCOMPARE(got(1), QByteArray());

    // A line that awaits nothing: at once.
    click(m_w->opt_tv2);
    QTest::keyClick(m_w->page<WallLayoutPage>()->opt_ch4_bypass[0], Qt::Key_Space);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "Not sent to 00:11:22:33:44:01 (not connected) !") });
    QTRY_COMPARE(ctl(2)->bypass(), 1);

    // A closing message names them itself.
    tick(s->Check1_1);
    click(s->btn_sys_fac_rst);
    QCOMPARE(m_msgs.take(),
        Boxes { box("information",
            "Reset completed ! Please reconnect the ethernet ! Not sent to 00:11:22:33:44:01 (not connected) !") });
    QCOMPARE(got(1), QByteArray());
}

void TestWindow::ownWindowsOpenDuringASequence()
{
    rig(1, -1, [](Form1Options &o) { o.lockAfterMs = 20; });
    connectAll();
    sim::Faults slow;
    slow.replyDelayMs = 40;
    ctl(0)->setFaults(slow);
    // Outside the frames a sequence holds: it opens while the Refresh runs.
    bool openedDuring = false;
    QTimer::singleShot(100, m_w.get(), [&] {
        QVERIFY(m_w->busy());
        QTest::mouseClick(m_w->btn_traffic, Qt::LeftButton);
        QTest::mouseClick(m_w->btn_designer, Qt::LeftButton);
        openedDuring = m_w->trafficConsole() && m_w->trafficConsole()->isVisible() && m_w->wallDesigner()
            && m_w->wallDesigner()->isVisible();
    });
    click(m_w->system()->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QVERIFY(openedDuring);
    QVERIFY(m_w->btn_traffic->isEnabled() && m_w->btn_designer->isEnabled());
    m_w->wallDesigner()->close();
}

void TestWindow::closingAsksForTheDesignersEdits()
{
    rig(1);
    QTest::mouseClick(m_w->btn_designer, Qt::LeftButton);
    WallDesigner *d = m_w->wallDesigner();
    QVERIFY(d && d->isVisible());
    d->setWallSize(3, 3);
    QVERIFY(d->isWindowModified());
    // Closing the designer keeps its wall (it opens again as it was);
    // closing TV would lose it: asked, and No keeps TV open.
    d->close();
    QCOMPARE(m_msgs.take(), Boxes {});
    m_msgs.answers << false;
    QVERIFY(!m_w->close());
    QVERIFY(m_w->isVisible());
    const auto asked
        = Boxes { box("question", "The wall design has changes that are not saved. Close it and lose them ?") };
    QCOMPARE(m_msgs.take(), asked);
    m_msgs.answers << true;
    QVERIFY(m_w->close());
    QCOMPARE(m_msgs.take(), asked);
}

void TestWindow::power()
{
    QFETCH(int, initial);
    QFETCH(bool, allIp);
    QFETCH(QByteArray, line);
    rig(3);
    for (int i = 0; i < 3; ++i) {
        sim::DeviceState st = ctl(i)->state();
        st.power = initial;
        ctl(i)->setState(st);
    }
    connectAll();
    SystemSettings *s = m_w->system();
    QPushButton *button = s->power_ctl[initial ? 1 : 2];
    QVERIFY(button->isVisible());
    if (allIp)
        tick(s->Check1_0);
    click(button);
    QCOMPARE(m_w->steps().step_status, 0);
    QCOMPARE(got(0), line);
    QTRY_COMPARE(got(1), allIp ? line : QByteArray());
    QTRY_COMPARE(got(2), allIp ? line : QByteArray());
    QCOMPARE(ctl(2)->power(), allIp ? 1 - initial : initial);
    if (initial) {
        // Switched off: the connection stays.
        QVERIFY(s->power_ctl[2]->isVisible());
        QVERIFY(m_w->isConnected());
    } else {
        // Switched on: the operator reconnects.
        QVERIFY(!m_w->isConnected());
        QVERIFY(s->power_ctl[0]->isVisible() && !s->power_ctl[0]->isEnabled());
        QTRY_VERIFY(!m_w->links().isConnected(1));
    }
}

void TestWindow::powerBeforeRefresh()
{
    rig(1);
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("RPOW") };
    ctl(0)->setFaults(f);
    search();
    click(m_w->btn_con);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to RPOW from the device !") });
    QVERIFY(m_w->system()->power_ctl[0]->isVisible());
    m_sim->clearRecord();
    click(m_w->system()->power_ctl[0]);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Click Refresh to Get Power Status !") });
    QCOMPARE(got(0), QByteArray());
}

void TestWindow::unitNumber()
{
    rig(3);
    connectAll();
    QCOMPARE(m_w->cbo_model->currentIndex(), 0);
    m_w->cbo_model->setFocus();
    QTest::keyClick(m_w->cbo_model, Qt::Key_Down);
    QTest::keyClick(m_w->cbo_model, Qt::Key_Down);
    QTRY_COMPARE(got(0), QByteArray("SMDN 1\r\nSMDN 2\r\n"));
    QCOMPARE(got(1), QByteArray());
    QTRY_COMPARE(ctl(0)->unitNumber(), 2);

    // Disconnected: told, the choice is cleared, nothing sent.
    click(m_w->btn_discon);
    m_w->con_interface->setEnabled(true);
    QTest::keyClick(m_w->cbo_model, Qt::Key_Up);
    QCOMPARE(m_msgs.take(), Boxes { box("critical", "Ethernet is disconnected !") });
    QCOMPARE(m_w->cbo_model->currentIndex(), -1);
    QCOMPARE(got(0), QByteArray("SMDN 1\r\nSMDN 2\r\n"));
}

void TestWindow::factoryResetToAllWaitsForSelected()
{
    rig(3);
    connectAll();
    SystemSettings *s = m_w->system();
    tick(s->Check1_1);

    // The others answer at once, the selected one does not: their "DEFA"
    // must not count.
    sim::Faults silent;
    silent.silentMnemonics = { QStringLiteral("SDEF") };
    ctl(0)->setFaults(silent);
    click(s->btn_sys_fac_rst);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to SDEF from the device !") });
    QCOMPARE(m_w->steps().step_reset, 0);
    QVERIFY(m_w->isConnected());
    for (int i = 0; i < 3; ++i)
        QTRY_COMPARE(got(i), QByteArray("SDEF\r\n"));

    ctl(0)->setFaults({});
    m_sim->clearRecord();
    click(s->btn_sys_fac_rst);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Reset completed ! Please reconnect the ethernet !") });
    for (int i = 0; i < 3; ++i)
        QTRY_COMPARE(got(i), QByteArray("SDEF\r\n"));
    QCOMPARE(m_w->steps().step_reset, 0);
    QVERIFY(!m_w->isConnected());
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tessellan v1.10"));
}

void TestWindow::factoryResetCheckComesFirst()
{
    rig(1);
    connectAll();
    // The device answers one more command, then hangs up; the window is
    // still in the connected state with its buttons enabled.
    sim::Faults f;
    f.closeAfterCommands = 1;
    ctl(0)->setFaults(f);
    click(m_w->system()->power_ctl[1]);
    QTRY_VERIFY(!m_w->selectedConnected());
    QVERIFY(m_w->system()->btn_sys_fac_rst->isEnabled());
    m_sim->clearRecord();

    click(m_w->system()->btn_sys_fac_rst);
    QCOMPARE(m_msgs.take(), Boxes { box("critical", "Ethernet is disconnected !") });
    QCOMPARE(m_w->steps().step_reset, 0);
    QVERIFY(!m_w->isConnected());
    QCOMPARE(got(0), QByteArray());
}

void TestWindow::replyOnNonSelectedSocket()
{
    rig(2);
    connectAll();
    // Controller 1 answers the power command, the selected one does not:
    // controller 1's reply is neither shown nor parsed.
    sim::Faults silent;
    silent.silentMnemonics = { QStringLiteral("SPOW") };
    ctl(0)->setFaults(silent);
    const QString before = m_w->TextInfo->text();
    tick(m_w->system()->Check1_0);
    click(m_w->system()->power_ctl[1]);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to SPOW from the device !") });
    QTRY_COMPARE(got(1), QByteArray("SPOW 0\r\n"));
    QCOMPARE(ctl(1)->power(), 0);
    QCOMPARE(m_w->TextInfo->text(), before);
    QVERIFY(m_w->system()->power_ctl[1]->isVisible());
    QCOMPARE(tv::DeviceLinkTesting::socket(*m_w->links().link(1))->bytesAvailable(), 0);
}

void TestWindow::repliesSplitOrWithoutLineEnd_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("split over two writes") << 0;
    QTest::newRow("no CR LF") << 1;
}

void TestWindow::repliesSplitOrWithoutLineEnd()
{
    QFETCH(int, fault);
    rig(1);
    sim::Faults f;
    (fault == 0 ? f.splitReplies : f.omitCrLf) = true;
    ctl(0)->setFaults(f);
    sim::ControllerConfig cfg = ctl(0)->config();
    cfg.firmwareCode = 110;
    ctl(0)->setConfig(cfg);
    search();
    click(m_w->btn_con);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(0), kConnect);
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tessellan v1.10    FW: v1.10"));
}

void TestWindow::pauseInsideAReplyOfTheFirstRefresh_data()
{
    QTest::addColumn<QString>("command"); // whose reply pauses
    QTest::addColumn<int>("after"); // this many bytes
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<bool>("omitCrLf");
    // The first reply of the connection, before any line has ended.
    QTest::newRow("RPOW, 150 ms after POWE") << "RPOW" << 4 << 150 << false;
    QTest::newRow("RPOW, 300 ms after POWE") << "RPOW" << 4 << 300 << false;
    // No CR LF ever: a bezel value is awaited whole, its two units.
    QTest::newRow("no CR LF, RCBH, 300 ms after unit 1") << "RCBH" << 7 << 300 << true;
}

void TestWindow::pauseInsideAReplyOfTheFirstRefresh()
{
    QFETCH(QString, command);
    QFETCH(int, after);
    QFETCH(int, pauseMs);
    QFETCH(bool, omitCrLf);
    // The reply bound well beyond the pause: only the framing is on trial.
    rig(1, -1, [](Form1Options &o) { o.replyTimeoutMs = 5000; });
    sim::Faults f;
    f.splitReplies = true;
    f.splitAt = after;
    f.splitGapMs = pauseMs;
    f.splitMnemonics = { command };
    f.omitCrLf = omitCrLf;
    ctl(0)->setFaults(f);
    sim::DeviceState st = ctl(0)->state();
    st.power = 0;
    st.wall.bezelH = { 1, 2, 3, 4 };
    ctl(0)->setState(st);
    search();
    QTest::mouseClick(m_w->btn_con, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(0), kConnect);
    QVERIFY(m_w->system()->power_ctl[2]->isVisible()); // "Power OFF"
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tessellan v1.10    FW: v1.10"));
    auto *layout = m_w->page<WallLayoutPage>();
    for (int k = 1; k <= 4; ++k)
        QCOMPARE(layout->cbo_val_H[k]->currentIndex(), k);
}

void TestWindow::closingEndsEveryConnectionAtOnce()
{
    rig(2, -1, [](Form1Options &o) { o.replyTimeoutMs = 20000; });
    connectAll();
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("RVER") };
    ctl(0)->setFaults(f);
    // Closed while the Refresh waits for the reply to RVER.
    connect(m_sim.get(), &sim::Simulator::recorded, m_w.get(), [this](const sim::RecordEntry &e) {
        if (e.controller == 0 && e.bytes.contains("RVER"))
            QTimer::singleShot(0, m_w.get(), [this] { m_w->close(); });
    });
    QElapsedTimer t;
    t.start();
    click(m_w->system()->btn_sys_refresh);
    QVERIFY2(t.elapsed() < 10000, QByteArray::number(t.elapsed()));
    QVERIFY(m_msgs.shown.isEmpty());
    QCOMPARE(m_w->steps().step_status, 0);
    for (int i = 0; i < 2; ++i)
        QVERIFY(!m_w->links().isConnected(i));
    QTRY_COMPARE(ctl(0)->connectionCount(), 0);
    QTRY_COMPARE(ctl(1)->connectionCount(), 0);
    // Nothing went out after the close.
    QCOMPARE(got(0), kQuery);
    QVERIFY(got(1).isEmpty());

    // Shown again, the window is disconnected, and Connect works.
    m_sim->disconnect(m_w.get());
    ctl(0)->setFaults({});
    m_w->show();
    QVERIFY(!m_w->isConnected());
    QTest::mouseClick(m_w->btn_con, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QTRY_VERIFY(m_w->links().isConnected(1));
}

void TestWindow::slowRefreshLocksThePages()
{
    rig(1);
    connectAll();
    sim::Faults slow;
    slow.replyDelayMs = 60;
    ctl(0)->setFaults(slow);
    SystemSettings *s = m_w->system();
    // Probed while the fourth of five late replies is awaited.
    QStringList during;
    QTimer::singleShot(220, m_w.get(), [&] {
        for (QWidget *c : std::initializer_list<QWidget *> {
                 m_w->network(), m_w->frame_control(0), m_w->frame_control(5), m_w->con_interface, s })
            if (c->isEnabled())
                during << c->objectName();
        if (!s->ProgressBar1->isVisible())
            during << "no progress";
        else
            during << QStringLiteral("progress %1").arg(s->ProgressBar1->value());
    });
    click(s->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(during, QStringList { "progress 0" });
    QVERIFY(!s->ProgressBar1->isVisible());
    for (QWidget *c : std::initializer_list<QWidget *> {
             m_w->network(), m_w->frame_control(0), m_w->frame_control(5), m_w->con_interface, s })
        QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    QCOMPARE(got(0), kRefresh);
}

void TestWindow::inputDuringQuickRefreshIsCarriedOutAfter()
{
    rig(1);
    connectAll();
    sim::Faults slow;
    slow.replyDelayMs = 10;
    ctl(0)->setFaults(slow);
    SystemSettings *s = m_w->system();
    m_sim->clearRecord();
    // A quick Refresh does not grey the window; what the operator does
    // meanwhile is held and carried out once it is over, a button once
    // however often it was pressed. Page selectors act at once.
    bool clicked = false;
    int pageDuring = -1;
    QTimer::singleShot(3, m_w.get(), [&] {
        clicked = true;
        QTest::mouseClick(s->power_ctl[1], Qt::LeftButton);
        QTest::mouseClick(s->power_ctl[1], Qt::LeftButton);
        QTest::keyClick(s->power_ctl[1], Qt::Key_Space);
        QTest::mouseClick(m_w->opt_io, Qt::LeftButton);
        pageDuring = m_w->pageArea->currentIndex();
    });
    click(s->btn_sys_refresh);
    QVERIFY(clicked);
    QCOMPARE(pageDuring, 2);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(0), kRefresh);
    QTRY_VERIFY(s->power_ctl[2]->isVisible());
    QTest::qWait(50);
    QCOMPARE(got(0), kRefresh + "SPOW 0\r\n");
    QVERIFY(m_w->isConnected());
}

void TestWindow::clickDuringASlowExchange()
{
    // The reply bound is long next to the lock delay, so a loaded machine
    // still probes while the frames are locked.
    rig(1, -1, [](Form1Options &o) {
        o.lockAfterMs = 20;
        o.replyTimeoutMs = 1500;
    });
    connectAll();
    sim::Faults silent;
    silent.silentMnemonics = { QStringLiteral("SPOW") };
    ctl(0)->setFaults(silent);
    SystemSettings *s = m_w->system();
    // Refresh clicked at once is held; clicked once the frames are locked
    // it meets a disabled button, which the operator sees.
    bool enabledLater = true;
    QTimer::singleShot(0, m_w.get(), [&] { QTest::mouseClick(s->btn_sys_refresh, Qt::LeftButton); });
    QTimer::singleShot(300, m_w.get(), [&] {
        enabledLater = s->btn_sys_refresh->isEnabled();
        QTest::mouseClick(s->btn_sys_refresh, Qt::LeftButton);
    });
    click(s->power_ctl[1]);
    QVERIFY(!enabledLater);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to SPOW from the device !") });
    QTRY_VERIFY(!m_msgs.shown.isEmpty());
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(0), "SPOW 0\r\n" + kRefresh);
}

namespace {

// A controller on a plain socket that answers the system query, with the
// misbehaviour a row asks for.
const QMap<QByteArray, QByteArray> kIoReplies { { "RRES", "RESO006\r\n" }, { "ROSDD", "OSDD000\r\n" },
    { "ROSDT", "OSDT010\r\n" }, { "ROSDH", "OSDH005\r\n" }, { "ROSDV", "OSDV005\r\n" }, { "ROSDG", "OSDG002\r\n" },
    { "RMUTE", "MUTE000\r\n" } };

class HostileController : public QObject {
public:
    QByteArray greeting; // sent as soon as TV connects
    QByteArray extraAfterRpow; // sent in the same write as the POWE reply
    int pauseInsideMs = 0; // the RMDN reply in two writes, this far apart
    QByteArray received;

    bool listen(const QHostAddress &at)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                if (!greeting.isEmpty())
                    s->write(greeting);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
            }
        });
        return m_server.listen(at, 0);
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    void answer(QTcpSocket *s)
    {
        const QByteArray got = s->readAll();
        received += got;
        m_pending += got;
        qsizetype end;
        while ((end = m_pending.indexOf("\r\n")) >= 0) {
            const QByteArray cmd = m_pending.left(end);
            m_pending.remove(0, end + 2);
            if (cmd == "RPOW")
                s->write("POWE001\r\n" + extraAfterRpow);
            else if (cmd == "RMDN" && pauseInsideMs > 0) {
                s->write("MO");
                QPointer<QTcpSocket> later(s);
                QTimer::singleShot(pauseInsideMs, s, [later] {
                    if (later)
                        later->write("DN000\r\n");
                });
            } else if (cmd == "RMDN")
                s->write("MODN000\r\n");
            else if (cmd == "RBY")
                s->write("BYPA000\r\n");
            else if (cmd == "RBEZ")
                s->write("BEZE001\r\n");
            else if (cmd == "RVER")
                s->write("VERS110\r\n");
            else if (cmd.startsWith("RCBH ") || cmd.startsWith("RCBV "))
                s->write("OUTP00" + cmd.right(1) + (cmd.startsWith("RCBH") ? "CBHV" : "CBVV") + "010\r\n");
            else if (cmd == "RIPM")
                s->write("IPMD001\r\n");
            else if (cmd == "RLINK")
                s->write("IP00127IP01000IP02000IP03002MA00255MA01255MA02255MA03000GA00127GA01000GA02000GA03001\r\n");
            else if (kIoReplies.contains(cmd))
                s->write(kIoReplies.value(cmd));
        }
    }
    QTcpServer m_server;
    QByteArray m_pending;
};

} // namespace

void TestWindow::hostileControllers_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("extraAfterRpow");
    QTest::addColumn<int>("pauseInsideMs");
    QTest::newRow("greeting without CR LF") << QByteArray("login: ") << QByteArray() << 0;
    QTest::newRow("greeting with CR LF") << QByteArray("Welcome\r\nlogin: ") << QByteArray() << 0;
    QTest::newRow("two replies in one arrival") << QByteArray() << QByteArray("MODN003\r\n") << 0;
    QTest::newRow("pause of 250 ms inside a reply") << QByteArray() << QByteArray() << 250;
}

void TestWindow::hostileControllers()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, extraAfterRpow);
    QFETCH(int, pauseInsideMs);
    HostileController device;
    device.greeting = greeting;
    device.extraAfterRpow = extraAfterRpow;
    device.pauseInsideMs = pauseInsideMs;
    QVERIFY(device.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    m_dir = std::make_unique<QTemporaryDir>();
    writeZarn("00:11:22:33:44:00\r\n", "127.000.000.002");
    Form1Options o;
    o.controlPort = device.port();
    o.zarnFolder = m_dir->path();
    o.replyTimeoutMs = 1000;
    m_w = std::make_unique<Form1>(o, &m_msgs);
    m_w->show();
    click(m_w->system()->btn_sys_search);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Search MAC completed !") });
    click(m_w->btn_con);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(device.received, kConnect);
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tessellan v1.10    FW: v1.10"));
    QVERIFY(m_w->system()->power_ctl[1]->isVisible());
    QVERIFY(m_w->page<WallPresetsPage>()->opt_bezel[1]->isChecked());
}

void TestWindow::failedSelectionForgetsThePrevious()
{
    rig(2);
    sim::DeviceState st = ctl(0)->state();
    st.unitNumber = 1;
    ctl(0)->setState(st);
    connectAll();
    QVERIFY(m_w->windowTitle().endsWith(QStringLiteral("FW: v1.10")));
    QVERIFY(m_w->system()->power_ctl[1]->isVisible());
    QCOMPARE(m_w->cbo_model->currentIndex(), 1);
    // The next controller does not answer its first query: nothing of the
    // previous one may still show as if it were this one's.
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("RPOW") };
    ctl(1)->setFaults(f);
    m_w->cbo_ipaddr->setFocus();
    QTest::keyClick(m_w->cbo_ipaddr, Qt::Key_Down);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to RPOW from the device !") });
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tessellan v1.10"));
    QVERIFY(m_w->system()->power_ctl[0]->isVisible());
    QVERIFY(!m_w->system()->power_ctl[1]->isVisible() && !m_w->system()->power_ctl[2]->isVisible());
    QCOMPARE(m_w->cbo_model->currentIndex(), -1);
}

void TestWindow::registeredFamilies()
{
    // Every family has its parser, once, in reception order.
    QList<Family> families;
    for (const FamilyInfo &i : kReception)
        families << i.family;
    QCOMPARE(families,
        (QList<Family> { Family::System, Family::Io, Family::NetRead, Family::NetSet, Family::Relink, Family::Reset,
            Family::Layout, Family::Recall, Family::Image, Family::ImageReset, Family::IoReset, Family::WallReset,
            Family::Preset, Family::BezelRead, Family::BezelSend, Family::WindowRead }));
}

void TestWindow::controllerStopsAnsweringInRefresh()
{
    rig(1);
    connectAll();
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("RBEZ") };
    ctl(0)->setFaults(f);
    SystemSettings *s = m_w->system();
    click(s->btn_sys_refresh);
    // One message, nothing after it, and the window usable again.
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to RBEZ from the device !") });
    QCOMPARE(got(0), QByteArray("RPOW\r\nRMDN\r\nRBY\r\nRBEZ\r\n"));
    QCOMPARE(m_w->steps().step_status, 0);
    QVERIFY(!s->ProgressBar1->isVisible());
    for (int i = 0; i < 6; ++i)
        QVERIFY(m_w->frame_control(i)->isEnabled());
    QVERIFY(s->isEnabled() && s->btn_sys_refresh->isEnabled() && m_w->con_interface->isEnabled());
    QVERIFY(m_w->isConnected());

    ctl(0)->setFaults({});
    m_sim->clearRecord();
    click(s->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(0), kRefresh);
}

void TestWindow::connectionLostInRefresh()
{
    rig(1);
    connectAll();
    sim::Faults f;
    f.closeAfterCommands = 2;
    ctl(0)->setFaults(f);
    click(m_w->system()->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("critical", "Ethernet is disconnected !") });
    QVERIFY(!m_w->isConnected());
    QVERIFY(!m_w->system()->ProgressBar1->isVisible());
    QCOMPARE(m_w->steps().step_status, 0);
    // Back to the disconnected state: search and connect act, pages do not.
    for (int i = 0; i < 6; ++i)
        QVERIFY(!m_w->frame_control(i)->isEnabled());
    QVERIFY(!m_w->network()->isEnabled());
    QVERIFY(m_w->con_interface->isEnabled() && m_w->system()->btn_sys_search->isEnabled());
    QVERIFY(!m_w->system()->btn_sys_refresh->isEnabled());
}

void TestWindow::selectAnotherDeviceWhileConnected()
{
    rig(2);
    connectAll();
    m_w->cbo_ipaddr->setFocus();
    QTest::keyClick(m_w->cbo_ipaddr, Qt::Key_Down);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(1), kConnect);
    QCOMPARE(got(0), QByteArray());
    QVERIFY(m_w->isConnected());
    // Socket 0 stays up for "ALL IP".
    QVERIFY(m_w->links().isConnected(0));
}

void TestWindow::disconnect()
{
    rig(2);
    connectAll();
    QVERIFY(m_w->windowTitle().endsWith(QStringLiteral("FW: v1.10")));
    click(m_w->btn_discon);
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tessellan v1.10"));
    QVERIFY(m_w->system()->power_ctl[0]->isVisible());
    QVERIFY(!m_w->system()->power_ctl[1]->isVisible());
    QVERIFY(!m_w->isConnected());
    QTRY_COMPARE(ctl(0)->connectionCount(), 0);
    QTRY_COMPARE(ctl(1)->connectionCount(), 0);
    // List and unit numbers stay.
    QCOMPARE(m_w->cbo_ipaddr->count(), 2);
    QCOMPARE(m_w->cbo_model->count(), 2);
    QCOMPARE(got(0), QByteArray());
}

void TestWindow::selectionHeldDuringAnExchange()
{
    rig(2);
    connectAll();
    sim::Faults late;
    late.replyDelayMs = 150;
    ctl(0)->setFaults(late);
    // The operator picks the other device while the power reply is awaited.
    bool picked = false;
    QTimer::singleShot(30, m_w.get(), [&] {
        m_w->cbo_ipaddr->setFocus();
        QTest::keyClick(m_w->cbo_ipaddr, Qt::Key_Down);
        picked = true;
    });
    click(m_w->system()->power_ctl[1]);
    QVERIFY(picked);
    QCOMPARE(m_w->cbo_ipaddr->currentIndex(), 0);
    QVERIFY(m_w->system()->power_ctl[2]->isVisible());
    QVERIFY(m_w->isConnected());
    QCOMPARE(got(0), QByteArray("SPOW 0\r\n"));
    QCOMPARE(got(1), QByteArray());
}

void TestWindow::windowGoesAwayDuringAWait()
{
    // Waits long next to when the window goes, so a loaded machine still
    // deletes it during the wait.
    rig(1, -1, [](Form1Options &o) { o.replyTimeoutMs = 3000; });
    connectAll();
    sim::Faults late;
    late.replyDelayMs = 2000;
    ctl(0)->setFaults(late);
    QTimer::singleShot(30, this, [&] { m_w.reset(); });
    m_w->system()->power_ctl[1]->click();
    QTRY_VERIFY(!m_w);
}

void TestWindow::windowGoesAwayDuringASequence_data()
{
    QTest::addColumn<QString>("during");
    QTest::newRow("Connect") << "Connect";
    QTest::newRow("Search MAC") << "Search MAC";
    QTest::newRow("Refresh") << "Refresh";
}

void TestWindow::windowGoesAwayDuringASequence()
{
    QFETCH(QString, during);
    rig(1, -1, [](Form1Options &o) { o.replyTimeoutMs = 3000; });
    if (during == QLatin1String("Search MAC")) {
        // A ZARN that takes its time.
        writeZarn("00:11:22:33:44:00\r\n", "127.000.000.002", "sleep 2\n");
        QTimer::singleShot(100, this, [&] { m_w.reset(); });
        m_w->system()->btn_sys_search->click();
        QTRY_VERIFY(!m_w);
        return;
    }
    search();
    if (during == QLatin1String("Refresh")) {
        QTest::mouseClick(m_w->btn_con, Qt::LeftButton);
        QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    }
    sim::Faults silent;
    silent.silentMnemonics = { QStringLiteral("RBY") };
    ctl(0)->setFaults(silent);
    QTimer::singleShot(100, this, [&] { m_w.reset(); });
    (during == QLatin1String("Connect") ? m_w->btn_con : m_w->system()->btn_sys_refresh)->click();
    QTRY_VERIFY(!m_w);
}

void TestWindow::windowGoesAwayWithATypedValue_data()
{
    QTest::addColumn<int>("page"); // -1: the frames beside the pages
    // Whether it has boxes to type into, so that a walk finding none fails.
    QTest::addColumn<bool>("typed");
    QTest::newRow("TV Wall (1)") << 0 << false;
    QTest::newRow("TV Wall (2)") << 1 << true;
    QTest::newRow("I/O Setup") << 2 << true;
    QTest::newRow("Image Adjust") << 3 << true;
    QTest::newRow("TV Wall (4)") << 4 << false;
    QTest::newRow("TV Wall (3)") << 5 << false;
    QTest::newRow("frames beside the pages") << -1 << true;
}

// Deleting the window moves the focus out of a box that holds a typed
// value; whatever the box does with it must not reach the half-gone window.
void TestWindow::windowGoesAwayWithATypedValue()
{
    QFETCH(int, page);
    QFETCH(bool, typed);
    // What an operator can type into, found afresh on each window.
    const auto typeable = [this, page] {
        QWidget *area = page < 0 ? m_w->findChild<QWidget *>(QStringLiteral("leftPane")) : m_w->frame_control(page);
        QList<QWidget *> found;
        for (QWidget *c : area->findChildren<QWidget *>()) {
            if (!c->isEnabled() || !c->isVisible())
                continue;
            auto *combo = qobject_cast<QComboBox *>(c);
            auto *edit = qobject_cast<QLineEdit *>(c);
            if ((combo && combo->isEditable()) || qobject_cast<QAbstractSpinBox *>(c)
                || (edit && !edit->isReadOnly() && !qobject_cast<QComboBox *>(c->parentWidget())
                    && !qobject_cast<QAbstractSpinBox *>(c->parentWidget())))
                found << c;
        }
        return found;
    };
    // Each box gets a text out of range for every box, which a commit would
    // refuse with a message, and one naming its last item, which the box
    // itself would take as a choice.
    const auto texts = [](QWidget *box) {
        QStringList out { QStringLiteral("999") };
        if (auto *combo = qobject_cast<QComboBox *>(box); combo && combo->count() > 0)
            out << combo->itemText(combo->count() - 1);
        return out;
    };
    QStringList typedInto;
    // One window per text: leaving a box for the next would commit its value.
    for (int i = 0;; ++i) {
        rig(1);
        connectAll();
        if (QTest::currentTestFailed())
            return;
        if (page >= 0) {
            QRadioButton *const selectors[]
                = { m_w->opt_tv1, m_w->opt_tv2, m_w->opt_io, m_w->opt_image, m_w->opt_tv3, m_w->opt_tv4 };
            QTest::mouseClick(selectors[page], Qt::LeftButton);
            QCOMPARE(m_w->pageArea->currentWidget(), m_w->frame_control(page));
        }
        QList<std::pair<QWidget *, QString>> cases;
        for (QWidget *b : typeable())
            for (const QString &t : texts(b))
                cases.append({ b, t });
        if (i == cases.size())
            break;
        m_w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
        // A box takes the keys and hands them to its line edit.
        const auto &[target, text] = cases.at(i);
        target->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(target, text);
        QCOMPARE(QApplication::focusWidget(), target);
        if (auto *combo = qobject_cast<QComboBox *>(target))
            QCOMPARE(combo->currentText(), text);
        else if (auto *edit = qobject_cast<QLineEdit *>(target))
            QCOMPARE(edit->text(), text);
        QCOMPARE(m_msgs.take(), Boxes {});
        typedInto << target->objectName() + QLatin1Char('=') + text;
        m_w.reset();
        QCOMPARE(m_msgs.take(), Boxes {});
    }
    QVERIFY2(typedInto.isEmpty() != typed, qPrintable(typedInto.join(QStringLiteral(", "))));
}

QTEST_MAIN(TestWindow)
#include "tst_tv_window.moc"
