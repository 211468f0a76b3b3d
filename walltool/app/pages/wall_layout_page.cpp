#include "wall_layout_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QRadioButton>

#include "ui.h"

namespace tv {

WallLayoutPage::WallLayoutPage(PageHost &host, QWidget *parent)
    : Page(host, 1, parent)
{
    auto *grid = new QGridLayout(this);
    const QStringList counts = ui::numbers(1, 15, true);
    cbo_tv_row = ui::combo(
        this, QStringLiteral("cbo_tv_row"), QStringLiteral("Wall Column Count"), counts, true, QStringLiteral("1~15"));
    cbo_tv_col = ui::combo(
        this, QStringLiteral("cbo_tv_col"), QStringLiteral("Wall Row Count"), counts, true, QStringLiteral("1~15"));
    cbo_tv_ch = ui::combo(this, QStringLiteral("cbo_tv_ch"), QStringLiteral("Wall Output"), ui::outputNames());
    grid->addWidget(ui::label(this, ui::indexed("tv_lbl", 0), QStringLiteral("Column"), cbo_tv_row), 0, 0);
    grid->addWidget(ui::label(this, ui::indexed("tv_lbl", 1), QStringLiteral("Row"), cbo_tv_col), 0, 1);
    grid->addWidget(ui::label(this, ui::indexed("tv_lbl", 2), QStringLiteral("Output"), cbo_tv_ch), 0, 2);
    grid->addWidget(cbo_tv_row, 1, 0);
    grid->addWidget(cbo_tv_col, 1, 1);
    grid->addWidget(cbo_tv_ch, 1, 2);

    const QStringList values = ui::numbers(0, 255, true);
    for (int k = 1; k <= 4; ++k) {
        const QString out = ui::outputNames().at(k - 1);
        cbo_val_H[k] = ui::combo(this, ui::indexed("cbo_val_H", k), QStringLiteral("H Correction ") + out, values);
        cbo_val_V[k] = ui::combo(this, ui::indexed("cbo_val_V", k), QStringLiteral("V Correction ") + out, values);
        grid->addWidget(ui::label(this, ui::indexed("lbl_bezel_out", k), out, cbo_val_H[k]), 2, k);
        grid->addWidget(cbo_val_H[k], 3, k);
        grid->addWidget(cbo_val_V[k], 4, k);
    }
    grid->addWidget(ui::label(this, QStringLiteral("lbl_bezel_h"), QStringLiteral("H Correction"), cbo_val_H[1]), 3, 0);
    grid->addWidget(ui::label(this, QStringLiteral("lbl_bezel_v"), QStringLiteral("V Correction"), cbo_val_V[1]), 4, 0);

    auto *group = new QButtonGroup(this);
    opt_ch4_bypass[0] = new QRadioButton(QStringLiteral("ON"), this);
    opt_ch4_bypass[1] = new QRadioButton(QStringLiteral("OFF"), this);
    ui::describe(opt_ch4_bypass[0], ui::indexed("opt_ch4_bypass", 0), QStringLiteral("Output Ch.4 Bypass ON"));
    ui::describe(opt_ch4_bypass[1], ui::indexed("opt_ch4_bypass", 1), QStringLiteral("Output Ch.4 Bypass OFF"));
    group->addButton(opt_ch4_bypass[0], 0);
    group->addButton(opt_ch4_bypass[1], 1);
    grid->addWidget(
        ui::label(this, QStringLiteral("lbl_bypass"), QStringLiteral("Output Ch.4 Bypass"), opt_ch4_bypass[0]), 5, 0);
    grid->addWidget(opt_ch4_bypass[0], 5, 1);
    grid->addWidget(opt_ch4_bypass[1], 5, 2);
    grid->setRowStretch(6, 1);

    connect(&host.events(), &PageEvents::bypassReported, this, &WallLayoutPage::showBypass);
}

void WallLayoutPage::showBypass(bool on)
{
    opt_ch4_bypass[on ? 0 : 1]->setChecked(true);
}

} // namespace tv
