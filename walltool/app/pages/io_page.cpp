#include "io_page.h"

#include <QComboBox>
#include <QGridLayout>

#include "ui.h"

namespace tv {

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
    auto *grid = new QGridLayout(this);
    cbo_reso = ui::combo(this, QStringLiteral("cbo_reso"), QStringLiteral("Output Resolution"), reso_names());
    cbo_info_play = ui::combo(this, QStringLiteral("cbo_info_play"), QStringLiteral("OSD Auto Display"),
        { QStringLiteral("OFF"), QStringLiteral("ON") });
    cbo_osd[0] = ui::combo(this, ui::indexed("cbo_osd", 0), QStringLiteral("OSD H Offset"), ui::numbers(0, 20), true,
        QStringLiteral("0~20"));
    cbo_osd[1] = ui::combo(this, ui::indexed("cbo_osd", 1), QStringLiteral("OSD V Offset"), ui::numbers(0, 20), true,
        QStringLiteral("0~20"));
    cbo_osd_time
        = ui::combo(this, QStringLiteral("cbo_osd_time"), QStringLiteral("OSD Display Timeout"), ui::numbers(2, 50));
    cbo_osd_gain = ui::combo(this, QStringLiteral("cbo_osd_gain"), QStringLiteral("OSD Gain Correction"),
        ui::numbers(0, 10), true, QStringLiteral("0~10"));

    struct Cell {
        QComboBox *box;
        int lbl;
        const char *caption;
        int row, col;
    };
    const Cell cells[] = { { cbo_reso, 0, "Output Resolution", 0, 0 }, { cbo_info_play, 1, "OSD Auto Display", 2, 0 },
        { cbo_osd_time, 4, "OSD Display Timeout", 4, 0 }, { cbo_osd[0], 2, "OSD H Offset", 0, 1 },
        { cbo_osd[1], 3, "OSD V Offset", 2, 1 }, { cbo_osd_gain, 5, "OSD Gain Correction", 4, 1 } };
    for (const Cell &c : cells) {
        grid->addWidget(
            ui::label(this, ui::indexed("io_lbl", c.lbl), QString::fromLatin1(c.caption), c.box), c.row, c.col);
        grid->addWidget(c.box, c.row + 1, c.col);
    }
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(2, 1);
}

} // namespace tv
