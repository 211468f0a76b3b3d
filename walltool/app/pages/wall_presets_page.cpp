#include "wall_presets_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "control_protocol.h"
#include "page_text.h"
#include "ui.h"
#include "value_binding.h"

namespace tv {

using text::line;

const std::string_view WallPresetsPage::kCaptions[kPresets] = {
    "1x1", "2x2", "3x3", "4x4", "5x5", "6x6", // line 1
    "2x3", "3x2", "3x4", "4x2", "4x3", "4x5", // line 2
    "1x2", "2x1", "1x3", "3x1", "1x4", "4x1", // line 3
    "2x4", "3x5", "5x4", "5x3", "6x2", "6x3", // line 4
};

namespace {

constexpr int kPerLine = 6;

} // namespace

WallPresetsPage::WallPresetsPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent)
    : Page(session, messages, entry, parent)
{
    auto *presets = new QGroupBox(QStringLiteral("Wall Presets"), this);
    ui::describe(presets, QStringLiteral("fra_tv_fs"), QStringLiteral("Wall Presets"));
    auto *buttons = new QGridLayout(presets);
    int widest = 0;
    for (int i = 0; i < kPresets; ++i) {
        const QString caption = QString::fromLatin1(kCaptions[i].data(), qsizetype(kCaptions[i].size()));
        btn_tv_fs[i] = new QPushButton(caption, presets);
        ui::describe(btn_tv_fs[i], ui::indexed("btn_tv_fs", i), QStringLiteral("Wall Preset ") + caption);
        widest = std::max(widest, btn_tv_fs[i]->sizeHint().width());
        buttons->addWidget(btn_tv_fs[i], i / kPerLine, i % kPerLine);
        connect(btn_tv_fs[i], &QPushButton::clicked, this, [this, i] { btn_tv_fs_Click(i); });
    }
    // One width for all: a grid sharing spare pixels would make some wider.
    for (QPushButton *b : btn_tv_fs) {
        b->setMinimumWidth(widest);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    auto *group = new QButtonGroup(this);
    opt_bezel[0] = new QRadioButton(choiceText(Value::BezelSwitch, 0), this);
    opt_bezel[1] = new QRadioButton(choiceText(Value::BezelSwitch, 1), this);
    ui::describe(opt_bezel[0], ui::indexed("opt_bezel", 0), QStringLiteral("Bezel Correction OFF"));
    ui::describe(opt_bezel[1], ui::indexed("opt_bezel", 1), QStringLiteral("Bezel Correction ON"));
    group->addButton(opt_bezel[0], 0);
    group->addButton(opt_bezel[1], 1);
    Check1_2 = new QCheckBox(QStringLiteral("ALL IP"), this);
    ui::describe(Check1_2, ui::indexed("Check1", 2), QStringLiteral("ALL IP Wall Presets and Bezel"));
    auto *caption = ui::label(this, QStringLiteral("lbl_bezel"), QStringLiteral("Bezel Correction"), opt_bezel[1]);

    auto *bezel = new QHBoxLayout;
    bezel->addWidget(caption);
    bezel->addSpacing(12);
    bezel->addWidget(opt_bezel[1]);
    bezel->addWidget(opt_bezel[0]);
    bezel->addSpacing(24);
    bezel->addWidget(Check1_2);
    bezel->addStretch(1);

    auto *presetsLine = new QHBoxLayout;
    presetsLine->addWidget(presets);
    presetsLine->addStretch(1);
    auto *page = new QVBoxLayout(this);
    page->addLayout(presetsLine);
    page->addLayout(bezel);
    page->addStretch(1);

    // Only the operator's click sends: the selection a "BEZE" reply makes
    // must not echo back to the device.
    for (int i = 0; i < 2; ++i)
        connect(opt_bezel[i], &QRadioButton::clicked, this, [this, i] { opt_bezel_Click(i); });
}

void WallPresetsPage::showValue(Value value, const Reading &reading)
{
    if (value == Value::BezelSwitch)
        showBezel(reading.number.value_or(1) != 0);
}

void WallPresetsPage::showBezel(bool on)
{
    opt_bezel[on ? 1 : 0]->setChecked(true);
}

void WallPresetsPage::btn_tv_fs_Click(int index)
{
    if (index < 0 || index >= kPresets)
        return;
    if (!guard())
        return;
    // With "ALL IP" every device applies it; the selected one's "HOTK" counts.
    // A preset can change the bypass of output 4: show what the device holds.
    m_session.run(Plan(seq::wallPreset(index, Check1_2->isChecked())).then(seq::bypassRead()));
}

void WallPresetsPage::opt_bezel_Click(int index)
{
    if (!guard())
        return;
    // A status sequence is under way (it may be selecting the switch itself).
    if (m_session.settingSelected())
        return;
    if (index != 0 && index != 1)
        return;
    m_session.send(seq::set(Value::BezelSwitch, index), Check1_2->isChecked());
}

} // namespace tv
