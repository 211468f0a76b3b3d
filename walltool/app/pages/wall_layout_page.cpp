#include "wall_layout_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>
#include <optional>

#include "control_protocol.h"
#include "messages.h"
#include "page_text.h"
#include "ui.h"
#include "value_binding.h"
#include "wall_picture.h"

namespace tv {

using text::line;
using text::shown;

namespace {

constexpr int kMaxCount = 15;
constexpr int kBezelDefault = 10;
const QString kCountRange = QStringLiteral("1~15");
const QString kPositionRange = QStringLiteral("1~MxN");

// A typed number: blanks around it and fractions allowed.
std::optional<double> typedNumber(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// To the nearest whole number, halves to the even neighbour (2.5 -> 2).
int roundHalfEven(double v)
{
    const double down = std::floor(v);
    const double rest = v - down;
    const bool up = rest > 0.5 || (rest == 0.5 && std::fmod(down, 2.0) != 0.0);
    return int(up ? down + 1 : down);
}

// A value the box took: its item selected when the list holds it, else the
// typed text stays as it was.
void showTaken(QComboBox *box, int value, const QString &typed)
{
    if (value >= 1 && value <= box->count()) {
        box->setCurrentIndex(value - 1);
        return;
    }
    box->setCurrentIndex(-1);
    box->setEditText(typed);
}

// Device text in a message: control characters would garble it.
} // namespace

WallLayoutPage::WallLayoutPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent)
    : Page(session, messages, entry, parent)
{
    auto button = [this](const QString &name, const QString &caption, const QString &phrase) {
        auto *b = new QPushButton(caption, this);
        ui::describe(b, name, phrase);
        return b;
    };

    // Manual layout row.
    const QStringList counts = ui::numbers(1, kMaxCount, true);
    cbo_tv_ch = ui::combo(this, QStringLiteral("cbo_tv_ch"), QStringLiteral("Wall Out Channel"), ui::outputNames());
    cbo_tv_row
        = ui::combo(this, QStringLiteral("cbo_tv_row"), QStringLiteral("Wall Column Count"), counts, true, kCountRange);
    cbo_tv_col
        = ui::combo(this, QStringLiteral("cbo_tv_col"), QStringLiteral("Wall Row Count"), counts, true, kCountRange);
    cbo_tv_posi
        = ui::combo(this, QStringLiteral("cbo_tv_posi"), QStringLiteral("Wall Out Position"), {}, true, kPositionRange);
    btn_quorin_send
        = button(QStringLiteral("btn_quorin_send"), QStringLiteral("Send"), QStringLiteral("Send Manual Layout"));
    wall_picture = new WallPicture(this);

    // Bezel correction values.
    const QStringList values = ui::numbers(0, 255, true);
    for (int k = 1; k <= 4; ++k) {
        const QString out = ui::outputNames().at(k - 1);
        cbo_val_H[k] = ui::combo(this, ui::indexed("cbo_val_H", k), QStringLiteral("H Correction ") + out, values);
        cbo_val_V[k] = ui::combo(this, ui::indexed("cbo_val_V", k), QStringLiteral("V Correction ") + out, values);
    }
    btn_H_Bezel_send
        = button(QStringLiteral("btn_H_Bezel_send"), QStringLiteral("Send"), QStringLiteral("Send Bezel Correction"));
    btn_quorin_reset
        = button(QStringLiteral("btn_quorin_reset"), QStringLiteral("Reset"), QStringLiteral("Reset Bezel Correction"));
    btn_quorin_refresh = button(
        QStringLiteral("btn_quorin_refresh"), QStringLiteral("Refresh"), QStringLiteral("Read Bezel Correction"));
    btn_quorin_refresh->setVisible(false);

    // Output 4 bypass.
    auto *group = new QButtonGroup(this);
    opt_ch4_bypass[0] = new QRadioButton(choiceText(Value::Bypass, 1), this);
    opt_ch4_bypass[1] = new QRadioButton(choiceText(Value::Bypass, 0), this);
    ui::describe(opt_ch4_bypass[0], ui::indexed("opt_ch4_bypass", 0), QStringLiteral("Output Ch.4 Bypass ON"));
    ui::describe(opt_ch4_bypass[1], ui::indexed("opt_ch4_bypass", 1), QStringLiteral("Output Ch.4 Bypass OFF"));
    group->addButton(opt_ch4_bypass[0], 0);
    group->addButton(opt_ch4_bypass[1], 1);

    // One grid: row headings in column 0, the four boxes of each row in
    // columns 1..4, its button in column 5, the picture beside the manual row.
    auto *grid = new QGridLayout(this);
    auto *heading = ui::label(this, ui::indexed("tv_lbl", 5), QStringLiteral("Manual setup"), cbo_tv_ch);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    const std::pair<QString, QComboBox *> manual[]
        = { { QStringLiteral("Out Channel"), cbo_tv_ch }, { QStringLiteral("Column"), cbo_tv_row },
              { QStringLiteral("Row"), cbo_tv_col }, { QStringLiteral("Out Position"), cbo_tv_posi } };
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(
            ui::label(this, ui::indexed("tv_lbl", i), manual[i].first, manual[i].second), 0, i + 1, Qt::AlignBottom);
        grid->addWidget(manual[i].second, 1, i + 1);
    }
    grid->addWidget(heading, 1, 0);
    grid->addWidget(btn_quorin_send, 1, 5);
    grid->addWidget(wall_picture, 0, 6, 6, 1);
    grid->setRowMinimumHeight(2, 12);

    for (int k = 1; k <= 4; ++k) {
        grid->addWidget(
            ui::label(this, ui::indexed("lbl_bezel_out", k), ui::outputNames().at(k - 1), cbo_val_H[k]), 3, k);
        grid->addWidget(cbo_val_H[k], 4, k);
        grid->addWidget(cbo_val_V[k], 5, k);
    }
    grid->addWidget(ui::label(this, QStringLiteral("lbl_bezel_h"), QStringLiteral("H Correction"), cbo_val_H[1]), 4, 0);
    grid->addWidget(ui::label(this, QStringLiteral("lbl_bezel_v"), QStringLiteral("V Correction"), cbo_val_V[1]), 5, 0);
    grid->addWidget(btn_H_Bezel_send, 4, 5);
    grid->addWidget(btn_quorin_reset, 5, 5);
    grid->setRowMinimumHeight(6, 12);

    auto *bypass = new QHBoxLayout;
    bypass->addWidget(opt_ch4_bypass[0]);
    bypass->addWidget(opt_ch4_bypass[1]);
    bypass->addStretch(1);
    grid->addWidget(
        ui::label(this, ui::indexed("tv_lbl", 4), QStringLiteral("Output Ch.4 Bypass"), opt_ch4_bypass[0]), 7, 0);
    grid->addLayout(bypass, 7, 1, 1, 4);
    grid->setRowStretch(8, 1);
    grid->setColumnStretch(6, 1);

    connect(cbo_tv_ch, &QComboBox::activated, this, &WallLayoutPage::cbo_tv_ch_Click);
    connect(cbo_tv_row, &QComboBox::activated, this, &WallLayoutPage::cbo_tv_row_Click);
    connect(cbo_tv_col, &QComboBox::activated, this, &WallLayoutPage::cbo_tv_col_Click);
    connect(cbo_tv_posi, &QComboBox::activated, this, &WallLayoutPage::cbo_tv_posi_Click);
    // A typed value is checked once the operator commits it (Enter or
    // leaving the box), not at every keystroke: clearing the box to type
    // "12" would otherwise be refused before the first digit.
    const std::pair<QComboBox *, void (WallLayoutPage::*)()> typed[]
        = { { cbo_tv_row, &WallLayoutPage::cbo_tv_row_Change }, { cbo_tv_col, &WallLayoutPage::cbo_tv_col_Change },
              { cbo_tv_posi, &WallLayoutPage::cbo_tv_posi_Change } };
    for (int i = 0; i < 3; ++i) {
        QLineEdit *edit = typed[i].first->lineEdit();
        const auto change = typed[i].second;
        connect(edit, &QLineEdit::textEdited, this, [this, i] { m_typed[i] = true; });
        connect(edit, &QLineEdit::editingFinished, this, [this, i, change] {
            if (!m_typed[i])
                return;
            m_typed[i] = false;
            (this->*change)();
        });
    }
    connect(btn_quorin_send, &QPushButton::clicked, this, &WallLayoutPage::btn_quorin_send_Click);
    connect(btn_H_Bezel_send, &QPushButton::clicked, this, &WallLayoutPage::btn_H_Bezel_send_Click);
    connect(btn_quorin_reset, &QPushButton::clicked, this, &WallLayoutPage::btn_quorin_reset_Click);
    connect(btn_quorin_refresh, &QPushButton::clicked, this, &WallLayoutPage::btn_quorin_refresh_Click);
    for (int i = 0; i < 2; ++i)
        connect(opt_ch4_bypass[i], &QRadioButton::clicked, this, [this, i] { opt_ch4_bypass_Click(i); });
    showWall();
}

void WallLayoutPage::showBypass(bool on)
{
    opt_ch4_bypass[on ? 0 : 1]->setChecked(true);
}

// Manual layout row

void WallLayoutPage::showWall()
{
    wall_picture->setWall(m_layout.column_count, m_layout.row_count, m_layout.out_channel, m_layout.out_position);
}

void WallLayoutPage::cbo_tv_ch_Click()
{
    m_layout.out_channel = cbo_tv_ch->currentIndex() + 1;
    showWall();
}

void WallLayoutPage::cbo_tv_row_Click()
{
    m_typed[0] = false;
    m_layout.column_count = cbo_tv_row->currentIndex() + 1;
    fill_position_list();
    showWall();
}

void WallLayoutPage::cbo_tv_col_Click()
{
    m_typed[1] = false;
    m_layout.row_count = cbo_tv_col->currentIndex() + 1;
    fill_position_list();
    showWall();
}

void WallLayoutPage::cbo_tv_posi_Click()
{
    m_typed[2] = false;
    m_layout.out_position = cbo_tv_posi->currentIndex() + 1;
    showWall();
}

void WallLayoutPage::typedCount(QComboBox *box, int &count)
{
    const QString text = box->currentText();
    const auto v = typedNumber(text);
    if (!v || !(*v > 0 && *v < kMaxCount + 1)) {
        m_messages.exclamation(QStringLiteral("Please type 1 ~ 15!"));
        return;
    }
    count = roundHalfEven(*v);
    showTaken(box, count, text);
    fill_position_list();
    showWall();
}

void WallLayoutPage::cbo_tv_row_Change()
{
    typedCount(cbo_tv_row, m_layout.column_count);
}

void WallLayoutPage::cbo_tv_col_Change()
{
    typedCount(cbo_tv_col, m_layout.row_count);
}

void WallLayoutPage::cbo_tv_posi_Change()
{
    const int n = m_layout.column_count * m_layout.row_count;
    const QString text = cbo_tv_posi->currentText();
    const auto v = typedNumber(text);
    if (!v || !(*v > 0 && *v < n + 1)) {
        m_messages.exclamation(QStringLiteral("Please type 1 ~ %1!").arg(n));
        return;
    }
    m_layout.out_position = roundHalfEven(*v);
    showTaken(cbo_tv_posi, m_layout.out_position, text);
    showWall();
}

void WallLayoutPage::fill_position_list()
{
    const int n = m_layout.column_count * m_layout.row_count;
    cbo_tv_posi->clear();
    cbo_tv_posi->addItems(ui::numbers(1, n, true));
    // The position is kept; the box shows it, chosen or not.
    showPosition();
}

void WallLayoutPage::showPosition()
{
    const int p = m_layout.out_position;
    showTaken(cbo_tv_posi, p, p > 0 ? QStringLiteral(" %1").arg(p) : kPositionRange);
}

void WallLayoutPage::btn_quorin_send_Click()
{
    if (!guard())
        return;
    const LayoutValues &l = m_layout;
    auto inRange = [](int v, int hi) { return v >= 1 && v <= hi; };
    if (!inRange(l.out_channel, 4) || !inRange(l.row_count, kMaxCount) || !inRange(l.column_count, kMaxCount)) {
        m_messages.exclamation(QStringLiteral("Please choose the correct values !"));
        return;
    }
    m_session.run(seq::layout(l.column_count, l.row_count, l.out_channel, l.out_position));
}

// Bezel correction values

QComboBox *WallLayoutPage::bezelBox(int index) const
{
    return index < 4 ? cbo_val_H[index + 1] : cbo_val_V[index - 3];
}

void WallLayoutPage::btn_H_Bezel_send_Click()
{
    if (!guard())
        return;
    if (m_session.settingSelected())
        return;
    // A box without a value would go out as "-1", which no device takes.
    QStringList empty;
    for (int i = 0; i < 8; ++i)
        if (bezelBox(i)->currentIndex() < 0)
            empty << bezelBox(i)->accessibleDescription();
    if (!empty.isEmpty()) {
        m_messages.exclamation(QStringLiteral("Please choose a value in every correction box (%1) !")
                                   .arg(empty.join(QStringLiteral(", "))));
        return;
    }
    std::array<int, 8> values {};
    for (int i = 0; i < 8; ++i)
        values[std::size_t(i)] = bezelBox(i)->currentIndex();
    // The switch on "TV Wall (1)" shows what the device holds now.
    m_session.run(Plan(seq::bezelSend(values)).then(seq::bezelSwitchRead()));
}

void WallLayoutPage::btn_quorin_reset_Click()
{
    if (!guard())
        return;
    if (m_session.busy())
        return;
    for (int i = 0; i < 8; ++i)
        bezelBox(i)->setCurrentIndex(kBezelDefault);
    m_session.run(Plan(seq::wallReset()).then(seq::bypassRead()));
}

void WallLayoutPage::btn_quorin_refresh_Click()
{
    if (!guard())
        return;
    m_session.run(seq::bezelRead());
}

void WallLayoutPage::showValue(Value value, const Reading &reading)
{
    if (value == Value::Bypass) {
        showBypass(reading.number.value_or(1) != 0);
        return;
    }
    for (int i = 0; i < 8; ++i) {
        if (value != (i < 4 ? kBezelH[std::size_t(i)] : kBezelV[std::size_t(i - 4)]))
            continue;
        QComboBox *box = bezelBox(i);
        // A value the list cannot show leaves the box alone; the read goes on.
        if (reading.number && *reading.number >= 0 && *reading.number < box->count())
            box->setCurrentIndex(*reading.number);
        else
            m_session.reportOutOfRange(QStringLiteral("%1 (%2)").arg(box->accessibleDescription(), shown(reading.raw)));
        return;
    }
}

// Output 4 bypass

void WallLayoutPage::opt_ch4_bypass_Click(int index)
{
    if (!guard())
        return;
    // A status read is selecting the option: nothing to send.
    if (m_session.settingSelected())
        return;
    m_session.send(seq::set(Value::Bypass, index == 0 ? 1 : 0), true);
}

} // namespace tv
