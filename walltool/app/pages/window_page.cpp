#include "window_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "ui.h"
#include "value_binding.h"

namespace tv {

namespace {

// Row captions, and the start of each slider's phrase; the edges' commands
// are the value table's.
constexpr const char *kEdgeCaptions[4] = { "H Start Value", "H End Value", "V Start Value", "V End Value" };

constexpr int kZero = -row(windowValue(0)).min; // slider value of offset 0

} // namespace

WindowPage::WindowPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent)
    : Page(session, messages, entry, parent)
{
    auto *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    // Column captions, a gap, then three rows per edge: the value labels,
    // the sliders, a gap.
    auto labelRow = [](int edge) { return 2 + 3 * edge; };
    grid->setRowMinimumHeight(1, 6);
    for (int edge = 0; edge < 4; ++edge) {
        for (int out = 0; out < 4; ++out) {
            const int i = 4 * edge + out;
            auto *s = new QSlider(Qt::Horizontal, this);
            s->setRange(0, 2 * kZero);
            s->setSingleStep(1);
            s->setPageStep(1);
            s->setValue(0);
            // The value changes once, on release; a drag only moves the thumb.
            s->setTracking(false);
            s->setMinimumWidth(110);
            const QString phrase = QLatin1String(kEdgeCaptions[edge]) + QLatin1Char(' ') + ui::outputNames().at(out);
            ui::describe(s, ui::indexed("HS_A", i), phrase, true);
            HS_A[i] = s;
            value_posi[i] = ui::label(this, ui::indexed("value_posi", i), QStringLiteral("Value"), s);
            value_posi[i]->setAlignment(Qt::AlignCenter);
            grid->addWidget(value_posi[i], labelRow(edge), out + 1);
            grid->addWidget(s, labelRow(edge) + 1, out + 1);
            m_bind[i] = ValueBinding::slider(s, windowValue(i), [this, i](Value, int) { HS_A_Change(i); });
            connect(s, &QSlider::sliderMoved, this, [this, i] { HS_A_Scroll(i); });
        }
        grid->addWidget(
            ui::label(this, ui::indexed("win_lbl", edge), QLatin1String(kEdgeCaptions[edge]), HS_A[4 * edge]),
            labelRow(edge) + 1, 0);
        if (edge < 3)
            grid->setRowMinimumHeight(labelRow(edge) + 2, 10);
    }
    for (int out = 0; out < 4; ++out) {
        auto *l = ui::label(this, ui::indexed("win_lbl", 4 + out), ui::outputNames().at(out), HS_A[out]);
        l->setAlignment(Qt::AlignCenter);
        grid->addWidget(l, 0, out + 1);
    }

    // Right of the grid, beside its top; the slider rows keep their height.
    auto *side = new QVBoxLayout;
    side->setSpacing(6);
    static const char *const captions[] = { "Refresh", "Reset" };
    for (int k = 0; k < 2; ++k) {
        btn_posi[k] = new QPushButton(QLatin1String(captions[k]), this);
        ui::describe(
            btn_posi[k], ui::indexed("btn_posi", k), QStringLiteral("Output Windows ") + QLatin1String(captions[k]));
        connect(btn_posi[k], &QPushButton::clicked, this, [this, k] { btn_posi_Click(k); });
        side->addWidget(btn_posi[k]);
    }
    side->addStretch(1);
    grid->setColumnMinimumWidth(5, 12);
    grid->addLayout(side, labelRow(0), 6, labelRow(3) + 2 - labelRow(0), 1);
    grid->setRowStretch(labelRow(4), 1);
    grid->setColumnStretch(7, 1);
}

QString WindowPage::offsetText(int value)
{
    return value < kZero ? QStringLiteral("-%1").arg(kZero - value) : QStringLiteral("+%1").arg(value - kZero);
}

void WindowPage::HS_A_Change(int i)
{
    if (!guard())
        return;
    // Set by the read-back: neither label nor device is touched.
    if (m_session.settingSelected())
        return;
    const int v = HS_A[i]->value();
    value_posi[i]->setText(offsetText(v));
    m_session.send(toBytes(setLine(m_bind[i]->value(), m_bind[i]->numberAt(v))));
}

void WindowPage::HS_A_Scroll(int i)
{
    if (!guard())
        return;
    value_posi[i]->setText(offsetText(HS_A[i]->sliderPosition()));
}

void WindowPage::btn_posi_Click(int index)
{
    switch (index) {
    case 0: read_output_windows(); break;
    case 1: reset_windows(); break;
    default: break;
    }
}

void WindowPage::setButtonsEnabled(bool enabled)
{
    for (QPushButton *b : btn_posi)
        b->setEnabled(enabled);
}

void WindowPage::read_output_windows()
{
    if (!guard())
        return;
    // One edge (four outputs) per quarter of the progress bar.
    if (m_session.run(seq::windowsRead(), [this](const JobResult &) { setButtonsEnabled(true); }))
        setButtonsEnabled(false);
}

void WindowPage::showValue(Value value, const Reading &reading)
{
    const int i = int(value) - int(windowValue(0));
    if (i < 0 || i >= 16)
        return;
    // A slider set by the read writes nothing; one that cannot stand there
    // is left alone and the read goes on without it.
    if (const QString what = m_bind[i]->show(reading); !what.isEmpty())
        m_session.reportOutOfRange(what);
    else
        value_posi[i]->setText(m_bind[i]->shownValue(reading));
}

void WindowPage::reset_windows()
{
    if (!guard())
        return;
    // Each slider that moves writes its own command through HS_A_Change.
    for (QSlider *s : HS_A) {
        s->setValue(kZero);
        // A failed check has told the operator once; the rest would repeat it.
        if (!m_session.isConnected())
            return;
    }
}

} // namespace tv
