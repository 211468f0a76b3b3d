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

IoPage::IoPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent)
    : Page(session, messages, entry, parent)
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
}

// List choices

void IoPage::cbo_reso_Click(int position)
{
    if (!guard([this] { emit unitSelectionCleared(); }) || m_session.settingSelected())
        return;
    m_session.send(seq::set(Value::Resolution, position), chk_io[Reso]->isChecked());
}

void IoPage::cbo_info_play_Click(int position)
{
    if (!guard() || m_session.settingSelected())
        return;
    m_session.send(seq::set(Value::OsdAuto, position), chk_io[InfoPlay]->isChecked());
}

void IoPage::cbo_osd_Click(int index, int position)
{
    if (!guard([this] { emit unitSelectionCleared(); }) || m_session.settingSelected())
        return;
    if (index != 0 && index != 1)
        return;
    m_session.send(
        seq::set(index == 0 ? Value::OsdH : Value::OsdV, position), chk_io[index == 0 ? OsdH : OsdV]->isChecked());
}

void IoPage::cbo_osd_time_Click(int position)
{
    if (!guard([this] { emit unitSelectionCleared(); }) || m_session.settingSelected())
        return;
    m_session.send(seq::set(Value::OsdTimeout, position + kTimeoutBase), chk_io[OsdTime]->isChecked());
}

void IoPage::cbo_osd_gain_Click(int position)
{
    if (!guard([this] { emit unitSelectionCleared(); }) || m_session.settingSelected())
        return;
    m_session.send(seq::set(Value::OsdGain, position), chk_io[OsdGain]->isChecked());
}

void IoPage::opt_mute_Click(int index)
{
    if (!guard() || m_session.settingSelected())
        return;
    if (index != 0 && index != 1)
        return;
    m_session.send(seq::set(Value::Mute, index), chk_io[Mute]->isChecked());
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
    if (!guard([this] { emit unitSelectionCleared(); }))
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
        m_messages.exclamation(QStringLiteral("Please type 0 ~ %1").arg(top));
        return;
    }
    static const char *const mnemonics[3] = { "SOSDH", "SOSDV", "SOSDG" };
    static const Row rows[3] = { OsdH, OsdV, OsdGain };
    // The text goes out as typed; the pattern above let only ASCII through.
    const std::string typed = text.toStdString();
    m_session.send(line(mnemonics[box], { typed }), chk_io[rows[box]]->isChecked());
}

// Buttons

void IoPage::btn_io_rst_Click(int index)
{
    switch (index) {
    case 0: io_refresh(); break;
    case 1: reset(); break;
    case 2:
        if (!guard())
            return;
        m_session.send(line("SOSDI"));
        break;
    default: break;
    }
}

void IoPage::io_refresh()
{
    if (!guard())
        return;
    QPushButton *refresh = btn_io_rst[0];
    if (m_session.run(seq::ioRead(), [refresh](const JobResult &) { refresh->setEnabled(true); }))
        refresh->setEnabled(false);
}

void IoPage::showValue(Value value, const Reading &reading)
{
    if (value == Value::Mute) {
        // Only "001" means on.
        opt_mute[reading.number.value_or(0) == 1 ? 1 : 0]->setChecked(true);
        return;
    }
    const std::pair<Value, QComboBox *> boxes[]
        = { { Value::Resolution, cbo_reso }, { Value::OsdAuto, cbo_info_play }, { Value::OsdTimeout, cbo_osd_time },
              { Value::OsdH, cbo_osd[0] }, { Value::OsdV, cbo_osd[1] }, { Value::OsdGain, cbo_osd_gain } };
    for (const auto &[v, box] : boxes) {
        if (v != value)
            continue;
        const int base = box == cbo_osd_time ? kTimeoutBase : 0;
        const auto n = reading.number;
        // A value the list cannot show leaves the box alone; the read goes on.
        if (n && *n - base >= 0 && *n - base < box->count())
            box->setCurrentIndex(*n - base);
        else
            m_session.reportOutOfRange(QStringLiteral("%1 (%2)").arg(
                box->accessibleDescription(), n ? QString::number(*n) : shown(reading.raw)));
        return;
    }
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
    if (!guard())
        return;
    const bool allIp = m_messages.question(QStringLiteral("Reset All IP ?"));
    if (m_session.busy())
        return;
    // Shown at once: the device's acknowledgement carries no values.
    showDefaults();
    m_session.run(seq::ioReset(allIp));
}

} // namespace tv
