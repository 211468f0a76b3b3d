// Page "TV Wall (4)", the favourite presets, driven as an operator against
// simulated controllers: a save goes to every listed controller and waits
// for nothing; a recall goes to every one, waits for the selected one's
// acknowledgement and re-reads what it now holds.
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QTest>

#include "pages/favourites_page.h"
#include "pages/wall_layout_page.h"
#include "pages/wall_presets_page.h"
#include "tv_window_rig.h"

using namespace tv;
using namespace rig;

namespace {

const QByteArray kBezelValueLines = "RCBH 1\r\nRCBH 2\r\nRCBH 3\r\nRCBH 4\r\nRCBV 1\r\nRCBV 2\r\nRCBV 3\r\nRCBV 4\r\n";

} // namespace

class TestFavourites : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void init() { clearBoxes(); }
    void cleanup() { tearDown(); }

    void saveGoesToEveryController();
    void recall_data();
    void recall();
    void recallRestoresWhatTheSaveStored();
    void notConnected_data();
    void notConnected();

private:
    void open(int controllers);
    FavouritesPage *page() { return m_w->page<FavouritesPage>(); }
    // The bezel values follow the switch once a page reads them.
    QByteArray bezelRead() const { return kBezelValueLines; }
    // What controller i has received once a mark written after it is in.
    QByteArray settled(int i);
};

void TestFavourites::open(int controllers)
{
    rig(controllers);
    connectAll();
    click(m_w->opt_tv3);
    QCOMPARE(m_w->pageArea->currentWidget(), page());
}

QByteArray TestFavourites::settled(int i)
{
    static const QByteArray mark = "RVER\r\n";
    m_w->links().run(i, tv::LinkSet::lineJob(tv::seq::command(mark)));
    if (!QTest::qWaitFor([&] { return got(i).endsWith(mark); }))
        return "(mark never arrived) " + got(i);
    return got(i).chopped(mark.size());
}

void TestFavourites::saveGoesToEveryController()
{
    open(3);
    QProgressBar *bar = m_w->system()->ProgressBar1;
    QSignalSpy progress(bar, &QProgressBar::valueChanged);
    click(page()->btn_save[2]);
    QVERIFY(!m_w->busy());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(settled(i), QByteArray("SFAVE 2\r\n"));
    QVERIFY(m_msgs.shown.isEmpty());
    QCOMPARE(progress.count(), 0);
    QVERIFY(!bar->isVisible());
    QCOMPARE(m_w->steps().step_recall, 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(ctl(i)->state().favourites[1], ctl(i)->state().wall);
}

void TestFavourites::recall_data()
{
    QTest::addColumn<QString>("silent"); // what the simulated controllers leave unanswered
    QTest::addColumn<QByteArray>("ack"); // sent in their place while the recall waits
    QTest::addColumn<bool>("completes");
    QTest::addColumn<QByteArray>("after"); // what the selected controller gets after "RFAVE 1"
    QTest::addColumn<QString>("box");
    QTest::newRow("the controller's own RFAV001") << QString() << QByteArray() << true << QByteArray() << QString();
    QTest::newRow("RFAV005 after FAV 1") << "RFAVE" << QByteArray("RFAV005\r\n") << true << QByteArray() << QString();
    QTest::newRow("RFAV000") << "RFAVE" << QByteArray("RFAV000\r\n") << false << QByteArray()
                             << "No reply to RFAVE from the device !";
    QTest::newRow("RFAV006") << "RFAVE" << QByteArray("RFAV006\r\n") << false << QByteArray()
                             << "No reply to RFAVE from the device !";
    QTest::newRow("another tag with 001")
        << "RFAVE" << QByteArray("RFAW001\r\n") << false << QByteArray() << "No reply to RFAVE from the device !";
    QTest::newRow("bypass unanswered") << "RBY" << QByteArray() << false << QByteArray("RBY\r\n")
                                       << "No reply to RBY from the device !";
}

void TestFavourites::recall()
{
    QFETCH(QString, silent);
    QFETCH(QByteArray, ack);
    QFETCH(bool, completes);
    QFETCH(QByteArray, after);
    QFETCH(QString, box);
    open(3);
    if (!silent.isEmpty()) {
        sim::Faults f;
        f.silentMnemonics = { silent };
        for (int i = 0; i < 3; ++i)
            ctl(i)->setFaults(f);
    }
    if (!ack.isEmpty())
        QTimer::singleShot(0, m_w.get(), [&] { m_w->selectedLink()->dispatch(ack); });
    QProgressBar *bar = m_w->system()->ProgressBar1;
    QSignalSpy progress(bar, &QProgressBar::valueChanged);
    click(page()->btn_recall[1]);
    if (completes) {
        QCOMPARE(m_msgs.take(), Boxes { ::box("plain", "Recall completed !") });
        after = "RBY\r\nRBEZ\r\n" + bezelRead();
    } else {
        QCOMPARE(m_msgs.take(), Boxes { qMakePair(QStringLiteral("exclamation"), box) });
    }
    QCOMPARE(got(0), "RFAVE 1\r\n" + after);
    for (int i = 1; i < 3; ++i)
        QCOMPARE(settled(i), QByteArray("RFAVE 1\r\n"));
    QList<int> values;
    for (const QList<QVariant> &args : progress)
        values << args.at(0).toInt();
    QVERIFY2(!values.isEmpty() && values.front() == 0, qPrintable(QString::number(values.size())));
    if (completes) {
        QCOMPARE(values.mid(0, 4), (QList<int> { 0, 20, 40, 60 }));
        QCOMPARE(values.back(), 100);
    } else {
        QVERIFY(!values.contains(100));
    }
    QCOMPARE(m_w->steps().step_recall, 0);
    QCOMPARE(m_w->steps().step_status, 0);
    QVERIFY(!bar->isVisible());
    QVERIFY(page()->isEnabled() && page()->btn_recall[1]->isEnabled());
    QVERIFY(m_w->isConnected());
}

void TestFavourites::recallRestoresWhatTheSaveStored()
{
    rig(2);
    sim::DeviceState st = ctl(0)->state();
    st.wall.bypass = 1;
    st.wall.bezelOn = 1;
    st.wall.bezelH = { 1, 2, 3, 4 };
    st.wall.bezelV = { 5, 6, 7, 8 };
    ctl(0)->setState(st);
    connectAll();
    auto *layout = m_w->page<WallLayoutPage>();
    auto *presets = m_w->page<WallPresetsPage>();
    QVERIFY(layout->opt_ch4_bypass[0]->isChecked());
    QVERIFY(presets->opt_bezel[1]->isChecked());
    click(m_w->opt_tv3);
    click(page()->btn_save[3]);
    QCOMPARE(settled(0), QByteArray("SFAVE 3\r\n"));

    // The wall changes on the controller and the window shows it.
    sim::DeviceState changed = ctl(0)->state();
    changed.wall.bypass = 0;
    changed.wall.bezelOn = 0;
    changed.wall.bezelH = { 10, 10, 10, 10 };
    ctl(0)->setState(changed);
    click(m_w->system()->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QVERIFY(layout->opt_ch4_bypass[1]->isChecked());
    QVERIFY(presets->opt_bezel[0]->isChecked());
    QCOMPARE(layout->cbo_val_H[2]->currentIndex(), 10);

    m_sim->clearRecord();
    click(page()->btn_recall[3]);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Recall completed !") });
    QCOMPARE(got(0), "RFAVE 3\r\nRBY\r\nRBEZ\r\n" + bezelRead());
    QCOMPARE(ctl(0)->state().wall, st.wall);
    QVERIFY(layout->opt_ch4_bypass[0]->isChecked());
    QVERIFY(!layout->opt_ch4_bypass[1]->isChecked());
    QVERIFY(presets->opt_bezel[1]->isChecked());
    QVERIFY(!presets->opt_bezel[0]->isChecked());
    for (int k = 1; k <= 4; ++k) {
        QCOMPARE(layout->cbo_val_H[k]->currentIndex(), k);
        QCOMPARE(layout->cbo_val_V[k]->currentIndex(), k + 4);
    }
    // The re-read selections wrote no switch command back.
    QCOMPARE(settled(0), "RFAVE 3\r\nRBY\r\nRBEZ\r\n" + bezelRead());
    QCOMPARE(settled(1), QByteArray("RFAVE 3\r\n"));
}

void TestFavourites::notConnected_data()
{
    QTest::addColumn<bool>("recall");
    QTest::newRow("save") << false;
    QTest::newRow("recall") << true;
}

void TestFavourites::notConnected()
{
    QFETCH(bool, recall);
    open(2);
    // The selected controller's connection is gone; the other is still up.
    m_w->links().link(0)->abort();
    click(recall ? page()->btn_recall[4] : page()->btn_save[4]);
    QCOMPARE(m_msgs.take(), Boxes { box("critical", "Ethernet is disconnected !") });
    QVERIFY(!m_w->isConnected());
    QVERIFY(!page()->isEnabled());
    QTRY_COMPARE(ctl(1)->connectionCount(), 0);
    QCOMPARE(got(1), QByteArray());
    QCOMPARE(m_w->steps().step_recall, 0);
}

QTEST_MAIN(TestFavourites)
#include "tst_tv_favourites.moc"
