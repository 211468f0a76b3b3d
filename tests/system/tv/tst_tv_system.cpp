// Inside scripts/netns: the wall tool's window runs the real ZARN from its
// own (temporary) folder while zarn-sim answers with 3 controllers on the
// real ports; the bytes each controller received come from zarn-sim's record.
// The private network holds one address more than there are controllers:
// the free one a controller moves to.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include "form1.h"
#include "pages/network_frame.h"
#include "pages/system_settings.h"
#include "tv_test_messages.h"

using namespace tv;
using Boxes = RecordingMessages::Boxes;

class TestTvSystem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void searchConnectRefreshPowerOffAll();
    void setStaticIpMovesTheController();
    void cleanupTestCase();

private:
    QHash<int, QByteArray> recorded();
    // The addresses the last search found, sorted.
    static QStringList sortedIps(Form1 &w);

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
    // TESSELLAN_ZARN names another ZARN, such as the one a package installs.
    const QString zarn = qEnvironmentVariable("TESSELLAN_ZARN", QStringLiteral(ZARN_PATH));
    QVERIFY2(QFile::copy(zarn, m_dir.filePath("ZARN")), qPrintable(zarn));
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
    QStringList ips = w.ip_list();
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
    click(w.system()->power_ctl[1]);
    QVERIFY(w.system()->power_ctl[2]->isVisible());

    // Controller k listens at 10.77.0.(10 + k); list entry 0 is the selected one.
    auto controllerOf = [&](int entry) { return ips.at(entry).section('.', 3).toInt() - 10; };
    // Connect's own lines, then its Refresh (reads only), then the power.
    const QByteArray connect = "SOSDI\r\nRPOW\r\nRMDN\r\nRBY\r\nRBEZ\r\nRVER\r\nRIPM\r\nRLINK\r\n";
    QTRY_VERIFY(recorded().value(controllerOf(0)).endsWith("SPOW 0\r\n"));
    const QByteArray selected = recorded().value(controllerOf(0));
    QVERIFY2(selected.startsWith(connect), selected.constData());
    QCOMPARE(selected.count("SPOW"), 1);
    QTRY_COMPARE(recorded().value(controllerOf(1)), QByteArray("SPOW 0\r\n"));
    QTRY_COMPARE(recorded().value(controllerOf(2)), QByteArray("SPOW 0\r\n"));
    QVERIFY2(m_msgs.shown.isEmpty(), qPrintable(m_msgs.describe()));
}

QStringList TestTvSystem::sortedIps(Form1 &w)
{
    QStringList ips = w.ip_list();
    ips.sort();
    return ips;
}

void TestTvSystem::setStaticIpMovesTheController()
{
    Form1Options o;
    o.zarnFolder = m_dir.path();
    Form1 w(o, &m_msgs);
    w.show();
    QTest::mouseClick(w.system()->btn_sys_search, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Search MAC completed !") });
    QCOMPARE(sortedIps(w), (QStringList { "10.77.0.10", "10.77.0.11", "10.77.0.12" }));
    QTest::mouseClick(w.btn_con, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });

    // The Refresh read the selected controller's settings as it sends them.
    const QString old = w.ip_list().at(0);
    const int k = old.section('.', 3).toInt() - 10;
    NetworkFrame *f = w.network();
    QCOMPARE(f->cbo_ip_type->currentText(), QStringLiteral("STATIC"));
    QCOMPARE(f->txt_ip->text(), QStringLiteral("010.077.000.%1").arg(10 + k, 3, 10, QLatin1Char('0')));
    QCOMPARE(f->txt_net->text(), QStringLiteral("255.255.255.000"));
    QCOMPARE(f->txt_gate->text(), QStringLiteral("010.077.000.001"));

    const QByteArray before = recorded().value(k);
    f->txt_ip->setFocus();
    QTest::keyClick(f->txt_ip, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(f->txt_ip, QStringLiteral("10.77.0.13"));
    QTest::mouseClick(f->btn_ip_set, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Set STATIC IP completed, please re-link the ethernet !") });
    QVERIFY(!w.isConnected());
    QTRY_COMPARE(recorded().value(k),
        before + "SIPM 1\r\nSIPA 10.77.0.13\r\nSMAA 255.255.255.000\r\nSGAA 010.077.000.001\r\nSREL\r\n");

    // A new search finds it at its new address, and Connect works there.
    QStringList moved { "10.77.0.10", "10.77.0.11", "10.77.0.12", "10.77.0.13" };
    moved.removeOne(old);
    QTest::mouseClick(w.system()->btn_sys_search, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Search MAC completed !") });
    QCOMPARE(sortedIps(w), moved);
    const int entry = int(w.ip_list().indexOf(QStringLiteral("10.77.0.13")));
    QVERIFY(entry >= 0);
    if (entry > 0) {
        w.cbo_ipaddr->setFocus();
        w.cbo_ipaddr->setCurrentIndex(entry - 1);
        QTest::keyClick(w.cbo_ipaddr, Qt::Key_Down);
        // The choice reconnects that controller; Connect waits for its end.
        QTRY_VERIFY(!w.busy());
    }
    QCOMPARE(w.cbo_ipaddr->currentIndex(), entry);
    QTest::mouseClick(w.btn_con, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QVERIFY(w.isConnected());
    QCOMPARE(f->txt_ip->text(), QStringLiteral("010.077.000.013"));
    QTRY_VERIFY(recorded().value(k).mid(before.size()).contains("SREL\r\nSOSDI\r\nRPOW\r\n"));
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
