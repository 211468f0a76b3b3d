#include "window_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "control_protocol.h"
#include "page_text.h"
#include "read_table.h"
#include "ui.h"

namespace tv {

using text::shown;

namespace {

struct Edge {
    const char *caption; // row caption, and the start of each slider's phrase
    std::string_view minus, plus; // set mnemonics for a negative / other offset
    std::string_view marker; // columns 8-11 of a read reply for a zero or positive offset
};
constexpr Edge kEdges[4] = {
    { "H Start Value", "SMCHS", "SPCHS", "PHSV" },
    { "H End Value", "SMCHE", "SPCHE", "PHEV" },
    { "V Start Value", "SMCVS", "SPCVS", "PVSV" },
    { "V End Value", "SMCVE", "SPCVE", "PVEV" },
};

// Slider i is read at step i + 1; its tag stands in unit 1, the marker and
// the magnitude in unit 2.
constexpr ReadRow kWindowRows[] = {
    { "RCHS 1", "CHSC", 1, 1, 2 },
    { "RCHS 2", "CHSC", 1, 2, 2 },
    { "RCHS 3", "CHSC", 1, 3, 2 },
    { "RCHS 4", "CHSC", 1, 4, 2 },
    { "RCHE 1", "CHEC", 1, 5, 2 },
    { "RCHE 2", "CHEC", 1, 6, 2 },
    { "RCHE 3", "CHEC", 1, 7, 2 },
    { "RCHE 4", "CHEC", 1, 8, 2 },
    { "RCVS 1", "CVSC", 1, 9, 2 },
    { "RCVS 2", "CVSC", 1, 10, 2 },
    { "RCVS 3", "CVSC", 1, 11, 2 },
    { "RCVS 4", "CVSC", 1, 12, 2 },
    { "RCVE 1", "CVEC", 1, 13, 2 },
    { "RCVE 2", "CVEC", 1, 14, 2 },
    { "RCVE 3", "CVEC", 1, 15, 2 },
    { "RCVE 4", "CVEC", 1, 16, 2 },
};
constexpr ReadTable kWindowRead { Family::WindowRead, kWindowRows };

constexpr int kZero = 255; // slider value of offset 0
constexpr int kMaxMagnitude = 255;

QByteArray stepLine(std::string_view mnemonic, int output, int magnitude)
{
    const std::string l = control::windowStepLine(mnemonic, output, magnitude);
    return QByteArray(l.data(), qsizetype(l.size()));
}

} // namespace

WindowPage::WindowPage(PageHost &host, QWidget *parent)
    : Page(host, 5, parent)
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
            const QString phrase = QLatin1String(kEdges[edge].caption) + QLatin1Char(' ') + ui::outputNames().at(out);
            ui::describe(s, ui::indexed("HS_A", i), phrase, true);
            HS_A[i] = s;
            value_posi[i] = ui::label(this, ui::indexed("value_posi", i), QStringLiteral("Value"), s);
            value_posi[i]->setAlignment(Qt::AlignCenter);
            grid->addWidget(value_posi[i], labelRow(edge), out + 1);
            grid->addWidget(s, labelRow(edge) + 1, out + 1);
            connect(s, &QSlider::valueChanged, this, [this, i] { HS_A_Change(i); });
            connect(s, &QSlider::sliderMoved, this, [this, i] { HS_A_Scroll(i); });
        }
        grid->addWidget(
            ui::label(this, ui::indexed("win_lbl", edge), QLatin1String(kEdges[edge].caption), HS_A[4 * edge]),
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

    m_host.connection().registerParser(
        Family::WindowRead, [this](std::string_view r) { return parse_window_reply(r); });
}

QString WindowPage::offsetText(int value)
{
    return value < kZero ? QStringLiteral("-%1").arg(kZero - value) : QStringLiteral("+%1").arg(value - kZero);
}

void WindowPage::HS_A_Change(int i)
{
    if (!m_host.guard())
        return;
    // Set by the read-back: neither label nor device is touched.
    if (m_host.steps().step_window_read != 0)
        return;
    const Edge &e = kEdges[i / 4];
    const int n = i % 4 + 1;
    const int v = HS_A[i]->value();
    value_posi[i]->setText(offsetText(v));
    m_host.send(v < kZero ? stepLine(e.minus, n, kZero - v) : stepLine(e.plus, n, v - kZero));
}

void WindowPage::HS_A_Scroll(int i)
{
    if (!m_host.guard())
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
    if (!m_host.guard())
        return;
    const auto x = m_host.exchange();
    if (!x->isOpen())
        return;
    setButtonsEnabled(false);
    m_host.setProgress(0);
    // One edge (four outputs) per quarter of the progress bar.
    for (int edge = 0; edge < 4; ++edge) {
        x->run(ReadTable(Family::WindowRead, std::span(kWindowRows).subspan(std::size_t(4 * edge), 4)));
        if (x->gone())
            return;
        if (!x->ok())
            break;
        m_host.setProgress(25 * (edge + 1));
    }
    setButtonsEnabled(true);
}

bool WindowPage::parse_window_reply(std::string_view reply)
{
    quint8 &step = m_host.steps().step_window_read;
    const ReadRow *row = kWindowRead.match(reply, step);
    if (!row)
        return false;
    // A reply cut short of its magnitude answers nothing.
    const std::string_view magnitude = control::unitValue(reply, 2);
    if (magnitude.size() != 3)
        return false;
    const int i = kWindowRead.indexOf(row);
    const auto m = control::unitNumber(reply, 2);
    if (!m) {
        // A magnitude that is no number: the slider keeps its value and the
        // read goes on, the value as the device sent it named at the end.
        m_host.reportOutOfRange(QStringLiteral("%1 (%2)").arg(HS_A[i]->accessibleDescription(), shown(magnitude)));
        ++step;
        return true;
    }
    const bool plus = control::unitTag(reply, 2) == kEdges[i / 4].marker;
    const QString text = (plus ? QStringLiteral("+%1") : QStringLiteral("-%1")).arg(*m);
    if (*m > kMaxMagnitude) {
        // The slider cannot stand there; the read goes on without it.
        m_host.reportOutOfRange(QStringLiteral("%1 (%2)").arg(HS_A[i]->accessibleDescription(), text));
    } else {
        HS_A[i]->setValue(plus ? kZero + *m : kZero - *m);
        value_posi[i]->setText(text);
    }
    ++step;
    return true;
}

void WindowPage::reset_windows()
{
    if (!m_host.guard())
        return;
    // Each slider that moves writes its own command through HS_A_Change.
    for (QSlider *s : HS_A) {
        s->setValue(kZero);
        // A failed check has told the operator once; the rest would repeat it.
        if (!m_host.isConnected())
            return;
    }
}

} // namespace tv
