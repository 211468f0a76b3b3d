// Every sequence of the wall tool's window, run once as the operator runs it
// against two simulated controllers, and the lines each controller received
// held to wire_record.h: the record a new driver of the controllers has to
// reproduce. Each row also holds the record's builder to its literal lines.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <functional>

#include "form1.h"
#include "pages/favourites_page.h"
#include "pages/image_page.h"
#include "pages/io_page.h"
#include "pages/network_frame.h"
#include "pages/system_settings.h"
#include "pages/wall_layout_page.h"
#include "pages/wall_presets_page.h"
#include "pages/window_page.h"
#include "tv_window_rig.h"
#include "wire_record.h"

using namespace tv;
using namespace rig;

using Action = std::function<void()>;
Q_DECLARE_METATYPE(Action)

namespace {

template <class Range> QByteArray bytes(const Range &lines)
{
    return QByteArray::fromStdString(wire::joined(lines));
}

QString lineName(std::string_view line)
{
    return QString::fromLatin1(line.data(), qsizetype(line.size() - 2));
}

// A radio button as the keyboard works it: it reports a click even when it
// was already the chosen one.
void press(QAbstractButton *b)
{
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
}

// Replaces the text of a box by typing it.
void typeText(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);
}

// A number as a list shows it; anything else can only be typed.
bool listed(std::string_view value)
{
    const QString v = QString::fromLatin1(value.data(), qsizetype(value.size()));
    return QString::number(v.toInt()) == v;
}

// Chosen from the list, or typed and sent with Enter.
void enterValue(QComboBox *box, std::string_view value)
{
    if (listed(value)) {
        choose(box, std::stoi(std::string(value)));
        return;
    }
    typeText(box->lineEdit(), QString::fromLatin1(value.data(), qsizetype(value.size())));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
}

} // namespace

class TestWireRecord : public QObject, public WindowRig {
    Q_OBJECT
private slots:
    void init() { clearBoxes(); }
    void cleanup() { tearDown(); }

    void connectAndSelect();
    void system_data();
    void system() { play(); }
    void wall_data();
    void wall() { play(); }
    void ioSetup_data();
    void ioSetup() { play(); }
    void image_data();
    void image() { play(); }
    void network_data();
    void network() { play(); }

private:
    // Waits long enough for a loaded machine: no row here is about time.
    void start(int n)
    {
        rig(n, -1, [](Form1Options &o) {
            o.connectTimeoutMs = 10000;
            o.replyTimeoutMs = 10000;
        });
    }
    void columns();
    // `act` runs on a connected window; `selected` and `others` are the
    // record's literal lines, `built` what its builder makes of the same
    // parameters.
    void addRow(const QString &name, const Action &act, const QByteArray &selected, const QByteArray &others,
        const wire::Fan &built, const Boxes &boxes = {}, const Action &prep = {});
    void addRow(const QString &name, const Action &act, const QByteArray &selected, const wire::Lines &built,
        const Boxes &boxes = {})
    {
        addRow(name, act, selected, {}, wire::Fan { built, {} }, boxes);
    }
    void play();
    // Everything controller `i` received, once nothing more can come.
    QByteArray final(int i);
    template <class P> P *open(QRadioButton *selector)
    {
        QTest::mouseClick(selector, Qt::LeftButton);
        return m_w->page<P>();
    }
    void click(QAbstractButton *b) { ::click(b); }
    template <class Range> static wire::Lines lines(const Range &r) { return wire::Lines(r.begin(), r.end()); }
};

void TestWireRecord::columns()
{
    QTest::addColumn<Action>("prep"); // before Connect
    QTest::addColumn<Action>("act");
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<QByteArray>("others");
    QTest::addColumn<QByteArray>("builtSelected");
    QTest::addColumn<QByteArray>("builtOthers");
    QTest::addColumn<Boxes>("boxes");
}

void TestWireRecord::addRow(const QString &name, const Action &act, const QByteArray &selected, const QByteArray &others,
    const wire::Fan &built, const Boxes &boxes, const Action &prep)
{
    QTest::newRow(qPrintable(name)) << prep << act << selected << others << bytes(built.selected) << bytes(built.others)
                                    << boxes;
}

QByteArray TestWireRecord::final(int i)
{
    if (m_w->links().isConnected(i))
        return settled(i);
    // Closed: what arrived before the end is all there is.
    if (!QTest::qWaitFor([&] { return ctl(i)->connectionCount() == 0; }, 10000))
        return "still connected: " + got(i);
    return got(i);
}

void TestWireRecord::play()
{
    QFETCH(Action, prep);
    QFETCH(Action, act);
    QFETCH(QByteArray, selected);
    QFETCH(QByteArray, others);
    QFETCH(QByteArray, builtSelected);
    QFETCH(QByteArray, builtOthers);
    QFETCH(Boxes, boxes);
    QCOMPARE(builtSelected, selected);
    QCOMPARE(builtOthers, others);

    start(2);
    if (prep)
        prep();
    connectAll();
    if (QTest::currentTestFailed())
        return;
    // A fan-out skips a controller still connecting.
    QTRY_VERIFY_WITH_TIMEOUT(m_w->links().isConnected(1), 10000);
    act();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_msgs.take(), boxes);
    QCOMPARE(final(0), selected);
    QCOMPARE(final(1), others);
}

void TestWireRecord::connectAndSelect()
{
    start(2);
    search();
    click(m_w->btn_con);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(0), bytes(wire::kConnect));
    QTRY_VERIFY_WITH_TIMEOUT(m_w->links().isConnected(1), 10000);
    QCOMPARE(settled(1), QByteArray());

    // Another device chosen while connected is connected afresh.
    m_sim->clearRecord();
    choose(m_w->cbo_ipaddr, 1);
    QCOMPARE(m_msgs.take(), Boxes { box("plain", "Refresh completed !") });
    QCOMPARE(got(1), bytes(wire::kConnect));
    QCOMPARE(settled(0), QByteArray());
}

void TestWireRecord::system_data()
{
    columns();
    addRow("Refresh", [this] { click(m_w->system()->btn_sys_refresh); }, bytes(wire::kRefresh), lines(wire::kRefresh),
        { box("plain", "Refresh completed !") });
    addRow(
        "Power ON: switched off", [this] { click(m_w->system()->power_ctl[1]); }, bytes(wire::kPowerOff), {},
        wire::powerSwitch(false, false));
    addRow(
        "Power OFF, ALL IP: switched on",
        [this] {
            tick(m_w->system()->Check1_0);
            click(m_w->system()->power_ctl[2]);
        },
        bytes(wire::kPowerOn), bytes(wire::kPowerOn), wire::powerSwitch(true, true), {},
        [this] {
            sim::DeviceState st = ctl(0)->state();
            st.power = 0;
            ctl(0)->setState(st);
        });
    addRow(
        "unit number 1", [this] { choose(m_w->cbo_model, 1); }, bytes(wire::kUnitNumber1), wire::unitNumber(1));
    addRow("Factory Reset, ALL IP",
        [this] {
            tick(m_w->system()->Check1_1);
            click(m_w->system()->btn_sys_fac_rst);
        },
        bytes(wire::kFactoryReset), bytes(wire::kFactoryReset), wire::factoryReset(true),
        { box("information", "Reset completed ! Please reconnect the ethernet !") });
}

void TestWireRecord::wall_data()
{
    columns();
    // TV Wall (1)
    addRow(
        "preset 3x2, ALL IP",
        [this] {
            auto *p = open<WallPresetsPage>(m_w->opt_tv1);
            tick(p->Check1_2);
            click(p->btn_tv_fs[7]);
        },
        bytes(wire::kWallPreset7), bytes(wire::kWallPreset7Others), wire::wallPreset(7, true));
    addRow(
        "bezel switch ON, ALL IP",
        [this] {
            auto *p = open<WallPresetsPage>(m_w->opt_tv1);
            tick(p->Check1_2);
            press(p->opt_bezel[1]);
        },
        bytes(wire::kBezelSwitchOn), bytes(wire::kBezelSwitchOn), wire::bezelSwitch(true, true));
    addRow(
        "bezel switch OFF", [this] { press(open<WallPresetsPage>(m_w->opt_tv1)->opt_bezel[0]); },
        bytes(wire::kBezelSwitchOff), {}, wire::bezelSwitch(false, false));

    // TV Wall (2)
    for (const wire::LayoutExample &e : wire::kLayoutExamples) {
        addRow(
            QStringLiteral("layout %1 x %2, output %3 at %4").arg(e.columns).arg(e.rows).arg(e.output).arg(e.position),
            [this, e] {
                auto *p = open<WallLayoutPage>(m_w->opt_tv2);
                choose(p->cbo_tv_row, e.columns - 1);
                choose(p->cbo_tv_col, e.rows - 1);
                choose(p->cbo_tv_ch, e.output - 1);
                if (e.position > 0)
                    choose(p->cbo_tv_posi, e.position - 1);
                click(p->btn_quorin_send);
            },
            bytes(e.lines), wire::layoutSend(e.columns, e.rows, e.output, e.position));
    }
    addRow(
        "bezel values",
        [this] {
            auto *p = open<WallLayoutPage>(m_w->opt_tv2);
            for (int k = 1; k <= 4; ++k) {
                choose(p->cbo_val_H[k], wire::kBezelSendValues[std::size_t(k - 1)]);
                choose(p->cbo_val_V[k], wire::kBezelSendValues[std::size_t(k + 3)]);
            }
            click(p->btn_H_Bezel_send);
        },
        bytes(wire::kBezelSend), wire::bezelSend(wire::kBezelSendValues));
    addRow(
        "bezel reset", [this] { click(open<WallLayoutPage>(m_w->opt_tv2)->btn_quorin_reset); }, bytes(wire::kWallReset),
        lines(wire::kWallReset));
    addRow(
        "bypass ON", [this] { press(open<WallLayoutPage>(m_w->opt_tv2)->opt_ch4_bypass[0]); }, bytes(wire::kBypassOn),
        bytes(wire::kBypassOn), wire::bypass(true));
    addRow(
        "bypass OFF", [this] { press(open<WallLayoutPage>(m_w->opt_tv2)->opt_ch4_bypass[1]); }, bytes(wire::kBypassOff),
        bytes(wire::kBypassOff), wire::bypass(false));

    // TV Wall (3)
    addRow(
        "windows read", [this] { click(open<WindowPage>(m_w->opt_tv4)->btn_posi[0]); }, bytes(wire::kWindowRead),
        lines(wire::kWindowRead));
    for (const wire::WindowSetExample &e : wire::kWindowSetExamples) {
        // From the read-back, where every slider shows 0, by one key.
        const Qt::Key key = e.offset == -1 ? Qt::Key_Left
            : e.offset == 1                ? Qt::Key_Right
            : e.offset < 0                 ? Qt::Key_Home
                                           : Qt::Key_End;
        addRow(
            "window " + lineName(e.line),
            [this, e, key] {
                auto *p = open<WindowPage>(m_w->opt_tv4);
                click(p->btn_posi[0]);
                m_sim->clearRecord();
                QTest::keyClick(p->HS_A[4 * int(e.edge) + e.output - 1], key);
            },
            bytes(std::array { e.line }), wire::windowSet(e.edge, e.output, e.offset));
    }
    addRow(
        "windows reset", [this] { click(open<WindowPage>(m_w->opt_tv4)->btn_posi[1]); }, bytes(wire::kWindowReset),
        lines(wire::kWindowReset));

    // TV Wall (4)
    addRow(
        "FAV 3 saved", [this] { click(open<FavouritesPage>(m_w->opt_tv3)->btn_save[3]); }, bytes(wire::kFavouriteSave3),
        bytes(wire::kFavouriteSave3), wire::favouriteSave(3));
    addRow("FAV 3 recalled", [this] { click(open<FavouritesPage>(m_w->opt_tv3)->btn_recall[3]); },
        bytes(wire::kFavouriteRecall3), bytes(wire::kFavouriteRecall3Others), wire::favouriteRecall(3),
        { box("plain", "Recall completed !") });
}

void TestWireRecord::ioSetup_data()
{
    columns();
    addRow(
        "I/O refresh", [this] { click(open<IoPage>(m_w->opt_io)->btn_io_rst[0]); }, bytes(wire::kIoRead),
        lines(wire::kIoRead));
    using S = wire::IoSetting;
    bool allIp = false;
    for (const wire::IoSetExample &e : wire::kIoSetExamples) {
        // Every other one with its row's "ALL IP".
        allIp = !allIp;
        addRow(
            lineName(e.line) + (allIp ? QStringLiteral(", ALL IP") : QString()),
            [this, e, allIp] {
                auto *p = open<IoPage>(m_w->opt_io);
                const int value = std::stoi(std::string(e.value));
                static const int kAllIpBox[] = { 0, 1, 4, 2, 3, 5, 6 }; // by IoSetting
                if (allIp)
                    tick(p->chk_io[kAllIpBox[int(e.setting)]]);
                switch (e.setting) {
                case S::Resolution: choose(p->cbo_reso, value); break;
                case S::OsdAutoDisplay: choose(p->cbo_info_play, value); break;
                case S::OsdTimeout: choose(p->cbo_osd_time, value - 2); break;
                case S::OsdHOffset: enterValue(p->cbo_osd[0], e.value); break;
                case S::OsdVOffset: enterValue(p->cbo_osd[1], e.value); break;
                case S::OsdGain: enterValue(p->cbo_osd_gain, e.value); break;
                case S::Mute: press(p->opt_mute[value]); break;
                }
            },
            bytes(std::array { e.line }), allIp ? bytes(std::array { e.line }) : QByteArray(),
            wire::ioSet(e.setting, e.value, allIp));
    }
    addRow("I/O reset, Yes",
        [this] {
            m_msgs.answers = { true };
            click(open<IoPage>(m_w->opt_io)->btn_io_rst[1]);
        },
        bytes(wire::kIoReset), bytes(wire::kIoReset), wire::ioReset(true), { box("question", "Reset All IP ?") });
    addRow(
        "OSD Info", [this] { click(open<IoPage>(m_w->opt_io)->btn_io_rst[2]); }, bytes(wire::kOsdInfo),
        lines(wire::kOsdInfo));
}

void TestWireRecord::image_data()
{
    columns();
    addRow(
        "image refresh", [this] { click(open<ImagePage>(m_w->opt_image)->btn_img_rst[5]); }, bytes(wire::kImageRead),
        lines(wire::kImageRead));
    for (const wire::ImageSetExample &e : wire::kImageSetExamples) {
        addRow(
            lineName(e.line),
            [this, e] {
                auto *p = open<ImagePage>(m_w->opt_image);
                enterValue(p->box(ImagePage::Row(int(e.row)), e.output), e.value);
            },
            bytes(std::array { e.line }), wire::imageSet(e.row, e.output, e.value));
    }
    addRow(
        "Brightness Reset, ALL IP",
        [this] {
            auto *p = open<ImagePage>(m_w->opt_image);
            tick(p->Chk_img[0]);
            click(p->btn_img_rst[0]);
        },
        bytes(wire::kImageResetBrightness), bytes(wire::kImageResetBrightness),
        wire::imageReset(wire::ImageRow::Brightness, true));
    addRow(
        "Hue Reset", [this] { click(open<ImagePage>(m_w->opt_image)->btn_img_rst[3]); }, bytes(wire::kImageResetHue),
        {}, wire::imageReset(wire::ImageRow::Hue, false));
    addRow("Picture Reset, No",
        [this] {
            m_msgs.answers = { false };
            click(open<ImagePage>(m_w->opt_image)->btn_img_rst[4]);
        },
        bytes(wire::kPictureReset), {}, wire::pictureReset(false), { box("question", "Reset All IP ?") });
}

void TestWireRecord::network_data()
{
    columns();
    addRow(
        "Get IP", [this] { click(m_w->network()->btn_ip_get); }, bytes(wire::kNetRead), lines(wire::kNetRead));
    for (const wire::NetSetExample &e : wire::kNetSetStaticExamples) {
        auto text = [](std::string_view v) { return QString::fromLatin1(v.data(), qsizetype(v.size())); };
        addRow("Set IP STATIC " + text(e.ip),
            [this, e, text] {
                NetworkFrame *f = m_w->network();
                choose(f->cbo_ip_type, NetworkFrame::Static);
                typeText(f->txt_ip, text(e.ip));
                typeText(f->txt_net, text(e.mask));
                typeText(f->txt_gate, text(e.gateway));
                click(f->btn_ip_set);
            },
            bytes(e.lines), wire::netSetStatic(e.ip, e.mask, e.gateway),
            { box("information", "Set STATIC IP completed, please re-link the ethernet !") });
    }
    addRow("Set IP DHCP",
        [this] {
            choose(m_w->network()->cbo_ip_type, NetworkFrame::Dhcp);
            click(m_w->network()->btn_ip_set);
        },
        bytes(wire::kNetSetDhcp), lines(wire::kNetSetDhcp),
        { box("information", "Set DHCP completed, please re-link the ethernet !") });
    addRow(
        "Re-Link", [this] { click(m_w->network()->btn_ip_relink); }, bytes(wire::kRelink), lines(wire::kRelink));
}

QTEST_MAIN(TestWireRecord)
#include "tst_tv_wire_record.moc"
