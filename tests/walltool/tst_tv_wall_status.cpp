// The "Wall status" window opened from TV, driven as an operator drives it:
// ten simulated controllers, one silent, one refusing, one on firmware 1.05;
// a header click sorts, "Copy" gives the table as text, "Identify" reaches
// the chosen controller alone. Judged on the simulator's state.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include "form1.h"
#include "tv_window_rig.h"
#include "wall_status.h"
#include "wall_status_window.h"

using namespace tv;

namespace {

QString mac(int i)
{
    return QStringLiteral("00:11:22:33:44:%1").arg(i, 2, 10, QLatin1Char('0'));
}

void clickHeader(QTableView *t, int column)
{
    QHeaderView *h = t->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

QString shown(QTableView *t, int row, int column, int role = Qt::DisplayRole)
{
    return t->model()->data(t->model()->index(row, column), role).toString();
}

int rowOf(QTableView *t, const QString &mac)
{
    for (int r = 0; r < t->model()->rowCount(); ++r)
        if (shown(t, r, WallStatusWindow::MacColumn) == mac)
            return r;
    return -1;
}

} // namespace

class TestWallStatusWindow : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void cleanup() { tearDown(); }
    void tenControllersAtAGlance();
    // docs/tv-status.png, when TV_STATUS_SHOT names the file.
    void picture();

private:
    // Ten controllers searched: 3 silent, 5 refusing, 7 on firmware 1.05.
    void rigTen();
};

void TestWallStatusWindow::rigTen()
{
    rig(10);
    for (int i = 0; i < 10; ++i) {
        sim::DeviceState s = ctl(i)->state();
        s.unitNumber = i + 1;
        ctl(i)->setState(s);
    }
    sim::Faults silent;
    silent.silentMnemonics
        = { QStringLiteral("RPOW"), QStringLiteral("RMDN"), QStringLiteral("RVER"), QStringLiteral("RRES") };
    ctl(3)->setFaults(silent);
    sim::Faults refuse;
    refuse.refuseConnections = true;
    ctl(5)->setFaults(refuse);
    sim::ControllerConfig old = ctl(7)->config();
    old.firmwareCode = 105;
    ctl(7)->setConfig(old);
    search();
}

void TestWallStatusWindow::tenControllersAtAGlance()
{
    rigTen();

    // Beside the other windows' buttons, and open while the window's own
    // Refresh holds its frames.
    QVERIFY(m_w->btn_status->isEnabled());
    QCOMPARE(m_w->btn_status->accessibleDescription(), QStringLiteral("Wall Status"));
    QTest::mouseClick(m_w->btn_status, Qt::LeftButton);
    WallStatusWindow *win = m_w->wallStatus();
    QVERIFY(win && win->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(
        win->lbl_status_summary->text() == QStringLiteral("10 controllers, 2 did not answer."), 20000);
    QTableView *t = win->tbl_status;
    QCOMPARE(t->model()->rowCount(), 10);
    for (int i = 0; i < 10; ++i) {
        const int r = rowOf(t, mac(i));
        QVERIFY(r >= 0);
        QCOMPARE(shown(t, r, WallStatusWindow::AddressColumn), QStringLiteral("127.0.0.%1").arg(2 + i));
        const QString failure = shown(t, r, WallStatusWindow::FailureColumn);
        const QString connection = shown(t, r, WallStatusWindow::ConnectionColumn);
        if (i == 3) {
            QCOMPARE(connection, QStringLiteral("connected"));
            QCOMPARE(failure, QStringLiteral("no reply to RPOW"));
            QCOMPARE(shown(t, r, WallStatusWindow::FirmwareColumn), QString());
        } else if (i == 5) {
            QCOMPARE(connection, QStringLiteral("refused"));
            QCOMPARE(failure, QStringLiteral("refused"));
        } else {
            QCOMPARE(connection, QStringLiteral("connected"));
            QCOMPARE(failure, QString());
            QCOMPARE(shown(t, r, WallStatusWindow::PowerColumn), QStringLiteral("ON"));
            QCOMPARE(shown(t, r, WallStatusWindow::FirmwareColumn), i == 7 ? "1.05" : "1.10");
            QCOMPARE(shown(t, r, WallStatusWindow::ResolutionColumn), QStringLiteral("1080p60"));
            QCOMPARE(shown(t, r, WallStatusWindow::UnitColumn), QString::number(ctl(i)->unitNumber()));
            QVERIFY(!shown(t, r, WallStatusWindow::LastReplyColumn).isEmpty());
        }
    }

    // Every cell speaks for itself, and no two alike.
    QSet<QString> descriptions;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < WallStatusWindow::ColumnCount; ++c)
            descriptions.insert(shown(t, r, c, Qt::AccessibleDescriptionRole));
    QCOMPARE(descriptions.size(), 10 * WallStatusWindow::ColumnCount);
    QCOMPARE(shown(t, rowOf(t, mac(7)), WallStatusWindow::FirmwareColumn, Qt::AccessibleTextRole),
        QStringLiteral("Firmware of 00:11:22:33:44:07: 1.05"));
    QCOMPARE(shown(t, rowOf(t, mac(5)), WallStatusWindow::PowerColumn, Qt::AccessibleTextRole),
        QStringLiteral("Power of 00:11:22:33:44:05: unknown"));
    QSet<QString> controls;
    for (QWidget *w : { static_cast<QWidget *>(t), static_cast<QWidget *>(win->btn_status_refresh),
             static_cast<QWidget *>(win->chk_status_auto), static_cast<QWidget *>(win->spn_status_period),
             static_cast<QWidget *>(win->btn_status_copy), static_cast<QWidget *>(win->btn_status_identify) }) {
        QVERIFY(!w->accessibleDescription().isEmpty());
        QVERIFY(!w->objectName().isEmpty());
        controls.insert(w->accessibleDescription());
    }
    QCOMPARE(controls.size(), 6);
    QCOMPARE(win->findChild<QLabel *>(QStringLiteral("lbl_status_period"))->buddy(), win->spn_status_period);

    // A header click sorts: by firmware, the two unknown first, then 1.05.
    clickHeader(t, WallStatusWindow::FirmwareColumn);
    QCOMPARE((QSet<QString> { shown(t, 0, WallStatusWindow::MacColumn), shown(t, 1, WallStatusWindow::MacColumn) }),
        (QSet<QString> { mac(3), mac(5) }));
    QCOMPARE(shown(t, 2, WallStatusWindow::MacColumn), mac(7));
    // Again: the other way, seven on 1.10 above it.
    clickHeader(t, WallStatusWindow::FirmwareColumn);
    QCOMPARE(shown(t, 7, WallStatusWindow::MacColumn), mac(7));

    // "Copy": the table as shown, tab-separated.
    QApplication::clipboard()->clear();
    QTest::mouseClick(win->btn_status_copy, Qt::LeftButton);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 12); // the header, ten rows, and the end of the last
    QCOMPARE(lines[0],
        QStringLiteral("MAC\tAddress\tConnection\tPower\tUnit number\tFirmware\tResolution\tLast reply\tLast failure"));
    QVERIFY2(lines[8].startsWith(
                 mac(7) + QStringLiteral("\t127.0.0.9\tconnected\tON\t%1\t1.05\t1080p60\t").arg(ctl(7)->unitNumber())),
        qPrintable(lines[8]));
    QVERIFY(lines[9].endsWith(QStringLiteral("\trefused")) || lines[10].endsWith(QStringLiteral("\trefused")));
    QCOMPARE(lines[11], QString());

    // Periodic refresh: off by default, 5 to 300 s.
    QVERIFY(!win->chk_status_auto->isChecked());
    QCOMPARE(win->status().periodSeconds(), 0);
    QCOMPARE(win->spn_status_period->minimum(), 5);
    QCOMPARE(win->spn_status_period->maximum(), 300);
    rig::tick(win->chk_status_auto);
    QCOMPARE(win->status().periodSeconds(), win->spn_status_period->value());
    QTest::mouseClick(win->chk_status_auto, Qt::LeftButton, {}, win->chk_status_auto->rect().center());
    QVERIFY(!win->chk_status_auto->isChecked());
    QCOMPARE(win->status().periodSeconds(), 0);

    // "Identify": a click on the controller's row, then the button.
    QList<QByteArray> before;
    for (int i = 0; i < 10; ++i)
        before << got(i);
    QVERIFY(!win->btn_status_identify->isEnabled() || t->selectionModel()->hasSelection());
    const int r2 = rowOf(t, mac(2));
    const QRect cell = t->visualRect(t->model()->index(r2, WallStatusWindow::AddressColumn));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(win->btn_status_identify->isEnabled());
    QTest::mouseClick(win->btn_status_identify, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ctl(2)->state().osdInfoShown, 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(win->lbl_status_summary->text().contains(QStringLiteral("on-screen information")), 10000);
    QVERIFY(shown(t, rowOf(t, mac(2)), WallStatusWindow::MacColumn, Qt::AccessibleTextRole).endsWith("identifying"));
    QCOMPARE(got(2), before[2] + "SOSDI\r\nRPOW\r\n");
    for (int i = 0; i < 10; ++i) {
        if (i == 2 || i == 5)
            continue;
        QCOMPARE(settled(i), before[i]);
        QCOMPARE(ctl(i)->state().osdInfoShown, 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        !shown(t, rowOf(t, mac(2)), WallStatusWindow::MacColumn, Qt::AccessibleTextRole).endsWith("identifying"),
        15000);
}

void TestWallStatusWindow::picture()
{
    const QString file = qEnvironmentVariable("TV_STATUS_SHOT");
    if (file.isEmpty())
        QSKIP("TV_STATUS_SHOT names no file");
    rigTen();
    QTest::mouseClick(m_w->btn_status, Qt::LeftButton);
    WallStatusWindow *win = m_w->wallStatus();
    win->resize(1040, 420);
    win->move(0, 0);
    QVERIFY(QTest::qWaitForWindowExposed(win));
    QTRY_VERIFY_WITH_TIMEOUT(win->lbl_status_summary->text().contains(QStringLiteral("did not answer")), 20000);
    QTableView *t = win->tbl_status;
    // Controller 2 identifying, the one on old firmware selected.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
        t->visualRect(t->model()->index(rowOf(t, mac(2)), WallStatusWindow::AddressColumn)).center());
    QTest::mouseClick(win->btn_status_identify, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ctl(2)->state().osdInfoShown, 1, 10000);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
        t->visualRect(t->model()->index(rowOf(t, mac(7)), WallStatusWindow::AddressColumn)).center());
    QVERIFY(win->grab().save(file));
}

QTEST_MAIN(TestWallStatusWindow)
#include "tst_tv_wall_status.moc"
