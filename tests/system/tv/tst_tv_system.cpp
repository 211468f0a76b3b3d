// Inside scripts/netns: the wall tool's window runs the real ZARN from its
// own (temporary) folder while zarn-sim answers with 3 controllers on the
// real ports; the bytes each controller received come from zarn-sim's record.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include "form1.h"
#include "pages/system_settings.h"
#include "tv_test_messages.h"

using namespace tv;
using Boxes = RecordingMessages::Boxes;

class TestTvSystem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void searchConnectRefreshPowerOffAll();
    void cleanupTestCase();

private:
    QHash<int, QByteArray> recorded();

    QTemporaryDir m_dir;
    QProcess m_sim;
    RecordingMessages m_msgs;
};

void TestTvSystem::initTestCase()
{
    // ctest runs this only through scripts/netns, so under CI a missing
    // private network is a fault, never a skip.
    if (qEnvironmentVariable("TESSELLAN_NETNS") != QLatin1String("1")) {
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL("needs scripts/netns, and CI is set");
        QSKIP("needs scripts/netns");
    }
    QVERIFY(m_dir.isValid());
    // TV starts ZARN from its own folder and reads the files from there.
    QVERIFY(QFile::copy(QStringLiteral(ZARN_PATH), m_dir.filePath("ZARN")));
    m_sim.setProgram(QStringLiteral(ZARN_SIM_PATH));
    m_sim.setArguments({ "--devices", "3", "--record", m_dir.filePath("record.jsonl") });
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim.start();
    QVERIFY(m_sim.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += m_sim.readAllStandardOutput()).contains("zarn-sim: ready") || m_sim.state() == QProcess::NotRunning,
        10000);
    QVERIFY2(m_sim.state() == QProcess::Running, out.constData());
}

QHash<int, QByteArray> TestTvSystem::recorded()
{
    QHash<int, QByteArray> out;
    QFile f(m_dir.filePath("record.jsonl"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        if (o.value("kind").toString() == QLatin1String("tcp"))
            out[o.value("controller").toInt()] += QByteArray::fromHex(o.value("hex").toString().toLatin1());
    }
    return out;
}

void TestTvSystem::searchConnectRefreshPowerOffAll()
{
    Form1Options o; // the real port
    o.zarnFolder = m_dir.path();
    Form1 w(o, &m_msgs);
    w.show();

    QTest::mouseClick(w.system()->btn_sys_search, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Search MAC completed !") });
    QCOMPARE(w.cbo_ipaddr->count(), 3);
    QStringList ips = w.connection().ip_list();
    QStringList sorted = ips;
    sorted.sort();
    QCOMPARE(sorted, (QStringList { "10.77.0.10", "10.77.0.11", "10.77.0.12" }));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(w.cbo_ipaddr->itemText(i).size(), 17);

    QTest::mouseClick(w.btn_con, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("Tessellan v1.10    FW: v")));
    QVERIFY(w.system()->power_ctl[1]->isVisible());

    QCheckBox *all = w.system()->Check1_0;
    QStyleOptionButton opt;
    opt.initFrom(all);
    QTest::mouseClick(
        all, Qt::LeftButton, {}, all->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, all).center());
    QVERIFY(all->isChecked());
    QTest::mouseClick(w.system()->power_ctl[1], Qt::LeftButton);
    QVERIFY(w.system()->power_ctl[2]->isVisible());

    // Controller k listens at 10.77.0.(10 + k); list entry 0 is the selected one.
    auto controllerOf = [&](int entry) { return ips.at(entry).section('.', 3).toInt() - 10; };
    const QByteArray selected = "SOSDI\r\nRPOW\r\nRMDN\r\nRBY\r\nRBEZ\r\nRVER\r\n"
                                "RCBH 1\r\nRCBH 2\r\nRCBH 3\r\nRCBH 4\r\nRCBV 1\r\nRCBV 2\r\nRCBV 3\r\nRCBV 4\r\n"
                                "SPOW 0\r\n";
    QTRY_COMPARE(recorded().value(controllerOf(0)), selected);
    QTRY_COMPARE(recorded().value(controllerOf(1)), QByteArray("SPOW 0\r\n"));
    QTRY_COMPARE(recorded().value(controllerOf(2)), QByteArray("SPOW 0\r\n"));
    QVERIFY2(m_msgs.shown.isEmpty(), qPrintable(m_msgs.describe()));
}

void TestTvSystem::cleanupTestCase()
{
    if (m_sim.state() != QProcess::NotRunning) {
        m_sim.terminate();
        if (!m_sim.waitForFinished(3000))
            m_sim.kill();
    }
}

QTEST_MAIN(TestTvSystem)
#include "tst_tv_system.moc"
