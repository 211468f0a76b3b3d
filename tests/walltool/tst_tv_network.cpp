// The "Network Configuration" frame driven as an operator against simulated
// controllers: Get IP (alone and in the Refresh), Set IP in both modes,
// Re-Link, and the address texts that are never sent, checking the exact
// bytes the controller received and every box shown.
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "form1.h"
#include "pages/network_frame.h"
#include "tv_window_rig.h"

using namespace tv;
using namespace rig;

namespace {

const QString kCannotShow
    = QStringLiteral("The device reported values its controls cannot show; they were left as they were: ");

// Replaces a box's text as the operator does: typed, or pasted where it
// holds what no key types (a line break).
void enter(QLineEdit *box, const QString &text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Backspace);
    bool typeable = true;
    for (QChar ch : text)
        typeable = typeable && ch.isPrint();
    if (typeable) {
        QTest::keyClicks(box, text);
    } else {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(box->text(), text);
}

Boxes exclamation(const QString &text)
{
    return { qMakePair(QStringLiteral("exclamation"), text) };
}

} // namespace

class TestNetwork : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void init() { clearBoxes(); }
    void cleanup() { tearDown(); }

    void getIp_data();
    void getIp();
    void refreshReadsTheNetwork();
    void readBackTheFrameCannotShow_data();
    void readBackTheFrameCannotShow();
    void setStatic();
    void setStaticUnanswered_data();
    void setStaticUnanswered();
    void addressRefused_data();
    void addressRefused();
    void setDhcp();
    void setIpWithoutAddressType();
    void relink();

private:
    // One controller, connected (its Refresh read the frame).
    NetworkFrame *open()
    {
        rig(1);
        connectAll();
        return m_w->network();
    }
    void click(QPushButton *b) { ::click(b); }
    // What controller `i` received, once everything the window wrote so far
    // has arrived: a marker line that no controller answers closes it. The
    // record starts anew.
    QByteArray settled(int i)
    {
        const QByteArray marker = "MARK\r\n";
        m_w->links().run(i, tv::LinkSet::lineJob(tv::seq::command(marker)));
        if (!QTest::qWaitFor([&] { return got(i).endsWith(marker); }))
            return "marker lost: " + got(i);
        QByteArray all = got(i);
        all.chop(marker.size());
        m_sim->clearRecord();
        return all;
    }
    // Gives the controller this address mode and these settings (its own
    // address stays, so it keeps listening where the window connected).
    void configure(int discoveryMode, const char *mask, const char *gateway)
    {
        sim::ControllerConfig c = ctl(0)->config();
        c.ipMode = discoveryMode;
        c.subnetMask = QHostAddress(QLatin1String(mask));
        c.gateway = QHostAddress(QLatin1String(gateway));
        ctl(0)->setConfig(c);
    }
    // Fills the three boxes with addresses that would go out.
    void enterAll(NetworkFrame *f, const QString &ip, const QString &mask, const QString &gateway)
    {
        enter(f->txt_ip, ip);
        enter(f->txt_net, mask);
        enter(f->txt_gate, gateway);
    }
    QStringList texts(NetworkFrame *f) { return { f->txt_ip->text(), f->txt_net->text(), f->txt_gate->text() }; }
    QList<bool> editable(NetworkFrame *f)
    {
        return { f->txt_ip->isEnabled(), f->txt_net->isEnabled(), f->txt_gate->isEnabled() };
    }
    static QList<bool> all(bool on) { return { on, on, on }; }
    // Makes `reply` arrive, as if from the device, once the network read
    // waits at `step` (the controller was told to stay silent there).
    void injectAt(quint8 step, const QByteArray &reply)
    {
        auto *t = new QTimer(m_w.get());
        t->setInterval(0);
        connect(t, &QTimer::timeout, t, [this, t, step, reply] {
            if (m_w->steps().step_net_read != step)
                return;
            t->stop();
            t->deleteLater();
            m_w->selectedLink()->dispatch(reply);
        });
        t->start();
    }
};

void TestNetwork::getIp_data()
{
    QTest::addColumn<int>("discoveryMode");
    QTest::addColumn<int>("shown"); // cbo_ip_type afterwards, control numbering
    QTest::addColumn<bool>("enabled");

    QTest::newRow("DHCP controller") << int(discovery::IpModeDhcp) << 0 << false;
    QTest::newRow("STATIC controller") << int(discovery::IpModeStatic) << 1 << true;
}

void TestNetwork::getIp()
{
    QFETCH(int, discoveryMode);
    QFETCH(int, shown);
    QFETCH(bool, enabled);
    NetworkFrame *f = open();
    // The Refresh of Connect read the defaults: STATIC, 255.255.255.0.
    QCOMPARE(f->cbo_ip_type->currentText(), QStringLiteral("STATIC"));
    QCOMPARE(texts(f), (QStringList { "127.000.000.002", "255.255.255.000", "127.000.000.001" }));
    // The operator picks the other mode first: the boxes follow, nothing goes out.
    choose(f->cbo_ip_type, 1 - shown);
    QCOMPARE(editable(f), all(!enabled));
    QCOMPARE(f->ip_type_sel(), quint8(1 - shown));
    QCOMPARE(settled(0), QByteArray());

    configure(discoveryMode, "255.255.252.0", "127.0.3.254");
    click(f->btn_ip_get);
    QCOMPARE(settled(0), QByteArray("RIPM\r\nRLINK\r\n"));
    QCOMPARE(f->cbo_ip_type->currentIndex(), shown);
    QCOMPARE(f->ip_type_sel(), quint8(shown));
    // A DHCP device's addresses reach the boxes too; they only cannot be edited.
    QCOMPARE(editable(f), all(enabled));
    QCOMPARE(texts(f), (QStringList { "127.000.000.002", "255.255.252.000", "127.000.003.254" }));
    QCOMPARE(m_w->steps().step_net_read, 0);
    QVERIFY(m_w->isConnected());
    QCOMPARE(m_msgs.take(), Boxes {});
}

void TestNetwork::refreshReadsTheNetwork()
{
    NetworkFrame *f = open();
    configure(discovery::IpModeDhcp, "255.0.0.0", "127.1.2.3");
    click(m_w->system()->btn_sys_refresh);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    // Its second step, right after the system query.
    QVERIFY2(got(0).startsWith(kQuery + kNetRead), got(0).constData());
    QCOMPARE(got(0).count("RIPM\r\n"), 1);
    QCOMPARE(f->cbo_ip_type->currentText(), QStringLiteral("DHCP"));
    QCOMPARE(editable(f), all(false));
    QCOMPARE(texts(f), (QStringList { "127.000.000.002", "255.000.000.000", "127.001.002.003" }));
}

void TestNetwork::readBackTheFrameCannotShow_data()
{
    QTest::addColumn<QString>("silent"); // the controller's own answer is left out
    QTest::addColumn<quint8>("step");
    QTest::addColumn<QByteArray>("reply"); // arrives instead
    QTest::addColumn<QString>("what");

    QTest::newRow("mode 002") << "RIPM" << quint8(1) << QByteArray("IPMD002\r\n") << "Address Type (002)";
    QTest::newRow("mode 0x1") << "RIPM" << quint8(1) << QByteArray("IPMD0x1\r\n") << "Address Type (0x1)";
    QTest::newRow("addresses cut short") << "RLINK" << quint8(2)
                                         << QByteArray("IP00010IP01077IP02000IP03011MA00255\r\n")
                                         << "IP Address, Net Mask and Default Gateway (reply cut short)";
}

void TestNetwork::readBackTheFrameCannotShow()
{
    QFETCH(QString, silent);
    QFETCH(quint8, step);
    QFETCH(QByteArray, reply);
    QFETCH(QString, what);
    NetworkFrame *f = open();
    configure(discovery::IpModeDhcp, "255.255.0.0", "127.0.9.9");
    sim::Faults faults;
    faults.silentMnemonics = { silent };
    ctl(0)->setFaults(faults);
    injectAt(step, reply);
    click(f->btn_ip_get);
    // The read moves on; the operator hears of it once, at the end.
    QCOMPARE(m_msgs.take(), exclamation(kCannotShow + what));
    QCOMPARE(settled(0), QByteArray("RIPM\r\nRLINK\r\n"));
    // Only what the reply could not say stays as it was.
    QCOMPARE(f->cbo_ip_type->currentText(), step == 1 ? QStringLiteral("STATIC") : QStringLiteral("DHCP"));
    QCOMPARE(f->ip_type_sel(), quint8(step == 1 ? 1 : 0));
    QCOMPARE(texts(f),
        step == 1 ? (QStringList { "127.000.000.002", "255.255.000.000", "127.000.009.009" })
                  : (QStringList { "127.000.000.002", "255.255.255.000", "127.000.000.001" }));
    QCOMPARE(m_w->steps().step_net_read, 0);
}

void TestNetwork::setStatic()
{
    NetworkFrame *f = open();
    configure(discovery::IpModeDhcp, "255.255.255.0", "127.0.0.1");
    click(f->btn_ip_get);
    choose(f->cbo_ip_type, 1);
    QCOMPARE(editable(f), all(true));
    // Zero-padded, as Get IP shows them; they go out as typed.
    enterAll(f, "127.000.000.050", "255.255.0.0", "127.0.0.1");
    m_sim->clearRecord();
    click(f->btn_ip_set);
    QCOMPARE(got(0), QByteArray("SIPM 1\r\nSIPA 127.000.000.050\r\nSMAA 255.255.0.0\r\nSGAA 127.0.0.1\r\nSREL\r\n"));
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Set STATIC IP completed, please re-link the ethernet !") });
    QVERIFY(!m_w->isConnected());
    QVERIFY(!f->isEnabled());
    QCOMPARE(m_w->steps().step_net_set, 0);
    // The controller took the settings and listens at its new address.
    const sim::ControllerConfig c = ctl(0)->config();
    QCOMPARE(c.ipMode, int(discovery::IpModeStatic));
    QCOMPARE(c.ip, QHostAddress(QStringLiteral("127.0.0.50")));
    QCOMPARE(c.subnetMask, QHostAddress(QStringLiteral("255.255.0.0")));
    QTRY_VERIFY(ctl(0)->listening());
}

void TestNetwork::setStaticUnanswered_data()
{
    const QByteArray lines[]
        = { "SIPM 1\r\n", "SIPA 127.0.0.60\r\n", "SMAA 255.255.255.0\r\n", "SGAA 127.0.0.1\r\n", "SREL\r\n" };
    QTest::addColumn<QString>("silent");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("message");

    // Each line goes out only once the previous one was acknowledged.
    QByteArray sent;
    const char *names[] = { "SIPM", "SIPA", "SMAA", "SGAA" };
    for (int i = 0; i < 4; ++i) {
        sent += lines[i];
        QTest::newRow(names[i]) << QString::fromLatin1(names[i]) << sent << "exclamation"
                                << QStringLiteral("No reply to %1 from the device !").arg(QLatin1String(names[i]));
    }
    // The controller re-links without a word: its connection ends.
    QTest::newRow("SREL") << "SREL" << sent + lines[4] << "critical"
                          << "Ethernet is disconnected !";
}

void TestNetwork::setStaticUnanswered()
{
    QFETCH(QString, silent);
    QFETCH(QByteArray, sent);
    QFETCH(QString, style);
    QFETCH(QString, message);
    NetworkFrame *f = open();
    enterAll(f, "127.0.0.60", "255.255.255.0", "127.0.0.1");
    sim::Faults faults;
    faults.silentMnemonics = { silent };
    ctl(0)->setFaults(faults);
    click(f->btn_ip_set);
    QCOMPARE(m_msgs.take(), Boxes { qMakePair(style, message) });
    QCOMPARE(m_w->steps().step_net_set, 0);
    if (silent == QLatin1String("SREL")) {
        QVERIFY(!m_w->isConnected());
        QCOMPARE(got(0), sent);
        return;
    }
    // Nothing further, and the window stays connected.
    QCOMPARE(settled(0), sent);
    QVERIFY(m_w->isConnected());
    QCOMPARE(ctl(0)->config().ip, QHostAddress(QStringLiteral("127.0.0.2")));
}

void TestNetwork::addressRefused_data()
{
    QTest::addColumn<int>("box"); // 0 IP Address, 1 Net Mask, 2 Default Gateway
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    const QString control = QStringLiteral("The %1 must not hold line breaks or control characters !");
    const QString format = QStringLiteral("The %1 must be four numbers 0 ~ 255 joined by dots, such as 192.168.1.20 !");
    QTest::newRow("CR inside") << 0 << "127.0.0.60\rSPOW 0" << control.arg("IP Address");
    QTest::newRow("LF inside") << 1 << "255.255.255.0\nSDEF" << control.arg("Net Mask");
    QTest::newRow("tab inside") << 2 << "127.0.0.1\t" << control.arg("Default Gateway");
    QTest::newRow("three numbers") << 0 << "10.77.0" << format.arg("IP Address");
    QTest::newRow("300") << 0 << "10.77.0.300" << format.arg("IP Address");
    QTest::newRow("letters") << 1 << "abc" << format.arg("Net Mask");
    QTest::newRow("leading blank") << 0 << " 10.77.0.11" << format.arg("IP Address");
    QTest::newRow("trailing blank") << 1 << "255.255.255.0 " << format.arg("Net Mask");
    QTest::newRow("empty") << 2 << "" << format.arg("Default Gateway");
    QTest::newRow("five numbers") << 2 << "127.0.0.1.1" << format.arg("Default Gateway");
    QTest::newRow("four digits") << 0 << "127.0.0.0060" << format.arg("IP Address");
    QTest::newRow("sign") << 0 << "127.0.0.+6" << format.arg("IP Address");
}

void TestNetwork::addressRefused()
{
    QFETCH(int, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    NetworkFrame *f = open();
    enterAll(f, "127.0.0.60", "255.255.255.0", "127.0.0.1");
    QLineEdit *const boxes[] = { f->txt_ip, f->txt_net, f->txt_gate };
    enter(boxes[box], text);
    click(f->btn_ip_set);
    QCOMPARE(m_msgs.take(), exclamation(message));
    // Not even "SIPM 1": every box is checked before anything goes out.
    QCOMPARE(settled(0), QByteArray());
    QVERIFY(m_w->isConnected());
    QCOMPARE(m_w->steps().step_net_set, 0);
}

void TestNetwork::setDhcp()
{
    NetworkFrame *f = open();
    // Texts that STATIC would refuse: DHCP sends none of them.
    enter(f->txt_ip, QStringLiteral("abc"));
    choose(f->cbo_ip_type, 0);
    QCOMPARE(f->ip_type_sel(), quint8(0));
    QCOMPARE(editable(f), all(false));
    QCOMPARE(settled(0), QByteArray());
    click(f->btn_ip_set);
    QCOMPARE(got(0), QByteArray("SIPM 0\r\nSREL\r\n"));
    QCOMPARE(m_msgs.take(), Boxes { box("information", "Set DHCP completed, please re-link the ethernet !") });
    QVERIFY(!m_w->isConnected());
    QCOMPARE(m_w->steps().step_relink, 0);
    QCOMPARE(ctl(0)->config().ipMode, int(discovery::IpModeDhcp));
}

void TestNetwork::setIpWithoutAddressType()
{
    // A Connect whose mode read gave a value the list cannot show.
    rig(1);
    search();
    sim::Faults faults;
    faults.silentMnemonics = { QStringLiteral("RIPM") };
    ctl(0)->setFaults(faults);
    injectAt(1, "IPMD007\r\n");
    click(m_w->btn_con);
    QCOMPARE(m_msgs.take(),
        (Boxes { box("plain", "Refresh completed !"), exclamation(kCannotShow + "Address Type (007)").front() }));
    NetworkFrame *f = m_w->network();
    QCOMPARE(f->cbo_ip_type->currentIndex(), -1);
    m_sim->clearRecord();
    // Writing DHCP for want of a choice could lose the device.
    click(f->btn_ip_set);
    QCOMPARE(m_msgs.take(), exclamation("Please choose the Address Type !"));
    QCOMPARE(settled(0), QByteArray());
    QVERIFY(m_w->isConnected());
}

void TestNetwork::relink()
{
    NetworkFrame *f = open();
    // Whatever mode is chosen, Re-Link writes none.
    choose(f->cbo_ip_type, 0);
    click(f->btn_ip_relink);
    QCOMPARE(got(0), QByteArray("SREL\r\n"));
    QCOMPARE(m_msgs.take(), Boxes {});
    QVERIFY(!m_w->isConnected());
    QVERIFY(!f->isEnabled());
    QCOMPARE(m_w->steps().step_relink, 0);
    // Nothing was written: the controller is as it was.
    QCOMPARE(ctl(0)->config().ipMode, int(discovery::IpModeStatic));
    QCOMPARE(ctl(0)->config().ip, QHostAddress(QStringLiteral("127.0.0.2")));
}

QTEST_MAIN(TestNetwork)
#include "tst_tv_network.moc"
