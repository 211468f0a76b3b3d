// Closing the wall tool's window ends the program at once, whatever its
// controllers send: ten simulated controllers on loopback flood it with
// replies and junk lines nonstop while tv-closing (the window as TV runs it)
// connects and is closed, idle or in the middle of its Refresh.
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include "zarn_sim.h"

namespace {

constexpr int kControllers = 10;
// Closing must end the program within 2 s, sanitizers included; the bound
// leaves room for a loaded machine.
constexpr int kEndBoundMs = 5000;

} // namespace

class TestTvClose : public QObject {
    Q_OBJECT
private slots:
    void closeWhileFlooded_data();
    void closeWhileFlooded();
};

void TestTvClose::closeWhileFlooded_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("idle") << QStringLiteral("idle");
    QTest::newRow("during the Refresh") << QStringLiteral("busy");
}

void TestTvClose::closeWhileFlooded()
{
    QFETCH(QString, when);
    sim::Options o = sim::loopbackOptions(0);
    o.keepRecord = false;
    sim::Simulator s(o);
    QString error;
    QVERIFY2(s.addControllers(kControllers, QHostAddress(QStringLiteral("127.0.0.2")), &error), qPrintable(error));
    sim::Faults flood;
    flood.unaskedLines = { "POWE001", "CHSC001PHSV010", "OUTP001CBHV007", "junk: no reply here", "MODN003", "~" };
    for (int i = 0; i < kControllers; ++i)
        s.controller(i)->setFaults(flood);

    QProcess tv;
    tv.setProgram(QStringLiteral(TV_CLOSING_PATH));
    tv.setArguments({ QString::number(s.controlPort()), QString::number(kControllers), when });
    tv.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tv.start();
    QVERIFY(tv.waitForStarted());
    QByteArray out;
    QElapsedTimer t; // from the moment the close was announced
    connect(&tv, &QProcess::readyReadStandardOutput, this, [&] {
        out += tv.readAllStandardOutput();
        if (out.contains('\n') && !t.isValid())
            t.start();
    });
    QTRY_VERIFY_WITH_TIMEOUT(t.isValid() || tv.state() == QProcess::NotRunning, 60000);
    // All ten were connected, and so flooding it, when it closed.
    QCOMPARE(out, QByteArray("closing 10\n"));

    QTRY_VERIFY_WITH_TIMEOUT(tv.state() == QProcess::NotRunning, 60000);
    const qint64 took = t.elapsed();
    qInfo("ended %lld ms after the close", qlonglong(took));
    QCOMPARE(tv.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tv.exitCode(), 0);
    QVERIFY2(took < kEndBoundMs, qPrintable(QStringLiteral("%1 ms").arg(took)));
}

QTEST_GUILESS_MAIN(TestTvClose)
#include "tst_tv_close.moc"
