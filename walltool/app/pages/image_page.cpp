#include "image_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

#include "control_protocol.h"
#include "messages.h"
#include "page_text.h"
#include "ui.h"
#include "value_binding.h"

namespace tv {

namespace {

struct RowInfo {
    const char *caption;
    const char *boxName;
};
constexpr RowInfo kRows[4] = {
    { "Brightness", "cbo_image_bri" },
    { "Contrast", "cbo_image_con" },
    { "Saturation", "cbo_image_sat" },
    { "Hue", "cbo_image_hue" },
};

// The values of each row, OUT A..OUT D.
constexpr const OutputValues *kValuesOf[4] = { &kBrightness, &kContrast, &kSaturation, &kHue };

// A typed value: an optionally signed decimal number with blanks around it,
// greater than min - 1 and less than max + 1. Digits are ASCII only: the
// text goes out as typed.
bool typedInRange(const QString &text, const ValueRow &r)
{
    static const QRegularExpression number(QStringLiteral("^ *[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+) *$"));
    if (!number.match(text).hasMatch())
        return false;
    const double v = text.trimmed().toDouble();
    return v > r.min - 1 && v < r.max + 1;
}

// Device text in a message: control characters would garble it.
} // namespace

ImagePage::ImagePage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent)
    : Page(session, messages, entry, parent)
{
    static const char *const columns[] = { "OUT A", "OUT B", "OUT C", "OUT D" };
    auto button = [this](int index, const QString &caption, const QString &phrase) {
        btn_img_rst[index] = new QPushButton(caption, this);
        ui::describe(btn_img_rst[index], ui::indexed("btn_img_rst", index), phrase);
    };

    // Row labels in column 0, the four boxes in 1..4, the row's "Reset" and
    // "ALL IP" after them; the page's own two buttons apart at the right.
    auto *grid = new QGridLayout(this);
    for (int r = 0; r < 4; ++r) {
        const QString caption = QString::fromLatin1(kRows[r].caption);
        for (int k = 1; k <= 4; ++k) {
            const Value v = (*kValuesOf[r])[std::size_t(k - 1)];
            QComboBox *b = ui::combo(this, ui::indexed(kRows[r].boxName, k),
                caption + QStringLiteral(" Out ") + QLatin1Char(char('A' + k - 1)), choiceItems(v), true,
                QStringLiteral("%1~%2").arg(row(v).min).arg(row(v).max));
            b->setMinimumContentsLength(5); // "0~100" shows whole
            m_boxes[r][k] = b;
            grid->addWidget(b, r + 1, k);
            m_bind[r][k] = ValueBinding::combo(b, v, [this, r, k](Value, int) { cbo_image_Click(Row(r), k); });
            // Qt picks the entry that matches typed text when editing ends
            // (Enter, leaving the box) and reports it as a choice: a typed
            // value would go out twice, the second time unchecked.
            disconnect(b->lineEdit(), &QLineEdit::editingFinished, b, nullptr);
            // The box takes the keys; a test or an assistive tool may hand
            // them to its line edit instead.
            b->installEventFilter(this);
            b->lineEdit()->installEventFilter(this);
        }
        img_lbl[r] = ui::label(this, ui::indexed("img_lbl", r), caption, m_boxes[r][1]);
        grid->addWidget(img_lbl[r], r + 1, 0);
        button(r, QStringLiteral("Reset"), caption + QStringLiteral(" Reset"));
        grid->addWidget(btn_img_rst[r], r + 1, 5);
        Chk_img[r] = new QCheckBox(QStringLiteral("ALL IP"), this);
        ui::describe(
            Chk_img[r], ui::indexed("Chk_img", r), QStringLiteral("ALL IP ") + caption + QStringLiteral(" Reset"));
        grid->addWidget(Chk_img[r], r + 1, 6);
    }
    for (int k = 1; k <= 4; ++k) {
        img_lbl[4 + k]
            = ui::label(this, ui::indexed("img_lbl", 4 + k), QString::fromLatin1(columns[k - 1]), cbo_image_bri[k]);
        grid->addWidget(img_lbl[4 + k], 0, k, Qt::AlignBottom);
    }
    button(4, QStringLiteral("Picture Reset"), QStringLiteral("Picture Reset"));
    button(5, QStringLiteral("Refresh"), QStringLiteral("Image Refresh"));
    grid->setColumnMinimumWidth(7, 24);
    grid->addWidget(btn_img_rst[4], 1, 8);
    grid->addWidget(btn_img_rst[5], 2, 8);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(9, 1);

    for (int i = 0; i < 6; ++i)
        connect(btn_img_rst[i], &QPushButton::clicked, this, [this, i] { btn_img_rst_Click(i); });
}

bool ImagePage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        for (int r = 0; r < 4; ++r)
            for (int k = 1; k <= 4; ++k) {
                QComboBox *b = m_boxes[r][k];
                if (watched == b || watched == b->lineEdit())
                    return !cbo_image_KeyDown(Row(r), k, static_cast<QKeyEvent *>(event)->key());
            }
    }
    return Page::eventFilter(watched, event);
}

void ImagePage::cbo_image_Click(Row row, int index)
{
    if (!guard())
        return;
    // A running read-back or reset is selecting the entry: nothing to send.
    if (m_session.settingSelected())
        return;
    const int position = box(row, index)->currentIndex();
    if (position < 0)
        return;
    const ValueBinding *b = m_bind[row][index];
    m_session.send(seq::set(b->value(), b->numberAt(position)));
}

bool ImagePage::cbo_image_KeyDown(Row row, int index, int key)
{
    if (!guard())
        return false;
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return true;
    // Enter belongs to the page: the box does nothing more with it.
    const ValueRow &r = tv::row((*kValuesOf[row])[std::size_t(index - 1)]);
    const QString text = box(row, index)->currentText();
    if (!typedInRange(text, r)) {
        m_messages.exclamation(QStringLiteral("Please type %1 ~ %2").arg(r.min).arg(r.max));
        return false;
    }
    m_session.send(toBytes(setLine(r.id, text.toStdString())));
    return false;
}

void ImagePage::btn_img_rst_Click(int index)
{
    if (index < 0 || index > 5)
        return;
    if (index == 5) {
        image_refresh();
        return;
    }
    if (!guard())
        return;
    if (index < 4) {
        reset({ Row(index) }, seq::imageReset(index + 1, Chk_img[index]->isChecked()));
        return;
    }
    QPointer<ImagePage> self(this);
    const bool allIp = m_messages.question(QStringLiteral("Reset All IP ?"));
    if (!self)
        return;
    reset({ Brightness, Contrast, Saturation, Hue }, seq::imageReset(0, allIp));
}

void ImagePage::reset(const std::initializer_list<Row> &rows, Sequence reset)
{
    if (m_session.busy())
        return;
    // Shown at once, whatever the device answers.
    for (Row r : rows)
        for (int k = 1; k <= 4; ++k)
            m_bind[r][k]->set(tv::row(m_bind[r][k]->value()).defaultValue);
    m_session.run(std::move(reset));
}

void ImagePage::image_refresh()
{
    if (!guard())
        return;
    QPushButton *refresh = btn_img_rst[5];
    if (!m_session.run(seq::imageRead(), [refresh](const JobResult &) { refresh->setEnabled(true); }))
        return;
    refresh->setEnabled(false);
}

void ImagePage::showValue(Value value, const Reading &reading)
{
    for (int r = 0; r < 4; ++r)
        for (int k = 1; k <= 4; ++k) {
            if (m_bind[r][k]->value() != value)
                continue;
            // A value the list cannot show leaves the box alone; the read goes on.
            if (const QString what = m_bind[r][k]->show(reading); !what.isEmpty())
                m_session.reportOutOfRange(what);
            return;
        }
}

} // namespace tv
