// The fixture of the wall tool's window tests: simulated controllers on
// loopback (127.0.0.2, 127.0.0.3, ... on one system-chosen port), a fake ZARN
// that lists them, the window, and the boxes it showed.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "form1.h"
#include "link_testing.h"
#include "pages/system_settings.h"
#include "tv_test_messages.h"
#include "zarn_sim.h"

namespace rig {

using Boxes = RecordingMessages::Boxes;

// The system query, the bezel read-back, and what a Refresh sends in all.
inline const QByteArray kQuery = "RPOW\r\nRMDN\r\nRBY\r\nRBEZ\r\nRVER\r\n";
inline const QByteArray kBezelRead = "RCBH 1\r\nRCBH 2\r\nRCBH 3\r\nRCBH 4\r\nRCBV 1\r\nRCBV 2\r\nRCBV 3\r\nRCBV 4\r\n";
inline const QByteArray kNetRead = "RIPM\r\nRLINK\r\n";
inline const QByteArray kIoRead = "RRES\r\nROSDD\r\nROSDT\r\nROSDH\r\nROSDV\r\nROSDG\r\nRMUTE\r\n";
inline const QByteArray kRefresh = kQuery + kNetRead + kBezelRead + kIoRead;
inline const QByteArray kConnect = "SOSDI\r\n" + kRefresh;

// Clicks a check box on its box, where an operator clicks it.
inline void tick(QCheckBox *box)
{
    QStyleOptionButton opt;
    opt.initFrom(box);
    const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, r.center());
    QVERIFY(box->isChecked());
}

// Item `index` of a box, reached as the operator does: the last step by an
// arrow key, which is what the box reports as a choice (Down from the item
// above it, or from no choice in a list of one; else Up from the one below).
inline void choose(QComboBox *box, int index)
{
    const bool down = index > 0 || box->count() == 1;
    box->setCurrentIndex(down ? index - 1 : index + 1);
    box->setFocus();
    QTest::keyClick(box, down ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(box->currentIndex(), index);
    // A choice that starts a sequence (another controller) runs to its end.
    (void)QTest::qWaitFor(windowsIdle, 30000);
}

} // namespace rig

class WindowRig {
protected:
    // `n` controllers and a window whose fake ZARN lists the first `listed`.
    void rig(int n, int listed = -1, const std::function<void(tv::Form1Options &)> &tweak = {});
    // A fake ZARN in the rig's folder writing these hand-off lines.
    void writeZarn(const QByteArray &macLines, const QByteArray &ipLine, const QByteArray &before = {});
    // "Search MAC", then "Connect" with its Refresh; the record starts empty.
    void search();
    void connectAll();
    sim::Controller *ctl(int i) { return m_sim->controller(i); }
    QByteArray got(int i) { return m_sim->receivedText(i); }
    // What controller `i` received, once everything the window wrote so far
    // has arrived: a marker line that no controller answers closes it, so
    // "nothing more was sent" needs no sleep. It is a job like any other,
    // so it goes after the jobs the window queued before it.
    QByteArray settled(int i)
    {
        const QByteArray marker = "MARK\r\n";
        const qsizetype before = got(i).count(marker);
        m_w->links().run(i, tv::LinkSet::lineJob(tv::seq::command(marker)));
        if (!QTest::qWaitFor([&] { return got(i).count(marker) > before; }))
            return "marker lost: " + got(i);
        return got(i).replace(marker, QByteArray());
    }
    // Once the sequence a click started has ended.
    void idle() { QTRY_VERIFY_WITH_TIMEOUT(!m_w->busy(), 30000); }
    void clearBoxes()
    {
        m_msgs.shown.clear();
        m_msgs.answers.clear();
    }
    // Ends the rig; a box no test took fails the test.
    void tearDown()
    {
        m_w.reset();
        m_sim.reset();
        m_dir.reset();
        QVERIFY2(m_msgs.shown.isEmpty(), qPrintable(QStringLiteral("unexpected boxes: ") + m_msgs.describe()));
    }

    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<tv::Form1> m_w;
    RecordingMessages m_msgs;
};

inline void WindowRig::rig(int n, int listed, const std::function<void(tv::Form1Options &)> &tweak)
{
    if (listed < 0)
        listed = n;
    m_sim = std::make_unique<sim::Simulator>(sim::loopbackOptions(0));
    QString error;
    QVERIFY2(m_sim->addControllers(n, QHostAddress(QStringLiteral("127.0.0.2")), &error), qPrintable(error));
    m_dir = std::make_unique<QTemporaryDir>();
    QByteArray mac, ip;
    for (int i = 0; i < listed; ++i) {
        mac += QStringLiteral("00:11:22:33:44:%1\r\n").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        ip += QStringLiteral("127.000.000.%1").arg(2 + i, 3, 10, QLatin1Char('0')).toLatin1();
    }
    QFile script(m_dir->filePath("ZARN"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"\nprintf '" + mac.replace("\r\n", "\\r\\n")
        + "' > MAC.txt\nprintf '" + ip + "\\r\\n' > IP.txt\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);

    tv::Form1Options o;
    o.controlPort = m_sim->controlPort();
    o.zarnFolder = m_dir->path();
    o.connectTimeoutMs = 1500;
    o.replyTimeoutMs = 400;
    if (tweak)
        tweak(o);
    m_w = std::make_unique<tv::Form1>(o, &m_msgs);
    m_w->show();
}

inline void WindowRig::search()
{
    QTest::mouseClick(m_w->system()->btn_sys_search, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), rig::Boxes { box("information", "Search MAC completed !") });
    QTRY_VERIFY(ctl(0)->connectionCount() > 0);
}

inline void WindowRig::connectAll()
{
    search();
    if (QTest::currentTestFailed())
        return;
    QTest::mouseClick(m_w->btn_con, Qt::LeftButton);
    QCOMPARE(m_msgs.take(), rig::Boxes { box("plain", "Refresh completed !") });
    QVERIFY(m_w->isConnected());
    m_sim->clearRecord();
}

inline void WindowRig::writeZarn(const QByteArray &macLines, const QByteArray &ipLine, const QByteArray &before)
{
    QFile::remove(m_dir->filePath("ZARN"));
    QFile script(m_dir->filePath("ZARN"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    QByteArray mac = macLines;
    script.write("#!/bin/sh\ncd \"$(dirname \"$0\")\"\n" + before + "printf '" + mac.replace("\r\n", "\\r\\n")
        + "' > MAC.txt\nprintf '" + ipLine + "\\r\\n' > IP.txt\n");
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
}
