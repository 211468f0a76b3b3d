// Display models as a user keeps them: saved, read back in a fresh folder,
// inches taken at 25.4 mm, names and sizes checked, a damaged file refused
// without losing the list in memory.
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "display_models.h"
#include "write_faults.h"

using namespace tv;

namespace {

ScreenSize screen55()
{
    ScreenSize s;
    s.activeWidth = 1209.6;
    s.activeHeight = 680.4;
    s.frameLeft = s.frameRight = s.frameTop = 1.8;
    s.frameBottom = 2.2;
    return s;
}

} // namespace

class TestDisplayModels : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void savedAndReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/display-models.json"));
        DisplayModels models(path);
        QString error;
        QVERIFY(models.load(&error)); // no file yet: an empty list
        QVERIFY(models.models().isEmpty());

        ScreenSize inches;
        inches.activeWidth = inchesToMillimetres(47.62);
        inches.activeHeight = inchesToMillimetres(26.79);
        inches.frameLeft = inches.frameRight = inches.frameTop = inches.frameBottom = inchesToMillimetres(0.1);
        inches.portrait = true; // how it hangs is the wall's, not the model's
        QVERIFY2(models.add({ QStringLiteral("Lobby 55in"), screen55() }, &error), qPrintable(error));
        QVERIFY2(models.add({ QStringLiteral("  Atrium  "), inches }, &error), qPrintable(error));
        QVERIFY2(models.save(&error), qPrintable(error));

        DisplayModels again(path);
        QVERIFY2(again.load(&error), qPrintable(error));
        QCOMPARE(again.models().size(), 2);
        QCOMPARE(again.models()[0], (DisplayModel { QStringLiteral("Lobby 55in"), screen55() }));
        const DisplayModel *atrium = again.find(QStringLiteral("atrium"));
        QVERIFY(atrium);
        QCOMPARE(atrium->name, QStringLiteral("Atrium"));
        QCOMPARE(atrium->size.activeWidth, 1209.548);
        QCOMPARE(atrium->size.frameBottom, 2.54);
        QVERIFY(!atrium->size.portrait);

        QVERIFY(again.rename(QStringLiteral("Atrium"), QStringLiteral("Atrium 55in"), &error));
        QVERIFY(again.remove(QStringLiteral("Lobby 55in"), &error));
        QVERIFY(again.save(&error));
        DisplayModels third(path);
        QVERIFY(third.load(&error));
        QCOMPARE(third.models().size(), 1);
        QCOMPARE(third.models()[0].name, QStringLiteral("Atrium 55in"));
    }

    void defaultPathIsTheUsersConfigFolder()
    {
        QVERIFY(DisplayModels::defaultPath().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
        QVERIFY(DisplayModels::defaultPath().endsWith(QLatin1String("/display-models.json")));
    }

    void refusedEdits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("activeWidth");
        QTest::addColumn<double>("frameLeft");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty name") << QStringLiteral("  ") << 1000.0 << 1.0 << "needs a name";
        QTest::newRow("taken name") << QStringLiteral("LOBBY 55IN") << 1000.0 << 1.0 << "already";
        QTest::newRow("control in name") << QStringLiteral("a\tb") << 1000.0 << 1.0 << "control characters";
        QTest::newRow("long name") << QString(65, QLatin1Char('x')) << 1000.0 << 1.0 << "at most 64";
        QTest::newRow("0 mm wide") << QStringLiteral("n") << 0.0 << 1.0 << "active_width_mm: 0 is outside";
        QTest::newRow("past 10000 mm") << QStringLiteral("n") << 10000.1 << 1.0 << "active_width_mm";
        QTest::newRow("not a number") << QStringLiteral("n") << qQNaN() << 1.0 << "active_width_mm";
        QTest::newRow("frame below 0") << QStringLiteral("n") << 1000.0 << -0.1 << "frame_left_mm";
        QTest::newRow("frame past 1000") << QStringLiteral("n") << 1000.0 << 1000.1 << "frame_left_mm";
    }

    void refusedEdits()
    {
        QFETCH(QString, name);
        QFETCH(double, activeWidth);
        QFETCH(double, frameLeft);
        QFETCH(QString, message);
        DisplayModels models(QStringLiteral("/nonexistent/display-models.json"));
        QString error;
        QVERIFY(models.add({ QStringLiteral("Lobby 55in"), screen55() }, &error));
        ScreenSize s = screen55();
        s.activeWidth = activeWidth;
        s.frameLeft = frameLeft;
        QVERIFY(!models.add({ name, s }, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(models.models().size(), 1);
        // The same rule for a rename onto another model's name.
        QVERIFY(models.add({ QStringLiteral("Other"), screen55() }, &error));
        QVERIFY(!models.rename(QStringLiteral("Other"), QStringLiteral("lobby 55in"), &error));
        QVERIFY(models.rename(QStringLiteral("Other"), QStringLiteral("OTHER"), &error)); // its own name
    }

    void damagedFileKeepsTheList_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("not json") << QByteArray("{") << "not JSON";
        QTest::newRow("other format") << QByteArray(R"({"format":"x","version":1,"models":[]})") << "format";
        QTest::newRow("newer") << QByteArray(R"({"format":"tessellan-display-models","version":2,"models":[]})")
                               << "version";
        QTest::newRow("bad size") << QByteArray(
            R"({"format":"tessellan-display-models","version":1,"models":[)"
            R"({"name":"a","active_width_mm":0,"active_height_mm":1,)"
            R"("frame_left_mm":0,"frame_right_mm":0,"frame_top_mm":0,"frame_bottom_mm":0}]})")
                                  << "models[0]: active_width_mm";
        QTest::newRow("twice") << QByteArray(
            R"({"format":"tessellan-display-models","version":1,"models":[)"
            R"({"name":"a","active_width_mm":1,"active_height_mm":1,)"
            R"("frame_left_mm":0,"frame_right_mm":0,"frame_top_mm":0,"frame_bottom_mm":0},)"
            R"({"name":"A","active_width_mm":1,"active_height_mm":1,)"
            R"("frame_left_mm":0,"frame_right_mm":0,"frame_top_mm":0,"frame_bottom_mm":0}]})")
                               << "models[1]: there is a display model named";
    }

    void damagedFileKeepsTheList()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("display-models.json"));
        DisplayModels models(path);
        QString error;
        QVERIFY(models.add({ QStringLiteral("Kept"), screen55() }, &error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        f.close();
        QVERIFY(!models.load(&error));
        QVERIFY2(error.startsWith(path + QStringLiteral(": ")) && error.contains(message), qPrintable(error));
        QCOMPARE(models.models().size(), 1);
    }

    void failedSaveLeavesTheOldList()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("display-models.json"));
        DisplayModels models(path);
        QString error;
        QVERIFY(models.add({ QStringLiteral("Old"), screen55() }, &error));
        QVERIFY(models.save(&error));
        const auto before = tessellan::testing::folderBytes(dir.path());
        QVERIFY(models.add({ QStringLiteral("New"), screen55() }, &error));
        for (const auto &point : tessellan::testing::faultPoints({ 1 })) {
            tessellan::ScopedWriteFault fault(point.fault);
            QVERIFY2(!models.save(&error), qPrintable(point.name));
            QVERIFY2(error
                    == path + QStringLiteral(": cannot write: No space left on device; ") + path
                        + QStringLiteral(" is left as it was"),
                qPrintable(point.name + QStringLiteral(": ") + error));
            QCOMPARE(tessellan::testing::folderBytes(dir.path()), before);
        }
    }

    void folderInPlaceOfTheFile()
    {
        QTemporaryDir dir;
        DisplayModels models(dir.path());
        QString error;
        QVERIFY(!models.load(&error));
        QVERIFY2(error.contains(QLatin1String("not a regular file")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestDisplayModels)
#include "tst_display_models.moc"
