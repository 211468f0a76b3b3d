// "TV Wall (1)": the wall preset buttons and the bezel correction switch,
// driven as an operator against simulated controllers, checking the exact
// bytes each controller received and every box.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include "form1.h"
#include "pages/system_settings.h"
#include "pages/wall_layout_page.h"
#include "pages/wall_presets_page.h"
#include "tv_window_rig.h"

using namespace tv;
using namespace rig;

class TestWallPresets : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void init() { clearBoxes(); }
    void cleanup() { tearDown(); }

    void presetButtons();
    void presetWithAllIp();
    void allIpDecidesWhoHears();
    void selectedSilentForPreset();
    void bezelSwitch();
    void disconnected_data();
    void disconnected();

private:
    WallPresetsPage *page() { return m_w->page<WallPresetsPage>(); }
    // Picks list entry `index` as the operator does; its Refresh runs.
    void select(int index);
};

void TestWallPresets::select(int index)
{
    m_w->cbo_ipaddr->setFocus();
    while (m_w->cbo_ipaddr->currentIndex() < index) {
        QTest::keyClick(m_w->cbo_ipaddr, Qt::Key_Down);
        QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    }
    QCOMPARE(m_w->selected(), index);
    m_sim->clearRecord();
}

void TestWallPresets::presetButtons()
{
    // By index, in the order of the four lines of six.
    const char *const captions[24] = { "1x1", "2x2", "3x3", "4x4", "5x5", "6x6", "2x3", "3x2", "3x4", "4x2", "4x3",
        "4x5", "1x2", "2x1", "1x3", "3x1", "1x4", "4x1", "2x4", "3x5", "5x4", "5x3", "6x2", "6x3" };
    rig(1);
    connectAll();
    QCOMPARE(m_w->pageArea->currentWidget(), static_cast<QWidget *>(page()));
    QPushButton *const *b = page()->btn_tv_fs;
    for (int i = 0; i < 24; ++i) {
        QCOMPARE(b[i]->objectName(), QStringLiteral("btn_tv_fs_%1").arg(i));
        QCOMPARE(b[i]->text(), QLatin1String(captions[i]));
        QCOMPARE(b[i]->accessibleDescription(), QStringLiteral("Wall Preset ") + QLatin1String(captions[i]));
        // Lines top to bottom, left to right in each, columns aligned, one width.
        const QPoint at = b[i]->mapTo(page(), QPoint(0, 0));
        const QPoint lineStart = b[i - i % 6]->mapTo(page(), QPoint(0, 0));
        const QPoint above = b[i % 6]->mapTo(page(), QPoint(0, 0));
        QCOMPARE(at.y(), lineStart.y());
        QCOMPARE(at.x(), above.x());
        if (i % 6)
            QVERIFY(at.x() >= b[i - 1]->mapTo(page(), QPoint(0, 0)).x() + b[i - 1]->width());
        if (i >= 6)
            QVERIFY(at.y() >= b[i - 6]->mapTo(page(), QPoint(0, 0)).y() + b[i - 6]->height());
        QCOMPARE(b[i]->width(), b[0]->width());
    }

    // Each button sends its own index, then the bypass is read back.
    for (int i = 0; i < 24; ++i) {
        m_sim->clearRecord();
        click(b[i]);
        QCOMPARE(got(0), QStringLiteral("SHOT %1\r\nRBY\r\n").arg(i).toLatin1());
        QCOMPARE(ctl(0)->wallPreset(), i);
    }
    QCOMPARE(m_w->steps().step_preset, 0);
    QCOMPARE(m_w->steps().step_status, 0);
}

void TestWallPresets::presetWithAllIp()
{
    rig(3);
    connectAll();
    select(1);
    QVERIFY(m_w->page<WallLayoutPage>()->opt_ch4_bypass[1]->isChecked());
    // Only the selected controller's bypass changed meanwhile.
    sim::DeviceState st = ctl(1)->state();
    st.wall.bypass = 1;
    ctl(1)->setState(st);

    tick(page()->Check1_2);
    click(page()->btn_tv_fs[7]);
    QCOMPARE(got(1), QByteArray("SHOT 7\r\nRBY\r\n"));
    QTRY_COMPARE(got(0), QByteArray("SHOT 7\r\n"));
    QTRY_COMPARE(got(2), QByteArray("SHOT 7\r\n"));
    for (int i = 0; i < 3; ++i)
        QTRY_COMPARE(ctl(i)->wallPreset(), 7);
    // Shown on "TV Wall (2)".
    QVERIFY(m_w->page<WallLayoutPage>()->opt_ch4_bypass[0]->isChecked());
    QCOMPARE(m_w->steps().step_preset, 0);
    QCOMPARE(m_w->steps().step_status, 0);
}

void TestWallPresets::allIpDecidesWhoHears()
{
    rig(2);
    connectAll();
    WallPresetsPage *p = page();
    click(p->btn_tv_fs[23]);
    QCOMPARE(got(0), QByteArray("SHOT 23\r\nRBY\r\n"));

    // The next "ALL IP" line is the first controller 1 gets: the preset
    // before it never reached it.
    tick(p->Check1_2);
    click(p->opt_bezel[1]);
    QTRY_COMPARE(got(0), QByteArray("SHOT 23\r\nRBY\r\nSBEZ 1\r\n"));
    QTRY_COMPARE(got(1), QByteArray("SBEZ 1\r\n"));
    QCOMPARE(ctl(1)->wallPreset(), 0);
    QTRY_COMPARE(ctl(1)->bezelOn(), 1);

    m_sim->clearRecord();
    click(p->Check1_2);
    QVERIFY(!p->Check1_2->isChecked());
    click(p->opt_bezel[0]);
    QTRY_COMPARE(got(0), QByteArray("SBEZ 0\r\n"));
    tick(p->Check1_2);
    click(p->btn_tv_fs[0]);
    QCOMPARE(got(0), QByteArray("SBEZ 0\r\nSHOT 0\r\nRBY\r\n"));
    QTRY_COMPARE(got(1), QByteArray("SHOT 0\r\n"));
    QCOMPARE(ctl(0)->bezelOn(), 0);
    QCOMPARE(ctl(1)->bezelOn(), 1);
}

void TestWallPresets::selectedSilentForPreset()
{
    rig(2);
    connectAll();
    sim::Faults f;
    f.silentMnemonics = { QStringLiteral("SHOT") };
    ctl(0)->setFaults(f);
    tick(page()->Check1_2);
    // Controller 1 answers, but only the selected one's reply counts.
    click(page()->btn_tv_fs[4]);
    QCOMPARE(m_msgs.take(), Boxes { box("exclamation", "No reply to SHOT from the device !") });
    QCOMPARE(got(0), QByteArray("SHOT 4\r\n"));
    QTRY_COMPARE(got(1), QByteArray("SHOT 4\r\n"));
    QCOMPARE(m_w->steps().step_preset, 0);
    QCOMPARE(m_w->steps().step_status, 0);
    QVERIFY(m_w->isConnected());
    QVERIFY(page()->isEnabled());

    // The window is usable again at once.
    ctl(0)->setFaults({});
    m_sim->clearRecord();
    click(page()->btn_tv_fs[4]);
    QCOMPARE(got(0), QByteArray("SHOT 4\r\nRBY\r\n"));
}

void TestWallPresets::bezelSwitch()
{
    rig(3);
    connectAll();
    WallPresetsPage *p = page();
    QVERIFY(p->opt_bezel[0]->isChecked());

    tick(p->Check1_2);
    click(p->opt_bezel[1]);
    for (int i = 0; i < 3; ++i) {
        QTRY_COMPARE(got(i), QByteArray("SBEZ 1\r\n"));
        QTRY_COMPARE(ctl(i)->bezelOn(), 1);
    }

    m_sim->clearRecord();
    click(p->Check1_2);
    click(p->opt_bezel[0]);
    QTRY_COMPARE(ctl(0)->bezelOn(), 0);
    QCOMPARE(got(0), QByteArray("SBEZ 0\r\n"));

    // Refresh selects "ON" from the device's "BEZE" and writes no switch
    // command back.
    QVERIFY(p->opt_bezel[0]->isChecked());
    sim::DeviceState st = ctl(0)->state();
    st.wall.bezelOn = 1;
    ctl(0)->setState(st);
    m_sim->clearRecord();
    click(m_w->system()->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QVERIFY(p->opt_bezel[1]->isChecked());
    QCOMPARE(got(0), kRefresh);
    // Controllers 1 and 2 got nothing either: the switch's next line is
    // the first they see.
    tick(p->Check1_2);
    click(p->opt_bezel[0]);
    for (int i = 1; i < 3; ++i)
        QTRY_COMPARE(got(i), QByteArray("SBEZ 0\r\n"));
    QTRY_COMPARE(got(0), kRefresh + "SBEZ 0\r\n");

    // While a status sequence is under way the switch stays silent.
    m_sim->clearRecord();
    tv::DeviceLinkTesting::steps(*m_w->selectedLink()).step_status = 4;
    click(p->opt_bezel[1]);
    tv::DeviceLinkTesting::steps(*m_w->selectedLink()).step_status = 0;
    click(p->Check1_2);
    click(p->opt_bezel[0]);
    QTRY_COMPARE(got(0), QByteArray("SBEZ 0\r\n"));
}

void TestWallPresets::disconnected_data()
{
    QTest::addColumn<int>("preset"); // -1: the bezel switch "ON"
    QTest::newRow("preset") << 5;
    QTest::newRow("bezel ON") << -1;
}

void TestWallPresets::disconnected()
{
    QFETCH(int, preset);
    rig(2);
    connectAll();
    WallPresetsPage *p = page();
    // The selected controller takes one more command, then hangs up; the
    // window is still in the connected state with the page enabled.
    sim::Faults f;
    f.closeAfterCommands = 1;
    ctl(0)->setFaults(f);
    click(p->opt_bezel[0]);
    QTRY_VERIFY(!m_w->selectedConnected());
    QVERIFY(p->isEnabled());
    m_sim->clearRecord();

    tick(p->Check1_2);
    QAbstractButton *b = preset >= 0 ? static_cast<QAbstractButton *>(p->btn_tv_fs[preset]) : p->opt_bezel[1];
    click(b);
    QCOMPARE(m_msgs.take(), Boxes { box("critical", "Ethernet is disconnected !") });
    QVERIFY(!m_w->isConnected());
    QVERIFY(!p->isEnabled());
    if (preset < 0)
        QVERIFY(p->opt_bezel[1]->isChecked()); // stays as clicked
    QCOMPARE(m_w->steps().step_preset, 0);
    QCOMPARE(got(0), QByteArray());
    QCOMPARE(got(1), QByteArray());
}

QTEST_MAIN(TestWallPresets)
#include "tst_tv_wall_presets.moc"
