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
#include "value_binding.h"

namespace tv {

using text::line;

namespace {

// "ALL IP" box of each row.
enum Row { Reso, InfoPlay, OsdH, OsdV, OsdTime, OsdGain, Mute };

// Each row's value, and whether a failed send rule also clears the unit box.
struct RowValue {
    Value value;
    bool clearsUnit;
};
constexpr RowValue kRowValues[7] = { { Value::Resolution, true }, { Value::OsdAuto, false }, { Value::OsdH, true },
    { Value::OsdV, true }, { Value::OsdTimeout, true }, { Value::OsdGain, true }, { Value::Mute, false } };

// The boxes that take a typed value: 0, 1 = cbo_osd, 2 = cbo_osd_gain.
constexpr Row kTyped[3] = { OsdH, OsdV, OsdGain };

QString rangeText(Value v)
{
    return QStringLiteral("%1~%2").arg(row(v).min).arg(row(v).max);
}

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

IoPage::IoPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent)
    : Page(session, messages, entry, parent)
{
    cbo_reso = ui::combo(
        this, QStringLiteral("cbo_reso"), QStringLiteral("Output Resolution"), choiceItems(Value::Resolution));
    cbo_info_play = ui::combo(
        this, QStringLiteral("cbo_info_play"), QStringLiteral("OSD Auto Display"), choiceItems(Value::OsdAuto));
    cbo_osd[0] = ui::combo(this, ui::indexed("cbo_osd", 0), QStringLiteral("OSD H Offset"), choiceItems(Value::OsdH),
        true, rangeText(Value::OsdH));
    cbo_osd[1] = ui::combo(this, ui::indexed("cbo_osd", 1), QStringLiteral("OSD V Offset"), choiceItems(Value::OsdV),
        true, rangeText(Value::OsdV));
    cbo_osd_time = ui::combo(
        this, QStringLiteral("cbo_osd_time"), QStringLiteral("OSD Display Timeout"), choiceItems(Value::OsdTimeout));
    cbo_osd_gain = ui::combo(this, QStringLiteral("cbo_osd_gain"), QStringLiteral("OSD Gain Correction"),
        choiceItems(Value::OsdGain), true, rangeText(Value::OsdGain));

    auto *mute = new QButtonGroup(this);
    opt_mute[0] = new QRadioButton(choiceText(Value::Mute, 0), this);
    opt_mute[1] = new QRadioButton(choiceText(Value::Mute, 1), this);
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

    QComboBox *const boxes[6] = { cbo_reso, cbo_info_play, cbo_osd[0], cbo_osd[1], cbo_osd_time, cbo_osd_gain };
    for (int k = 0; k < 7; ++k) {
        auto chosen = [this, k](Value, int number) { choose(k, number); };
        m_bind[k] = k == Mute ? ValueBinding::optionPair(opt_mute[0], opt_mute[1], kRowValues[k].value, chosen)
                              : ValueBinding::combo(boxes[k], kRowValues[k].value, chosen);
    }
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

void IoPage::choose(int k, int number)
{
    const std::function<void()> clearUnit = [this] { emit unitSelectionCleared(); };
    if (!guard(kRowValues[k].clearsUnit ? clearUnit : nullptr) || m_session.settingSelected())
        return;
    m_session.send(seq::set(kRowValues[k].value, number), chk_io[k]->isChecked());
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
    const ValueRow &r = row(kRowValues[kTyped[box]].value);
    const QString text = c->currentText();
    const auto v = typedNumber(text);
    // Both bounds exclusive: every whole number min..max passes.
    if (!v || !(*v > r.min - 1 && *v < r.max + 1)) {
        m_messages.exclamation(QStringLiteral("Please type %1 ~ %2").arg(r.min).arg(r.max));
        return;
    }
    // The text goes out as typed; the pattern above let only ASCII through.
    m_session.send(toBytes(setLine(r.id, text.toStdString())), chk_io[kTyped[box]]->isChecked());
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
    for (ValueBinding *b : m_bind) {
        if (b->value() != value)
            continue;
        // A value the control cannot show leaves it alone; the read goes on.
        if (const QString what = b->show(reading); !what.isEmpty())
            m_session.reportOutOfRange(what);
        return;
    }
}

// Reset

void IoPage::showDefaults()
{
    for (ValueBinding *b : m_bind)
        b->set(row(b->value()).defaultValue);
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
