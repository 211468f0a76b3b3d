// The traffic console over simulated controllers on loopback: the lines of
// a refresh on two controllers as the controllers got and answered them,
// the filters typed as an operator does, Copy, Save as..., Clear, and a
// record flooded past its bound.
// TV_TRAFFIC_SHOT=FILE (on a real display) also saves a picture of it.
#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

#include "link_set.h"
#include "sequences.h"
#include "sim_wall.h"
#include "traffic_console.h"
#include "tv_test_messages.h"
#include "write_faults.h"
#include "zarn_sim.h"

using namespace tv;

namespace {

const QString kMac[] = { QStringLiteral("02:5A:52:4E:00:00"), QStringLiteral("02:5A:52:4E:00:01") };

// One shown or expected row: controller, direction, text (the time apart).
struct Line {
    QString controller;
    QString direction;
    QString text;
    bool operator==(const Line &o) const
    {
        return controller == o.controller && direction == o.direction && text == o.text;
    }
};

char *toString(const Line &l)
{
    return qstrdup(qPrintable(l.controller + QLatin1Char(' ') + l.direction + QLatin1Char(' ') + l.text));
}

// A refresh as controller `i` (127.0.0.2 + i, unit number 3 + i, the
// simulator's defaults otherwise) gets it and answers it.
QList<Line> refreshOf(int i)
{
    const QString ip = QStringLiteral("%1").arg(2 + i, 3, 10, QLatin1Char('0'));
    const QString link = QStringLiteral("IP00127IP01000IP02000IP03%1MA00255MA01255MA02255MA03000"
                                        "GA00127GA01000GA02000GA03001")
                             .arg(ip);
    const QList<std::pair<const char *, QString>> exchanges {
        { "RPOW", QStringLiteral("POWE001") },
        { "RMDN", QStringLiteral("MODN00%1").arg(3 + i) },
        { "RBY", QStringLiteral("BYPA000") },
        { "RBEZ", QStringLiteral("BEZE000") },
        { "RVER", QStringLiteral("VERS110") },
        { "RIPM", QStringLiteral("IPMD001") },
        { "RLINK", link },
        { "RCBH 1", QStringLiteral("OUTP001CBHV010") },
        { "RCBH 2", QStringLiteral("OUTP002CBHV010") },
        { "RCBH 3", QStringLiteral("OUTP003CBHV010") },
        { "RCBH 4", QStringLiteral("OUTP004CBHV010") },
        { "RCBV 1", QStringLiteral("OUTP001CBVV010") },
        { "RCBV 2", QStringLiteral("OUTP002CBVV010") },
        { "RCBV 3", QStringLiteral("OUTP003CBVV010") },
        { "RCBV 4", QStringLiteral("OUTP004CBVV010") },
        { "RRES", QStringLiteral("RESO006") },
        { "ROSDD", QStringLiteral("OSDD000") },
        { "ROSDT", QStringLiteral("OSDT002") },
        { "ROSDH", QStringLiteral("OSDH005") },
        { "ROSDV", QStringLiteral("OSDV005") },
        { "ROSDG", QStringLiteral("OSDG002") },
        { "RMUTE", QStringLiteral("MUTE000") },
    };
    QList<Line> out;
    for (const auto &[sent, reply] : exchanges)
        out << Line { kMac[i], QStringLiteral(">"), QLatin1String(sent) }
            << Line { kMac[i], QStringLiteral("<"), reply };
    return out;
}

// Simulated controllers on 127.0.0.2 ... and a link set listing them.
struct Wall : SimWall {
    bool refresh(const QList<int> &indexes)
    {
        QSignalSpy done(links.get(), &LinkSet::batchFinished);
        links->runEach(indexes, [](int) { return seq::refresh(); });
        return done.wait(20000);
    }
};

QAbstractItemModel *model(TrafficConsole &c)
{
    return c.lst_traffic->model();
}

QString cell(TrafficConsole &c, int row, int column)
{
    return model(c)->index(row, column).data().toString();
}

QList<Line> shown(TrafficConsole &c)
{
    QList<Line> out;
    for (int r = 0; r < model(c)->rowCount(); ++r)
        out << Line { cell(c, r, 1), cell(c, r, 2), cell(c, r, 3) };
    return out;
}

// The shown rows as Copy and Save write them.
QString asText(TrafficConsole &c, const QList<int> &rows)
{
    QString out;
    for (int r : rows)
        out += QStringList { cell(c, r, 0), cell(c, r, 1), cell(c, r, 2), cell(c, r, 3) }.join(QLatin1Char(' '))
            + QLatin1Char('\n');
    return out;
}

QList<int> allRows(TrafficConsole &c)
{
    QList<int> rows;
    for (int r = 0; r < model(c)->rowCount(); ++r)
        rows << r;
    return rows;
}

void clickRow(TrafficConsole &c, int row, Qt::KeyboardModifiers modifiers = {})
{
    const QRect rect = c.lst_traffic->visualRect(model(c)->index(row, 3));
    QTest::mouseClick(c.lst_traffic->viewport(), Qt::LeftButton, modifiers, rect.center());
}

} // namespace

class TestTrafficConsole : public QObject {
    Q_OBJECT
private slots:
    void init() { QApplication::clipboard()->clear(); }
    void controlsAreDescribed();
    void refreshOnTwoControllers();
    void filtersNarrowTheList();
    void copyAndSave();
    void saveFails();
    void floodDropsTheOldestAndClearStartsAgain();
    void newListOfControllers();
    void picture();
};

void TestTrafficConsole::controlsAreDescribed()
{
    LinkSet links;
    RecordingMessages messages;
    TrafficConsole c(links, messages);
    QCOMPARE(c.windowTitle(), QStringLiteral("Traffic"));
    QVERIFY(c.isWindow());
    const std::pair<QWidget *, const char *> controls[] = {
        { c.cbo_traffic_controller, "Traffic Controller Filter" },
        { c.txt_traffic_filter, "Traffic Text Filter" },
        { c.lst_traffic, "Traffic Lines" },
        { c.btn_traffic_copy, "Copy Traffic" },
        { c.btn_traffic_save, "Save Traffic" },
        { c.btn_traffic_clear, "Clear Traffic" },
    };
    QSet<QString> seen;
    for (const auto &[w, phrase] : controls) {
        QCOMPARE(w->accessibleDescription(), QLatin1String(phrase));
        QVERIFY(!seen.contains(w->objectName()));
        seen << w->objectName();
        if (!qobject_cast<QPushButton *>(w))
            QCOMPARE(w->accessibleName(), QLatin1String(phrase));
    }
    for (QLabel *l : c.findChildren<QLabel *>())
        QVERIFY2(l == c.lbl_traffic_count || l->buddy(), qPrintable(l->objectName()));
}

void TestTrafficConsole::refreshOnTwoControllers()
{
    Wall w;
    QVERIFY(w.open(2));
    RecordingMessages messages;
    TrafficConsole c(*w.links, messages);
    c.show();
    // The order the lines passed in, across both controllers (a reply is
    // in before the line it sets off goes out).
    QList<Line> passed;
    for (int i = 0; i < 2; ++i)
        connect(&w.links->link(i)->traffic(), &TrafficLog::added, &c, [&passed, i](const TrafficLog::Entry &e) {
            passed << Line { kMac[i],
                e.direction == TrafficLog::Direction::Sent ? QStringLiteral(">") : QStringLiteral("<"),
                QString::fromLatin1(e.text.chopped(2)) };
        });
    QVERIFY(w.refresh({ 0, 1 }));
    QCOMPARE(w.sim->receivedText(0).count("\r\n"), 22);
    QCOMPARE(w.sim->receivedText(1).count("\r\n"), 22);
    QTRY_COMPARE(model(c)->rowCount(), 88);
    QCOMPARE(shown(c), passed);
    // Each controller's own lines are its refresh, exchange by exchange.
    for (int i = 0; i < 2; ++i) {
        QList<Line> own;
        for (const Line &l : passed)
            if (l.controller == kMac[i])
                own << l;
        QCOMPARE(own, refreshOf(i));
    }
    // Times as the records hold them, to the millisecond.
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
    std::size_t next[2] = { 0, 0 };
    for (int r = 0; r < 88; ++r) {
        const int i = cell(c, r, 1) == kMac[1] ? 1 : 0;
        const TrafficLog::Entry &e = w.links->link(i)->traffic().entries().at(next[i]++);
        QVERIFY2(time.match(cell(c, r, 0)).hasMatch(), qPrintable(cell(c, r, 0)));
        QCOMPARE(
            cell(c, r, 0) + QLatin1Char(' ') + kMac[i], TrafficLog::format(e, kMac[i]).section(QLatin1Char(' '), 0, 1));
    }

    // A console opened afterwards reads the records as they stand.
    TrafficConsole late(*w.links, messages);
    QCOMPARE(model(late)->rowCount(), 88);
    for (int i = 0; i < 2; ++i) {
        QList<Line> own;
        for (const Line &l : shown(late))
            if (l.controller == kMac[i])
                own << l;
        QCOMPARE(own, refreshOf(i));
    }
    QCOMPARE(messages.describe(), QString());
}

void TestTrafficConsole::filtersNarrowTheList()
{
    Wall w;
    QVERIFY(w.open(2));
    RecordingMessages messages;
    TrafficConsole c(*w.links, messages);
    c.show();
    QVERIFY(w.refresh({ 0, 1 }));
    QTRY_COMPARE(model(c)->rowCount(), 88);

    QCOMPARE(c.cbo_traffic_controller->count(), 3);
    QCOMPARE(c.cbo_traffic_controller->itemText(0), QStringLiteral("All controllers"));
    QCOMPARE(c.cbo_traffic_controller->itemText(1), kMac[0]);
    QCOMPARE(c.cbo_traffic_controller->itemText(2), kMac[1]);
    // Down twice from "All controllers": the second controller.
    c.cbo_traffic_controller->setFocus();
    QTest::keyClick(c.cbo_traffic_controller, Qt::Key_Down);
    QTest::keyClick(c.cbo_traffic_controller, Qt::Key_Down);
    QCOMPARE(c.cbo_traffic_controller->currentText(), kMac[1]);
    QTRY_COMPARE(shown(c), refreshOf(1));

    // Any case, anywhere in the text.
    QTest::keyClicks(c.txt_traffic_filter, QStringLiteral("osd"));
    const QList<Line> osd1 = { { kMac[1], ">", "ROSDD" }, { kMac[1], "<", "OSDD000" }, { kMac[1], ">", "ROSDT" },
        { kMac[1], "<", "OSDT002" }, { kMac[1], ">", "ROSDH" }, { kMac[1], "<", "OSDH005" }, { kMac[1], ">", "ROSDV" },
        { kMac[1], "<", "OSDV005" }, { kMac[1], ">", "ROSDG" }, { kMac[1], "<", "OSDG002" } };
    QTRY_COMPARE(shown(c), osd1);
    QTest::keyClicks(c.txt_traffic_filter, QStringLiteral("H0"));
    QTRY_COMPARE(shown(c), (QList<Line> { { kMac[1], "<", "OSDH005" } }));
    QTest::keyClick(c.txt_traffic_filter, Qt::Key_Backspace);
    QTest::keyClick(c.txt_traffic_filter, Qt::Key_Backspace);

    c.cbo_traffic_controller->setFocus();
    QTest::keyClick(c.cbo_traffic_controller, Qt::Key_Home);
    QTRY_COMPARE(model(c)->rowCount(), 20);
    for (int r = 0; r < 20; ++r)
        QVERIFY(cell(c, r, 3).contains(QStringLiteral("OSD")));
    // Lines that come while filtered are filtered too.
    QVERIFY(w.refresh({ 0 }));
    QTRY_COMPARE(model(c)->rowCount(), 30);
    QVERIFY(cell(c, 29, 3) == QStringLiteral("OSDG002") && cell(c, 29, 1) == kMac[0]);

    c.txt_traffic_filter->selectAll();
    QTest::keyClick(c.txt_traffic_filter, Qt::Key_Delete);
    QTRY_COMPARE(model(c)->rowCount(), 132);
    QCOMPARE(shown(c).mid(88), refreshOf(0));
}

void TestTrafficConsole::copyAndSave()
{
    Wall w;
    QVERIFY(w.open(2));
    RecordingMessages messages;
    TrafficConsole c(*w.links, messages);
    c.resize(900, 600);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    QVERIFY(w.refresh({ 0, 1 }));
    QTRY_COMPARE(model(c)->rowCount(), 88);

    // Nothing selected: every shown row.
    const QString all = asText(c, allRows(c));
    QCOMPARE(all.count(QLatin1Char('\n')), 88);
    QVERIFY(all.section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral(" > RPOW")));
    QTest::mouseClick(c.btn_traffic_copy, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), all);

    // The selected rows, in list order whatever the order of the clicks.
    c.lst_traffic->scrollToTop();
    clickRow(c, 5);
    clickRow(c, 2, Qt::ControlModifier);
    clickRow(c, 3, Qt::ControlModifier);
    QTest::mouseClick(c.btn_traffic_copy, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), asText(c, { 2, 3, 5 }));
    c.lst_traffic->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(c.lst_traffic, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), asText(c, { 2, 3, 5 }));

    // Save writes what is shown, selected or not: here the text filter.
    QTest::keyClicks(c.txt_traffic_filter, QStringLiteral("rcbh 4"));
    QTRY_COMPARE(model(c)->rowCount(), 2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("traffic.txt"));
    QString suggested;
    c.setAskSavePath([&](QWidget *parent, const QString &s) {
        suggested = s;
        return parent == &c ? path : QString();
    });
    QTest::mouseClick(c.btn_traffic_save, Qt::LeftButton);
    QCOMPARE(suggested, QStringLiteral("traffic.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    QCOMPARE(saved, asText(c, { 0, 1 }).toUtf8());
    QVERIFY(saved.endsWith(" > RCBH 4\n") && !saved.contains('\r'));
    QCOMPARE(saved.count("RCBH 4\n"), 2);

    // Cancelled: nothing written, nothing said.
    f.close();
    QFile::remove(path);
    c.setAskSavePath([](QWidget *, const QString &) { return QString(); });
    QTest::mouseClick(c.btn_traffic_save, Qt::LeftButton);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(messages.describe(), QString());
}

void TestTrafficConsole::saveFails()
{
    LinkSet links;
    links.setControllers({ { kMac[0], QStringLiteral("127.0.0.2") } });
    links.link(0)->traffic().add(TrafficLog::Direction::Sent, "RPOW\r\n");
    RecordingMessages messages;
    TrafficConsole c(links, messages);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("no such folder/traffic.txt"));
    c.setAskSavePath([&](QWidget *, const QString &) { return path; });
    QTest::mouseClick(c.btn_traffic_save, Qt::LeftButton);
    const auto boxes = messages.take();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).first, QStringLiteral("exclamation"));
    QVERIFY2(boxes.at(0).second.startsWith(QStringLiteral("Cannot save ") + path + QStringLiteral(" (")),
        qPrintable(boxes.at(0).second));
    QVERIFY(boxes.at(0).second.endsWith(QStringLiteral("; nothing is written) !")));
    QVERIFY(!QFile::exists(path));

    // Over an older file of the same name, at every point of the write.
    const QString older = dir.filePath(QStringLiteral("traffic.txt"));
    QVERIFY(tessellan::testing::putFile(older, "an older record\n"));
    c.setAskSavePath([&](QWidget *, const QString &) { return older; });
    for (const auto &p : tessellan::testing::faultPoints({ 1 })) {
        const tessellan::ScopedWriteFault seam(p.fault);
        QTest::mouseClick(c.btn_traffic_save, Qt::LeftButton);
        QCOMPARE(messages.take(),
            (RecordingMessages::Boxes { { QStringLiteral("exclamation"),
                QStringLiteral("Cannot save %1 (No space left on device; %1 is left as it was) !").arg(older) } }));
        QCOMPARE(tessellan::testing::folderBytes(dir.path()),
            (QMap<QString, QByteArray> { { QStringLiteral("traffic.txt"), "an older record\n" } }));
    }
}

void TestTrafficConsole::floodDropsTheOldestAndClearStartsAgain()
{
    LinkSet links;
    links.setControllers({ { kMac[0], QStringLiteral("127.0.0.2") }, { kMac[1], QStringLiteral("127.0.0.3") } });
    TrafficLog &quiet = links.link(1)->traffic();
    TrafficLog &loud = links.link(0)->traffic();
    RecordingMessages messages;
    TrafficConsole c(links, messages);
    c.show();
    quiet.add(TrafficLog::Direction::Sent, "RPOW\r\n");
    quiet.add(TrafficLog::Direction::Received, "POWE001\r\n");
    loud.add(TrafficLog::Direction::Unasked, QByteArray("first\x01\r\n"));
    QTRY_COMPARE(model(c)->rowCount(), 3);
    QCOMPARE(cell(c, 2, 3), TrafficLog::visible("first\x01\r\n"));
    QCOMPARE(cell(c, 2, 2), QStringLiteral("<"));
    clickRow(c, 1);

    // Far past the bound, in one go and then line by line between batches.
    const QByteArray line = "OUTP001CBHV010\r\n";
    for (int i = 0; i < 100000; ++i)
        loud.add(TrafficLog::Direction::Received, line);
    for (int i = 0; i < 50; ++i) {
        loud.add(TrafficLog::Direction::Received, line);
        QCoreApplication::processEvents();
    }
    QVERIFY(loud.dropped() > 0);
    QVERIFY(loud.bytes() <= TrafficLog::kDefaultCapBytes);
    const int kept = int(loud.entries().size());
    // The quiet controller's lines, then the loud one's marker at the top
    // of what it kept. Until the last batch is in, the row after the marker
    // names a line that has just gone, and shows nothing.
    QTRY_VERIFY(model(c)->rowCount() == 2 + 1 + kept && !cell(c, 3, 3).isEmpty());
    QCOMPARE(cell(c, 2, 1), kMac[0]);
    QCOMPARE(cell(c, 2, 3), loud.droppedMarker());
    QCOMPARE(cell(c, 2, 3), QStringLiteral("(%1 lines dropped)").arg(100000 + 50 + 1 - kept));
    QCOMPARE(cell(c, 2, 0), QString());
    QCOMPARE(cell(c, 3, 3), QStringLiteral("OUTP001CBHV010"));
    QCOMPARE(cell(c, 1, 3), QStringLiteral("POWE001"));
    // The selection stayed on its line.
    QTest::mouseClick(c.btn_traffic_copy, Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), asText(c, { 1 }));
    // The list follows the newest line.
    QTRY_VERIFY(c.lst_traffic->visualRect(model(c)->index(model(c)->rowCount() - 1, 0)).isValid()
        && c.lst_traffic->viewport()->rect().contains(
            c.lst_traffic->visualRect(model(c)->index(model(c)->rowCount() - 1, 0)).center()));

    // The marker is copied with the lines, and only the loud controller's.
    c.cbo_traffic_controller->setCurrentIndex(1);
    QTRY_COMPARE(model(c)->rowCount(), 1 + kept);
    c.lst_traffic->clearSelection();
    QTest::mouseClick(c.btn_traffic_copy, Qt::LeftButton);
    const QString copied = QApplication::clipboard()->text();
    QVERIFY(copied.startsWith(kMac[0] + QLatin1Char(' ') + loud.droppedMarker() + QLatin1Char('\n')));
    QCOMPARE(copied.count(QLatin1Char('\n')), 1 + kept);

    // Clear empties the shown controller's record; lines numbered anew
    // after it show as themselves.
    QTest::mouseClick(c.btn_traffic_clear, Qt::LeftButton);
    QCOMPARE(loud.entries().size(), std::size_t(0));
    QCOMPARE(quiet.entries().size(), std::size_t(2));
    QTRY_COMPARE(model(c)->rowCount(), 0);
    loud.add(TrafficLog::Direction::Sent, "RMDN\r\n");
    QTRY_COMPARE(shown(c), (QList<Line> { { kMac[0], ">", "RMDN" } }));
    c.cbo_traffic_controller->setCurrentIndex(0);
    QTRY_COMPARE(
        shown(c), (QList<Line> { { kMac[1], ">", "RPOW" }, { kMac[1], "<", "POWE001" }, { kMac[0], ">", "RMDN" } }));
    QCOMPARE(messages.describe(), QString());
}

void TestTrafficConsole::newListOfControllers()
{
    LinkSet links;
    links.setControllers({ { kMac[0], QStringLiteral("127.0.0.2") }, { kMac[1], QStringLiteral("127.0.0.3") } });
    links.link(1)->traffic().add(TrafficLog::Direction::Sent, "RPOW\r\n");
    RecordingMessages messages;
    TrafficConsole c(links, messages);
    c.cbo_traffic_controller->setCurrentIndex(2);
    QTRY_COMPARE(model(c)->rowCount(), 1);

    // A controller no search named goes by its address.
    links.setControllers({ { QString(), QStringLiteral("127.0.0.9") } });
    QCOMPARE(model(c)->rowCount(), 0);
    QCOMPARE(c.cbo_traffic_controller->count(), 2);
    QCOMPARE(c.cbo_traffic_controller->currentText(), QStringLiteral("All controllers"));
    QCOMPARE(c.cbo_traffic_controller->itemText(1), QStringLiteral("127.0.0.9"));
    links.link(0)->traffic().add(TrafficLog::Direction::Sent, "RBY\r\n");
    QTRY_COMPARE(shown(c), (QList<Line> { { "127.0.0.9", ">", "RBY" } }));
}

// A picture for the documentation, on a real display only.
void TestTrafficConsole::picture()
{
    const QString file = qEnvironmentVariable("TV_TRAFFIC_SHOT");
    if (file.isEmpty())
        QSKIP("TV_TRAFFIC_SHOT names no file");
    Wall w;
    QVERIFY(w.open(2));
    RecordingMessages messages;
    TrafficConsole c(*w.links, messages);
    c.resize(820, 520);
    c.move(0, 0);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    QVERIFY(w.refresh({ 0, 1 }));
    QTRY_COMPARE(model(c)->rowCount(), 88);
    clickRow(c, model(c)->rowCount() - 3);
    QVERIFY(c.grab().save(file));
}

QTEST_MAIN(TestTrafficConsole)
#include "tst_tv_traffic_console.moc"
