// Byte-exact tests of the discovery codec, pinned by the protocol's own
// worked examples.
#include <QtTest>

#include "discovery_protocol.h"

using namespace discovery;

namespace {

Bytes hex(const char *text)
{
    const QByteArray raw = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    return Bytes(raw.begin(), raw.end());
}

QByteArray toQt(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

// A reply frame built from raw item bytes, with a correct check.
Bytes replyWithItems(const Bytes &items, std::uint8_t opcode = OpReply)
{
    Bytes f{opcode, std::uint8_t(items.size())};
    f.insert(f.end(), items.begin(), items.end());
    const auto crc = crc16Mcrf4xx(items);
    f.push_back(std::uint8_t(crc & 0xFF));
    f.push_back(std::uint8_t(crc >> 8));
    return f;
}

Bytes item(std::uint8_t type, const Bytes &value)
{
    Bytes b{type, std::uint8_t(value.size())};
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

Bytes text(const char *t)
{
    return Bytes(t, t + std::strlen(t));
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

DeviceRecord withMac(const char *macHex)
{
    DeviceRecord r;
    const Bytes b = hex(macHex);
    std::copy(b.begin(), b.end(), r.macBytes.begin());
    return r;
}

} // namespace

Q_DECLARE_METATYPE(DecodeResult)

class TestDiscoveryProtocol : public QObject {
    Q_OBJECT

private slots:
    void crc_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("crc");
        QTest::newRow("check value") << QByteArray("123456789") << 0x6F91;
        QTest::newRow("no bytes") << QByteArray() << 0xFFFF;
        QTest::newRow("reboot item") << QByteArray::fromHex("0206001122334455") << 0x6BEB;
    }
    void crc()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, crc);
        const auto *p = reinterpret_cast<const std::uint8_t *>(input.constData());
        QCOMPARE(int(crc16Mcrf4xx({p, std::size_t(input.size())})), crc);
    }

    void requests()
    {
        QCOMPARE(toQt(searchRequest()), QByteArray::fromHex("0100FFFF"));
        QCOMPARE(toQt(rebootRequest({0x00, 0x11, 0x22, 0x33, 0x44, 0x55})),
                 QByteArray::fromHex("04080206001122334455EB6B"));
    }

    void builderRefusesOverflow()
    {
        FrameBuilder b(OpReply);
        const Bytes big(200, 'x');
        QVERIFY(b.add(ItemDescription, big));
        QVERIFY(!b.add(ItemDescription, Bytes(60, 'y'))); // 202 + 62 > 255
        QVERIFY(b.add(ItemDescription, Bytes(51, 'y')));   // exactly 255
        QCOMPARE(b.itemLength(), std::size_t(255));
        const Bytes f = b.frame();
        QCOMPARE(f.size(), std::size_t(259));
        DeviceRecord r;
        QCOMPARE(decodeReply(f, {}, r), DecodeResult::Valid);
        QCOMPARE(r.description.size(), std::size_t(251));
    }

    void networkSettingsFrame()
    {
        // Web port 80 -> 8080 on 00:11:22:33:44:55: MAC item, then the port.
        FrameBuilder b(OpNetworkSettings);
        b.add(ItemMac, hex("001122334455"));
        b.addU16(ItemWebPort, 8080);
        const Bytes f = b.frame();
        const Bytes items = hex("02060011223344550802901F");
        QCOMPARE(toQt(f).left(14), QByteArray::fromHex("030C02060011223344550802901F"));
        const auto crc = crc16Mcrf4xx(items);
        QCOMPARE(int(f[14]), crc & 0xFF);
        QCOMPARE(int(f[15]), crc >> 8);
        Frame parsed;
        QCOMPARE(parseFrame(f, parsed), FrameError::None);
        QCOMPARE(parsed.opcode, std::uint8_t(OpNetworkSettings));
        QCOMPARE(parsed.list.size(), std::size_t(2));
        QCOMPARE(readLittleEndian(f, parsed.list[1].offset, 2), 8080u);
    }

    void fullReply()
    {
        const Bytes items = cat({
            item(ItemProductId, hex("01020304")),
            item(ItemMac, hex("001122AABBCC")),
            item(ItemIpAddress, {192, 168, 1, 10}),
            item(ItemSubnetMask, {255, 255, 255, 0}),
            item(ItemGateway, {192, 168, 1, 1}),
            item(ItemDns, {8, 8, 4, 4}),
            item(ItemIpMode, {1}),
            item(ItemWebPort, hex("5000")),
            item(ItemTelnetPort, hex("1700")),
            item(ItemSerial, text("SN0001")),
            item(ItemFirmware, text("1.10")),
            item(ItemHardware, text("B")),
            item(ItemProductName, text("ZARN-07QM")),
            item(ItemDescription, text("Lobby wall")),
            item(0, hex("FFFF")),      // unknown types are skipped by size
            item(200, hex("01")),
        });
        DeviceRecord r;
        QCOMPARE(decodeReply(replyWithItems(items), {}, r), DecodeResult::Valid);
        QCOMPARE(r.productId, std::string("04030201"));
        QCOMPARE(r.macText, std::string("00:11:22:AA:BB:CC"));
        QCOMPARE(r.macBytes, (MacBytes{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC}));
        QCOMPARE(r.ipAddress, std::string("192.168.001.010"));
        QCOMPARE(r.subnetMask, std::string("255.255.255.0"));
        QCOMPARE(r.gatewayIp, std::string("192.168.1.1"));
        QCOMPARE(r.dns, std::string("8.8.4.4"));
        QCOMPARE(r.ipMode, 1);
        QCOMPARE(r.webPort, 80);
        QCOMPARE(r.telnetPort, 23);
        QCOMPARE(r.serialNumber, std::string("SN0001"));
        QCOMPARE(r.firmwareVersion, std::string("1.10"));
        QCOMPARE(r.hardwareVersion, std::string("B"));
        QCOMPARE(r.productName, std::string("ZARN-07QM"));
        QCOMPARE(r.description, std::string("Lobby wall"));
        QCOMPARE(r.macItemSize, std::size_t(6));
        QCOMPARE(r.ipItemSize, std::size_t(4));
    }

    void emptyReplyIsValid()
    {
        DeviceRecord r;
        r.description = "stale";
        QCOMPARE(decodeReply(hex("0200FFFF"), {}, r), DecodeResult::Valid);
        QVERIFY(r.description.empty() && r.macText.empty() && r.productName.empty());
        QCOMPARE(r.macBytes, MacBytes{});
        QCOMPARE(r.webPort, 0);
    }

    void itemForms_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const Bytes &it, const char *field, const char *expected) {
            QTest::newRow(name) << toQt(it) << QString(field) << QString(expected);
        };
        row("web port 80", item(ItemWebPort, hex("5000")), "web", "80");
        row("web port 8080", item(ItemWebPort, hex("901F")), "web", "8080");
        row("ip mode reads one byte", item(ItemIpMode, hex("0107")), "mode", "1");
        row("port wider than 2 reads 2", item(ItemWebPort, hex("50000001")), "web", "80");
        // n = 1: the second byte comes from what follows (the next item type).
        row("short port reads on", cat({item(ItemWebPort, hex("50")), item(ItemDns, {1, 2, 3, 4})}), "web",
            QByteArray::number(0x50 | (ItemDns << 8)).constData());
        row("last item short port", item(ItemTelnetPort, hex("17")), "telnet", "23"); // then check bytes
        row("ip of 5 bytes", item(ItemIpAddress, {10, 0, 0, 1, 7}), "ip", "010.000.000.001.007");
        row("ip of 0 bytes", item(ItemIpAddress, {}), "ip", "");
        row("mask", item(ItemSubnetMask, {255, 255, 255, 0}), "mask", "255.255.255.0");
        row("mac of 3 bytes", item(ItemMac, hex("0A0B0C")), "mac", "0A:0B:0C");
        row("mac of 8 bytes", item(ItemMac, hex("0102030405060708")), "mac", "01:02:03:04:05:06:07:08");
        row("repeated text appends", cat({item(ItemSerial, text("AB")), item(ItemSerial, text("CD"))}), "serial",
            "ABCD");
        row("repeated number keeps last", cat({item(ItemWebPort, hex("5000")), item(ItemWebPort, hex("901F"))}),
            "web", "8080");
        row("product id reversed", item(ItemProductId, hex("A1B2")), "pid", "B2A1");
        row("trailing lone byte ignored", cat({item(ItemSerial, text("X")), hex("0A")}), "serial", "X");
    }
    void itemForms()
    {
        QFETCH(QByteArray, items);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        DeviceRecord r;
        QCOMPARE(decodeReply(replyWithItems(Bytes(items.begin(), items.end())), {}, r), DecodeResult::Valid);
        const std::map<QString, QString> got{
            {"web", QString::number(r.webPort)},      {"telnet", QString::number(r.telnetPort)},
            {"mode", QString::number(r.ipMode)},      {"ip", QString::fromStdString(r.ipAddress)},
            {"mask", QString::fromStdString(r.subnetMask)}, {"mac", QString::fromStdString(r.macText)},
            {"serial", QString::fromStdString(r.serialNumber)}, {"pid", QString::fromStdString(r.productId)},
        };
        QCOMPARE(got.at(field), expected);
    }

    void longMacKeepsFirstSix()
    {
        DeviceRecord r;
        QCOMPARE(decodeReply(replyWithItems(item(ItemMac, hex("0102030405060708"))), {}, r), DecodeResult::Valid);
        QCOMPARE(r.macBytes, (MacBytes{1, 2, 3, 4, 5, 6}));
        QCOMPARE(r.macItemSize, std::size_t(8));
        QCOMPARE(decodeReply(replyWithItems(item(ItemMac, hex("0A0B"))), {}, r), DecodeResult::Valid);
        QCOMPARE(r.macBytes, (MacBytes{0x0A, 0x0B, 0, 0, 0, 0}));
    }

    void rejected_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<DecodeResult>("result");
        const Bytes good = replyWithItems(item(ItemProductName, text("ZARN-07QM")));
        auto row = [](const char *name, const Bytes &d, DecodeResult r) { QTest::newRow(name) << toQt(d) << r; };
        row("empty", {}, DecodeResult::Empty);
        row("one byte", {2}, DecodeResult::Truncated);
        row("search request", searchRequest(), DecodeResult::WrongOpcode);
        row("opcode 3", replyWithItems({}, OpNetworkSettings), DecodeResult::WrongOpcode);
        row("shorter than L + 4", Bytes(good.begin(), good.end() - 1), DecodeResult::Truncated);
        row("L past the end", hex("02FF0102"), DecodeResult::Truncated);
        Bytes swapped = good;
        std::swap(swapped[swapped.size() - 1], swapped[swapped.size() - 2]);
        row("check high byte first", swapped, DecodeResult::BadCheck);
        Bytes flipped = good;
        flipped[5] ^= 0x20;
        row("flipped item bit", flipped, DecodeResult::BadCheck);
        row("item runs past area", replyWithItems(hex("0A05414243")),
            DecodeResult::ItemOverrun);
        row("lower case name", replyWithItems(item(ItemProductName, text("zarn-07qm"))), DecodeResult::ForeignProduct);
        row("trailing blank", replyWithItems(item(ItemProductName, text("ZARN-07QM "))), DecodeResult::ForeignProduct);
        row("other model", replyWithItems(item(ItemProductName, text("ZARN-08QM"))), DecodeResult::ForeignProduct);
        row("empty name", replyWithItems(item(ItemProductName, {})), DecodeResult::ForeignProduct);
        row("name twice",
            replyWithItems(cat({item(ItemProductName, text("ZARN-07QM")), item(ItemProductName, text("ZARN-07QM"))})),
            DecodeResult::ForeignProduct);
    }
    void rejected()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(DecodeResult, result);
        DeviceRecord r;
        r.description = "stale";
        const auto *p = reinterpret_cast<const std::uint8_t *>(datagram.constData());
        QCOMPARE(decodeReply({p, std::size_t(datagram.size())}, {}, r), result);
        QVERIFY(r.description.empty());
    }

    void checkBytesEqualSurviveSwap()
    {
        // Swapping equal bytes changes nothing, so such a frame still passes.
        Bytes items;
        std::uint16_t crc = 0;
        for (int v = 0; v < 256 * 256; ++v) {
            items = item(ItemSerial, {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)});
            crc = crc16Mcrf4xx(items);
            if ((crc & 0xFF) == (crc >> 8))
                break;
        }
        QCOMPARE(crc & 0xFF, crc >> 8);
        Bytes f = replyWithItems(items);
        std::swap(f[f.size() - 1], f[f.size() - 2]);
        DeviceRecord r;
        QCOMPARE(decodeReply(f, {}, r), DecodeResult::Valid);
    }

    void duplicateMac()
    {
        const std::vector<DeviceRecord> accepted{withMac("AABBCCDDEEFF"), withMac("001122334455")};
        const Bytes reply = replyWithItems(item(ItemMac, hex("001122334455")));
        DeviceRecord r;
        QCOMPARE(decodeReply(reply, accepted, r), DecodeResult::DuplicateMac);
        // Only the entries of the current search count.
        QCOMPARE(decodeReply(reply, std::span(accepted).first(1), r), DecodeResult::Valid);
        // A reply without MAC item is not a duplicate of a zero-MAC entry.
        const std::vector<DeviceRecord> zero{DeviceRecord{}};
        QCOMPARE(decodeReply(hex("0200FFFF"), zero, r), DecodeResult::Valid);
    }
};

QTEST_APPLESS_MAIN(TestDiscoveryProtocol)
#include "tst_discovery_protocol.moc"
