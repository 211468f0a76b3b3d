// The framing rule on its own: a reply split by a pause at every point, on
// the first reply of a connection, on a device that never sends CR LF and
// on one that has ended a line; the reply bound and the size cap.
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "reply_framer.h"

using namespace tv;

namespace {

using Pieces = QList<QByteArray>;

// What a framer hands on, and when the bytes have all been fed.
struct Rig {
    ReplyFramer framer;
    Pieces framed;
    bool fed = false;

    Rig()
    {
        QObject::connect(&framer, &ReplyFramer::framed, &framer, [this](const QByteArray &t) { framed << t; });
    }
    void feed(const QByteArray &b) { framer.feed(std::string_view(b.constData(), std::size_t(b.size()))); }
};

} // namespace

class TestReplyFramer : public QObject {
    Q_OBJECT
private slots:
    void pauseInsideAReply_data();
    void pauseInsideAReply();
    void replyBound();
    void endlessTextIsCapped();
};

void TestReplyFramer::pauseInsideAReply_data()
{
    QTest::addColumn<QByteArray>("before"); // fed first, and framed before the reply comes
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("split"); // the pause comes after this many bytes of the reply
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("awaited"); // length of the reply the step awaits
    QTest::addColumn<Pieces>("expected"); // all that was handed on
    QTest::addColumn<bool>("lineEnded");

    const QByteArray unit1 = "POWE001\r\n";
    const QByteArray unit2 = "OUTP001CBHV007\r\n";
    // The first reply of a connection: a pause short of the awaited reply
    // never cuts it; once the awaited length is in, the gap hands it on
    // and its line end, coming after, is no reply of its own.
    // Every split point with a 150 ms pause; 300 ms either side of the
    // awaited length.
    auto first = [&](const QByteArray &reply, int k, int pause, int awaited) {
        const QByteArray whole = reply.chopped(2);
        QTest::addRow("first reply of %d units, %d ms after %d", awaited / 7, pause, k)
            << QByteArray() << reply << k << pause << awaited << (k < awaited ? Pieces { reply } : Pieces { whole })
            << true;
    };
    for (int k = 1; k < unit1.size(); ++k)
        first(unit1, k, 150, 7);
    for (int k = 1; k < unit2.size(); ++k)
        first(unit2, k, 150, 14);
    for (int k : { 4, 7 })
        first(unit1, k, 300, 7);
    for (int k : { 7, 14 })
        first(unit2, k, 300, 14);
    // Awaited as one unit, a reply of two is cut where the first ends.
    QTest::newRow("two units awaited as one")
        << QByteArray() << unit2 << 7 << 150 << 7 << Pieces { "OUTP001", "CBHV007\r\n" } << true;
    // Once a line has ended, a pause never cuts a reply, wherever it falls.
    for (int k : { 4, 7, 8 })
        QTest::addRow("after a line end, 300 ms after %d", k)
            << QByteArray("MODN003\r\n") << unit1 << k << 300 << 7 << Pieces { "MODN003\r\n", unit1 } << true;
    // A device that never sends CR LF: each reply after a quiet gap, and a
    // pause short of the awaited reply is waited out.
    QTest::newRow("no CR LF") << QByteArray() << QByteArray("VERS110") << 7 << 150 << 7 << Pieces { "VERS110" }
                              << false;
    QTest::newRow("no CR LF, 150 ms after 4")
        << QByteArray() << QByteArray("POWE001") << 4 << 150 << 7 << Pieces { "POWE001" } << false;
    QTest::newRow("no CR LF, two units, 300 ms after 7")
        << QByteArray() << QByteArray("OUTP001CBHV007") << 7 << 300 << 14 << Pieces { "OUTP001CBHV007" } << false;
    QTest::newRow("no CR LF, the second reply")
        << QByteArray("POWE001") << QByteArray("MODN003") << 3 << 150 << 7 << Pieces { "POWE001", "MODN003" } << false;
}

void TestReplyFramer::pauseInsideAReply()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, reply);
    QFETCH(int, split);
    QFETCH(int, pauseMs);
    QFETCH(int, awaited);
    QFETCH(Pieces, expected);
    QFETCH(bool, lineEnded);
    Rig r;
    QCOMPARE(r.framer.quietGapMs(), ReplyFramer::kQuietGapMs);
    r.feed(before);
    QTRY_VERIFY(!r.framer.holdsPiece());
    r.framer.setAwaitedBytes(std::size_t(awaited));
    r.feed(reply.left(split));
    QTimer::singleShot(pauseMs, &r.framer, [&] {
        r.feed(reply.mid(split));
        r.fed = true;
    });
    QTRY_VERIFY(r.fed);
    QTRY_VERIFY(!r.framer.holdsPiece());
    QCOMPARE(r.framed, expected);
    QCOMPARE(r.framer.lineEnded(), lineEnded);
}

void TestReplyFramer::replyBound()
{
    // Short of the awaited reply, a piece is held until the wait for the
    // reply ends; then a device that never ended a line gets it handed on.
    Rig r;
    r.feed("POW");
    QVERIFY(r.framed.isEmpty());
    r.framer.replyBoundEnded();
    QCOMPARE(r.framed, Pieces { "POW" });
    QVERIFY(!r.framer.holdsPiece());

    // Once a line has ended, the text waits for its own line end.
    r.framed.clear();
    r.feed("POWE001\r\nMO");
    r.framer.replyBoundEnded();
    QCOMPARE(r.framed, Pieces { "POWE001\r\n" });
    r.feed("DN003\r\n");
    QCOMPARE(r.framed, (Pieces { "POWE001\r\n", "MODN003\r\n" }));

    // A new connection starts over; another device's turn drops the piece.
    r.framer.reset();
    QVERIFY(!r.framer.lineEnded());
    r.framed.clear();
    r.feed("POWE0");
    r.framer.dropPiece();
    r.feed("MODN003\r\n");
    QCOMPARE(r.framed, Pieces { "MODN003\r\n" });
}

void TestReplyFramer::endlessTextIsCapped()
{
    // A line end that never comes: handed on at the cap, however long the
    // awaited reply, whether or not a line has ended.
    for (const QByteArray &before : { QByteArray(), QByteArray("POWE001\r\n") }) {
        Rig r;
        r.feed(before);
        r.framer.setAwaitedBytes(100000);
        const QByteArray chunk(600, 'A');
        for (int i = 0; i < 4; ++i)
            r.feed(chunk);
        Pieces expected { chunk.repeated(2), chunk.repeated(2) };
        if (!before.isEmpty())
            expected.prepend(before);
        QCOMPARE(r.framed, expected);
        QVERIFY(!r.framer.holdsPiece());
    }
}

QTEST_GUILESS_MAIN(TestReplyFramer)
#include "tst_reply_framer.moc"
