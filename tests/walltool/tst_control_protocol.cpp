// Command lines and reply units of the control protocol, byte for byte.
#include <QtTest>

#include "control_protocol.h"

using namespace control;

class TestControlProtocol : public QObject {
    Q_OBJECT

private slots:
    void commands_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");
        auto row = [](const char *name, const std::string &line, const char *expected) {
            QTest::newRow(name) << QByteArray::fromStdString(line) << QByteArray(expected);
        };
        row("read power", commandLine("RPOW"), "RPOW\r\n");
        row("power on", commandLine("SPOW", { 1 }), "SPOW 1\r\n");
        row("unit number", commandLine("SMDN", { 3 }), "SMDN 3\r\n");
        row("factory reset", commandLine("SDEF"), "SDEF\r\n");
        row("osd info", commandLine("SOSDI"), "SOSDI\r\n");
        row("bezel value", commandLine("SCBH", { 4, 15 }), "SCBH 4 15\r\n");
        row("brightness", commandLine("SBRI", { 2, 60 }), "SBRI 2 60\r\n");
        row("zero", commandLine("SHOT", { 0 }), "SHOT 0\r\n");
        row("255", commandLine("SCBV", { 1, 255 }), "SCBV 1 255\r\n");
        row("image reset", commandLine("SIMRE", { 2 }), "SIMRE 2\r\n");
        row("address as typed", commandLine("SIPA", { "192.168.001.020" }), "SIPA 192.168.001.020\r\n");
        row("osd value as typed", commandLine("SOSDH", { "07" }), "SOSDH 07\r\n");
        row("h start step", windowStepLine("SMCHS", 2, 12), "SMCHS  2 12\r\n");
        row("v end step", windowStepLine("SPCVE", 4, 0), "SPCVE  4 0\r\n");
    }
    void commands()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);
        QCOMPARE(line, expected);
    }

    void units_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("number"); // -1: no number
        QTest::newRow("power off") << QByteArray("POWE000\r\n") << 1 << QByteArray("POWE") << QByteArray("000") << 0;
        QTest::newRow("power on") << QByteArray("POWE001") << 1 << QByteArray("POWE") << QByteArray("001") << 1;
        QTest::newRow("power odd") << QByteArray("POWEabc") << 1 << QByteArray("POWE") << QByteArray("abc") << -1;
        QTest::newRow("version") << QByteArray("VERS110\r\n") << 1 << QByteArray("VERS") << QByteArray("110") << 110;
        QTest::newRow("bezel ack") << QByteArray("CBHC001") << 1 << QByteArray("CBHC") << QByteArray("001") << 1;
        QTest::newRow("brightness at unit 2")
            << QByteArray("XXXX000BRIV060\r\n") << 2 << QByteArray("BRIV") << QByteArray("060") << 60;
        QTest::newRow("unit 1 alone has no unit 2") << QByteArray("BRIV060") << 2 << QByteArray() << QByteArray() << -1;
        QTest::newRow("tag but no value") << QByteArray("POWE0") << 1 << QByteArray("POWE") << QByteArray() << -1;
        QTest::newRow("short") << QByteArray("POW") << 1 << QByteArray() << QByteArray() << -1;
        QTest::newRow("empty") << QByteArray() << 1 << QByteArray() << QByteArray() << -1;
        QTest::newRow("unit 0") << QByteArray("POWE001") << 0 << QByteArray() << QByteArray() << -1;
        QTest::newRow("two replies as one")
            << QByteArray("POWE001\r\nMODN003\r\n") << 2 << QByteArray("\r\nMO") << QByteArray("DN0") << -1;
        QTest::newRow("unit 12 of IP00") << QByteArray(
            "IP00192IP01168IP02001IP03010IP04255IP05255IP06255IP07000IP08192IP09168IP10001IP11001\r\n")
                                         << 12 << QByteArray("IP11") << QByteArray("001") << 1;
    }
    void units()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, unit);
        QFETCH(QByteArray, tag);
        QFETCH(QByteArray, value);
        QFETCH(int, number);
        const std::string_view r(reply.constData(), std::size_t(reply.size()));
        QCOMPARE(QByteArray::fromStdString(std::string(unitTag(r, std::size_t(unit)))), tag);
        QCOMPARE(QByteArray::fromStdString(std::string(unitValue(r, std::size_t(unit)))), value);
        QCOMPARE(unitNumber(r, std::size_t(unit)).value_or(-1), number);
        if (!tag.isEmpty())
            QVERIFY(hasTag(r, std::size_t(unit), tag.toStdString()));
    }

    void replyUnits()
    {
        QCOMPARE(replyUnit("POWE", 1), std::string("POWE001"));
        QCOMPARE(replyUnit("MODN", 255), std::string("MODN255"));
        QCOMPARE(replyUnit("PHSV", "-12"), std::string("PHSV-12"));
    }

    void splitter()
    {
        ReplySplitter s;
        QCOMPARE(s.feed("POWE0"), std::vector<std::string> {});
        QCOMPARE(s.feed("01\r\nMODN003\r\nBY"), (std::vector<std::string> { "POWE001\r\n", "MODN003\r\n" }));
        QVERIFY(s.hasRest());
        QCOMPARE(s.takeRest(), std::string("BY"));
        QVERIFY(!s.hasRest());
        QCOMPARE(s.feed("\r\n"), std::vector<std::string> { "\r\n" });
        QCOMPARE(s.feed("A\r"), std::vector<std::string> {});
        QCOMPARE(s.feed("\nB"), std::vector<std::string> { "A\r\n" });
    }
};

QTEST_APPLESS_MAIN(TestControlProtocol)
#include "tst_control_protocol.moc"
