#include "io_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <optional>

#include "control_protocol.h"
#include "messages.h"
#include "page_text.h"
#include "ui.h"

namespace tv {

using text::line;
using text::shown;

namespace {

// The seven reads, in the order the device is asked; all values in unit 1.
constexpr ReadRow kIoReadRows[] = {
    { "RRES", "RESO", 1, 1 },
    { "ROSDD", "OSDD", 1, 2 },
    { "ROSDT", "OSDT", 1, 3 },
    { "ROSDH", "OSDH", 1, 4 },
    { "ROSDV", "OSDV", 1, 5 },
    { "ROSDG", "OSDG", 1, 6 },
    { "RMUTE", "MUTE", 1, 7 },
};
constexpr ReadTable kIoRead { Family::Io, kIoReadRows };

constexpr Family kReads[] = { Family::Io };

// "ALL IP" box of each row.
enum Row { Reso, InfoPlay, OsdH, OsdV, OsdTime, OsdGain, Mute };

constexpr int kOffsetTop = 20;
constexpr int kGainTop = 10;
// The timeout list starts at 2 seconds: position p carries p + 2.
constexpr int kTimeoutBase = 2;

// A typed number: optionally signed, a decimal point allowed, blanks around.
std::optional<double> typedNumber(const QString &text)
{
    static const QRegularExpression decimal(QStringLiteral("^ *[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+) *$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    return text.trimmed().toDouble();
}

// Device text in a message: control characters would garble it.
} // namespace

const QStringList &IoPage::reso_names()
{
    static const QStringList names { QStringLiteral("720p50"), QStringLiteral("720p60"), QStringLiteral("1080p24"),
        QStringLiteral("1080p25"), QStringLiteral("1080p30"), QStringLiteral("1080p50"), QStringLiteral("1080p60"),
        QStringLiteral("1024x768 60"), QStringLiteral("1280x800 60"), QStringLiteral("1280x1024 60"),
        QStringLiteral("1366x768 60"), QStringLiteral("1440x900 60"), QStringLiteral("1600x900 60"),
        QStringLiteral("1600x1200 60"), QStringLiteral("1680x1050 60"), QStringLiteral("1920x1200 60"),
        QStringLiteral("Native") };
    return names;
}

IoPage::IoPage(PageHost &host, QWidget *parent)
    : Page(host, 2, parent)
{
    cbo_reso = ui::combo(this, QStringLiteral("cbo_reso"), QStringLiteral("Output Resolution"), reso_names());
    cbo_info_play = ui::combo(this, QStringLiteral("cbo_info_play"), QStringLiteral("OSD Auto Display"),
        { QStringLiteral("OFF"), QStringLiteral("ON") });
    cbo_osd[0] = ui::combo(this, ui::indexed("cbo_osd", 0), QStringLiteral("OSD H Offset"), ui::numbers(0, kOffsetTop),
        true, QStringLiteral("0~20"));
    cbo_osd[1] = ui::combo(this, ui::indexed("cbo_osd", 1), QStringLiteral("OSD V Offset"), ui::numbers(0, kOffsetTop),
        true, QStringLiteral("0~20"));
    cbo_osd_time = ui::combo(
        this, QStringLiteral("cbo_osd_time"), QStringLiteral("OSD Display Timeout"), ui::numbers(kTimeoutBase, 50));
    cbo_osd_gain = ui::combo(this, QStringLiteral("cbo_osd_gain"), QStringLiteral("OSD Gain Correction"),
        ui::numbers(0, kGainTop), true, QStringLiteral("0~10"));

    auto *mute = new QButtonGroup(this);
    opt_mute[0] = new QRadioButton(QStringLiteral("OFF"), this);
    opt_mute[1] = new QRadioButton(QStringLiteral("ON"), this);
    ui::describe(opt_mute[0], ui::indexed("opt_mute", 0), QStringLiteral("Mute OFF"));
    ui::describe(opt_mute[1], ui::indexed("opt_mute", 1), QStringLiteral("Mute ON"));
    mute->addButton(opt_mute[0], 0);
    mute->addButton(opt_mute[1], 1);

    const char *const rowNames[7] = { "Output Resolution", "OSD Auto Display", "OSD H Offset", "OSD V Offset",
        "OSD Display Timeout", "OSD Gain Correction", "Mute" };
    for (int k = 0; k < 7; ++k) {
        chk_io[k] = new QCheckBox(QStringLiteral("ALL IP"), this);
        ui::describe(chk_io[k], ui::indexed("chk_io", k), QStringLiteral("ALL IP ") + QLatin1String(rowNames[k]));
    }

    const std::pair<const char *, const char *> buttons[3]
        = { { "Refresh", "Refresh I/O Setup" }, { "Reset", "Reset I/O Setup" }, { "OSD Info", "OSD Info" } };
    for (int i = 0; i < 3; ++i) {
        btn_io_rst[i] = new QPushButton(QLatin1String(buttons[i].first), this);
        ui::describe(btn_io_rst[i], ui::indexed("btn_io_rst", i), QLatin1String(buttons[i].second));
    }

    // Three columns of label-over-control rows, each control with its
    // "ALL IP" box to the right; the buttons stand level with the controls.
    auto *grid = new QGridLayout(this);
    struct Cell {
        QWidget *control;
        int row; // index of chk_io and of io_lbl
        int line, column;
    };
    const Cell cells[] = { { cbo_reso, Reso, 0, 0 }, { cbo_info_play, InfoPlay, 1, 0 }, { cbo_osd_time, OsdTime, 2, 0 },
        { cbo_osd[0], OsdH, 0, 1 }, { cbo_osd[1], OsdV, 1, 1 }, { cbo_osd_gain, OsdGain, 2, 1 } };
    for (const Cell &c : cells) {
        grid->addWidget(ui::label(this, ui::indexed("io_lbl", c.row), QLatin1String(rowNames[c.row]), c.control),
            2 * c.line, 3 * c.column, 1, 2, Qt::AlignBottom);
        grid->addWidget(c.control, 2 * c.line + 1, 3 * c.column);
        grid->addWidget(chk_io[c.row], 2 * c.line + 1, 3 * c.column + 1);
    }
    auto *mutePair = new QHBoxLayout;
    mutePair->setContentsMargins(0, 0, 0, 0);
    mutePair->addWidget(opt_mute[1]);
    mutePair->addWidget(opt_mute[0]);
    grid->addWidget(
        ui::label(this, ui::indexed("io_lbl", 6), QStringLiteral("Mute"), opt_mute[1]), 0, 6, 1, 2, Qt::AlignBottom);
    grid->addLayout(mutePair, 1, 6);
    grid->addWidget(chk_io[Mute], 1, 7);
    // "OSD Info", "Refresh", "Reset" from the top.
    grid->addWidget(btn_io_rst[2], 1, 9);
    grid->addWidget(btn_io_rst[0], 3, 9);
    grid->addWidget(btn_io_rst[1], 5, 9);
    for (int gap : { 2, 5, 8 })
        grid->setColumnMinimumWidth(gap, 18);
    for (int box : { 0, 3 })
        grid->setColumnStretch(box, 1);
    grid->setColumnStretch(10, 2);
    grid->setRowStretch(6, 1);

    connect(cbo_reso, &QComboBox::activated, this, &IoPage::cbo_reso_Click);
    connect(cbo_info_play, &QComboBox::activated, this, &IoPage::cbo_info_play_Click);
    for (int i = 0; i < 2; ++i)
        connect(cbo_osd[i], &QComboBox::activated, this, [this, i](int position) { cbo_osd_Click(i, position); });
    connect(cbo_osd_time, &QComboBox::activated, this, &IoPage::cbo_osd_time_Click);
    connect(cbo_osd_gain, &QComboBox::activated, this, &IoPage::cbo_osd_gain_Click);
    for (int i = 0; i < 2; ++i)
        connect(opt_mute[i], &QRadioButton::clicked, this, [this, i] { opt_mute_Click(i); });
    for (int i = 0; i < 3; ++i)
        connect(btn_io_rst[i], &QPushButton::clicked, this, [this, i] { btn_io_rst_Click(i); });
    // Keys go to the box, which hands them to its line edit; keys sent to
    // the line edit itself are watched as well.
    for (QComboBox *box : { cbo_osd[0], cbo_osd[1], cbo_osd_gain }) {
        box->installEventFilter(this);
        box->lineEdit()->installEventFilter(this);
        // Left with a text that matches an item, the box would select that
        // item and report it as chosen: a typed value goes out on Enter only,
        // and leaving the box (even as the window closes) sends nothing.
        disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
    }

    Connection &c = m_host.connection();
    c.registerParser(Family::Io, [this](std::string_view r) { return parse_io_reply(r); });
    c.registerParser(Family::IoReset, [this](std::string_view r) { return parse_io_reset_ack(r); });
}

bool IoPage::settingControls() const
{
    const StepBytes &s = m_host.steps();
    return s.step_io != 0 || s.step_io_rst != 0;
}

// List choices

void IoPage::cbo_reso_Click(int position)
{
    if (!m_host.guard([this] { m_host.clearUnitSelection(); }) || settingControls())
        return;
    m_host.send(line("SRES", { position }), chk_io[Reso]->isChecked());
}

void IoPage::cbo_info_play_Click(int position)
{
    if (!m_host.guard() || settingControls())
        return;
    m_host.send(line("SOSDD", { position }), chk_io[InfoPlay]->isChecked());
}

void IoPage::cbo_osd_Click(int index, int position)
{
    if (!m_host.guard([this] { m_host.clearUnitSelection(); }) || settingControls())
        return;
    if (index != 0 && index != 1)
        return;
    m_host.send(line(index == 0 ? "SOSDH" : "SOSDV", { position }), chk_io[index == 0 ? OsdH : OsdV]->isChecked());
}

void IoPage::cbo_osd_time_Click(int position)
{
    if (!m_host.guard([this] { m_host.clearUnitSelection(); }) || settingControls())
        return;
    m_host.send(line("SOSDT", { position + kTimeoutBase }), chk_io[OsdTime]->isChecked());
}

void IoPage::cbo_osd_gain_Click(int position)
{
    if (!m_host.guard([this] { m_host.clearUnitSelection(); }) || settingControls())
        return;
    m_host.send(line("SOSDG", { position }), chk_io[OsdGain]->isChecked());
}

void IoPage::opt_mute_Click(int index)
{
    if (!m_host.guard() || settingControls())
        return;
    if (index != 0 && index != 1)
        return;
    m_host.send(line("SMUTE", { index }), chk_io[Mute]->isChecked());
}

// Typed values

bool IoPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return Page::eventFilter(watched, event);
    int box = -1;
    for (int i = 0; i < 3; ++i) {
        QComboBox *c = i < 2 ? cbo_osd[i] : cbo_osd_gain;
        if (watched == c || watched == c->lineEdit())
            box = i;
    }
    if (box < 0)
        return Page::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    typed_KeyDown(box, key);
    // Enter means "send" here and nothing else: the box must not also take
    // it as a choice of the item the text matches. A key that met a closed
    // connection is not typed either.
    return key == Qt::Key_Return || key == Qt::Key_Enter || !isEnabled();
}

void IoPage::typed_KeyDown(int box, int key)
{
    if (!m_host.guard([this] { m_host.clearUnitSelection(); }))
        return;
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    if (box < 0 || box > 2)
        return;
    QComboBox *c = box < 2 ? cbo_osd[box] : cbo_osd_gain;
    const int top = box < 2 ? kOffsetTop : kGainTop;
    const QString text = c->currentText();
    const auto v = typedNumber(text);
    // Both bounds exclusive: every whole number 0..top passes.
    if (!v || !(*v > -1 && *v < top + 1)) {
        m_host.messages().exclamation(QStringLiteral("Please type 0 ~ %1").arg(top));
        return;
    }
    static const char *const mnemonics[3] = { "SOSDH", "SOSDV", "SOSDG" };
    static const Row rows[3] = { OsdH, OsdV, OsdGain };
    // The text goes out as typed; the pattern above let only ASCII through.
    const std::string typed = text.toStdString();
    m_host.send(line(mnemonics[box], { typed }), chk_io[rows[box]]->isChecked());
}

// Buttons

void IoPage::btn_io_rst_Click(int index)
{
    switch (index) {
    case 0: {
        const auto x = m_host.exchange();
        if (!x->isOpen())
            return;
        io_refresh(*x);
        break;
    }
    case 1: reset(); break;
    case 2:
        if (!m_host.guard())
            return;
        m_host.send(line("SOSDI"));
        break;
    default: break;
    }
}

bool IoPage::io_refresh(Exchange &x)
{
    if (!m_host.guard())
        return false;
    btn_io_rst[0]->setEnabled(false);
    const Exchange::Result r = x.run(kIoRead);
    if (r == Exchange::Result::Gone)
        return false;
    btn_io_rst[0]->setEnabled(true);
    return r == Exchange::Result::Done;
}

std::span<const Family> IoPage::refreshReads() const
{
    return kReads;
}

bool IoPage::refreshRead(Family family, Exchange &x)
{
    return family == Family::Io ? io_refresh(x) : true;
}

bool IoPage::parse_io_reply(std::string_view reply)
{
    quint8 &step = m_host.steps().step_io;
    const ReadRow *row = kIoRead.match(reply, step);
    if (!row)
        return false;
    const std::size_t unit = std::size_t(row->unit);
    const int index = kIoRead.indexOf(row);
    if (index == 6) {
        // Only "001" means on.
        opt_mute[control::unitValue(reply, unit) == "001" ? 1 : 0]->setChecked(true);
        ++step;
        return true;
    }
    QComboBox *const boxes[6] = { cbo_reso, cbo_info_play, cbo_osd_time, cbo_osd[0], cbo_osd[1], cbo_osd_gain };
    QComboBox *box = boxes[index];
    const int base = box == cbo_osd_time ? kTimeoutBase : 0;
    const auto v = control::unitNumber(reply, unit);
    // A value the list cannot show leaves the box alone; the read goes on.
    if (v && *v - base >= 0 && *v - base < box->count())
        box->setCurrentIndex(*v - base);
    else
        m_host.reportOutOfRange(QStringLiteral("%1 (%2)").arg(
            box->accessibleDescription(), v ? QString::number(*v) : shown(control::unitValue(reply, unit))));
    ++step;
    return true;
}

// Reset

void IoPage::showDefaults()
{
    cbo_reso->setCurrentIndex(6); // "1080p60"
    cbo_info_play->setCurrentIndex(0);
    cbo_osd_time->setCurrentIndex(0); // 2
    cbo_osd[0]->setCurrentIndex(5);
    cbo_osd[1]->setCurrentIndex(5);
    cbo_osd_gain->setCurrentIndex(2);
    opt_mute[0]->setChecked(true);
}

void IoPage::reset()
{
    if (!m_host.guard())
        return;
    const bool allIp = m_host.messages().question(QStringLiteral("Reset All IP ?"));
    const auto x = m_host.exchange();
    if (!x->isOpen())
        return;
    // Shown at once: the device's acknowledgement carries no values.
    showDefaults();
    x->request(Family::IoReset, 1, line("SOSDR"), allIp, 2);
}

bool IoPage::parse_io_reset_ack(std::string_view reply)
{
    quint8 &step = m_host.steps().step_io_rst;
    if (step == 1 && control::hasTag(reply, 1, "OSDR")) {
        step = 2;
        return true;
    }
    return false;
}

} // namespace tv
