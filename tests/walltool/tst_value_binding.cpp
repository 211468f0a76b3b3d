// The value binding without a window or a socket: what the operator picks
// goes out as the value's number (position + the row's minimum), what a read
// sets does not go out, and what a control cannot show is left out and told.
#include <QComboBox>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include "sequences.h"
#include "value_binding.h"

using namespace tv;

namespace {

Reading read(int n, QByteArray raw = {})
{
    Reading r;
    r.state = Reading::State::Read;
    r.number = n;
    r.raw = raw.isEmpty() ? QByteArray::number(n).rightJustified(3, '0') : raw;
    return r;
}

struct Sent {
    std::vector<std::pair<Value, int>> chosen;
    ValueBinding::Chosen hook()
    {
        return [this](Value v, int n) { chosen.emplace_back(v, n); };
    }
};

} // namespace

class TestValueBinding : public QObject {
    Q_OBJECT
private slots:
    void comboOffsetAndItems();
    void optionPair();
    void sliderSignedOffset();
};

void TestValueBinding::comboOffsetAndItems()
{
    QComboBox box;
    box.addItems(choiceItems(Value::OsdTimeout));
    box.setAccessibleDescription(QStringLiteral("OSD Display Timeout"));
    QCOMPARE(box.count(), 49);
    QCOMPARE(box.itemText(0), QStringLiteral("2"));
    Sent sent;
    ValueBinding *b = ValueBinding::combo(&box, Value::OsdTimeout, sent.hook());
    // The operator's pick: position 3 is 5 seconds.
    emit box.activated(3);
    QCOMPARE(sent.chosen, (std::vector<std::pair<Value, int>> { { Value::OsdTimeout, 5 } }));
    // A read shows without a word; out of the list, the box stays and it is told.
    QVERIFY(b->show(read(50)).isEmpty());
    QCOMPARE(box.currentIndex(), 48);
    QCOMPARE(b->show(read(1)), QStringLiteral("OSD Display Timeout (1)"));
    QCOMPARE(b->show(read(51)), QStringLiteral("OSD Display Timeout (51)"));
    Reading garbled;
    garbled.state = Reading::State::Read;
    garbled.raw = "1\x01z";
    QCOMPARE(b->show(garbled), QStringLiteral("OSD Display Timeout (1?z)"));
    QCOMPARE(box.currentIndex(), 48);
    QVERIFY(b->set(row(Value::OsdTimeout).defaultValue));
    QCOMPARE(box.currentText(), QStringLiteral("2"));
    QCOMPARE(sent.chosen.size(), std::size_t(1));
    // Choice names come from the table.
    QCOMPARE(choiceItems(Value::Resolution).value(6), QStringLiteral("1080p60"));
    QCOMPARE(choiceItems(Value::Resolution).size(), row(Value::Resolution).max + 1);
    QCOMPARE(resolutionPixels(16), std::nullopt);
}

void TestValueBinding::optionPair()
{
    QWidget page;
    auto *off = new QRadioButton(QStringLiteral("OFF"), &page);
    auto *on = new QRadioButton(QStringLiteral("ON"), &page);
    Sent sent;
    ValueBinding *b = ValueBinding::optionPair(off, on, Value::Mute, sent.hook());
    QVERIFY(b->show(read(1)).isEmpty());
    QVERIFY(on->isChecked());
    // Anything but 1 is the device's "off".
    QVERIFY(b->show(read(7)).isEmpty());
    QVERIFY(off->isChecked());
    QVERIFY(sent.chosen.empty());
    on->click();
    off->click();
    QCOMPARE(sent.chosen, (std::vector<std::pair<Value, int>> { { Value::Mute, 1 }, { Value::Mute, 0 } }));
    // The bezel switch is on unless zero.
    QWidget other;
    auto *bezelOff = new QRadioButton(choiceText(Value::BezelSwitch, 0), &other);
    auto *bezelOn = new QRadioButton(choiceText(Value::BezelSwitch, 1), &other);
    ValueBinding *bezel = ValueBinding::optionPair(bezelOff, bezelOn, Value::BezelSwitch, sent.hook());
    QVERIFY(bezel->show(read(7)).isEmpty());
    QVERIFY(bezelOn->isChecked());
    QVERIFY(bezel->show(read(0)).isEmpty());
    QVERIFY(bezelOff->isChecked());
    QCOMPARE(bezelOn->text(), QStringLiteral("ON"));
}

void TestValueBinding::sliderSignedOffset()
{
    QSlider s(Qt::Horizontal);
    s.setRange(0, 510);
    s.setAccessibleDescription(QStringLiteral("H End Value Out B"));
    Sent sent;
    const Value v = windowValue(5);
    ValueBinding *b = ValueBinding::slider(&s, v, sent.hook());
    // Set by a read: no echo to the device, whatever the slider signals.
    QVERIFY(b->show(read(-12, "-012")).isEmpty());
    QCOMPARE(s.value(), 243);
    QCOMPARE(b->shownValue(read(-12, "-012")), QStringLiteral("-12"));
    QVERIFY(sent.chosen.empty());
    QCOMPARE(b->show(read(300, "+300")), QStringLiteral("H End Value Out B (+300)"));
    QCOMPARE(s.value(), 243);
    // The program's or the operator's change goes out as the signed offset.
    s.setValue(265);
    QCOMPARE(sent.chosen, (std::vector<std::pair<Value, int>> { { v, 10 } }));
    QCOMPARE(toBytes(setLine(v, b->numberAt(s.value()))), QByteArray("SPCHE  2 10\r\n"));
    QCOMPARE(toBytes(setLine(v, b->numberAt(0))), QByteArray("SMCHE  2 255\r\n"));
}

QTEST_MAIN(TestValueBinding)
#include "tst_value_binding.moc"
