#include "wall_presets_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QRadioButton>

#include "ui.h"

namespace tv {

WallPresetsPage::WallPresetsPage(PageHost &host, QWidget *parent)
    : Page(host, 0, parent)
{
    auto *grid = new QGridLayout(this);
    auto *group = new QButtonGroup(this);
    opt_bezel[0] = new QRadioButton(QStringLiteral("OFF"), this);
    opt_bezel[1] = new QRadioButton(QStringLiteral("ON"), this);
    ui::describe(opt_bezel[0], ui::indexed("opt_bezel", 0), QStringLiteral("Bezel Correction OFF"));
    ui::describe(opt_bezel[1], ui::indexed("opt_bezel", 1), QStringLiteral("Bezel Correction ON"));
    group->addButton(opt_bezel[0], 0);
    group->addButton(opt_bezel[1], 1);
    Check1_2 = new QCheckBox(QStringLiteral("ALL IP"), this);
    ui::describe(Check1_2, ui::indexed("Check1", 2), QStringLiteral("ALL IP Wall Presets"));
    auto *caption = ui::label(this, QStringLiteral("lbl_bezel"), QStringLiteral("Bezel Correction"), opt_bezel[1]);
    grid->addWidget(caption, 0, 0);
    grid->addWidget(opt_bezel[1], 0, 1);
    grid->addWidget(opt_bezel[0], 0, 2);
    grid->addWidget(Check1_2, 0, 3);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(4, 1);

    connect(&host.events(), &PageEvents::bezelReported, this, &WallPresetsPage::showBezel);
}

void WallPresetsPage::showBezel(bool on)
{
    opt_bezel[on ? 1 : 0]->setChecked(true);
}

} // namespace tv
