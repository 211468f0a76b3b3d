#include "image_page.h"

#include <QComboBox>
#include <QGridLayout>

#include "ui.h"

namespace tv {

ImagePage::ImagePage(PageHost &host, QWidget *parent)
    : Page(host, 3, parent)
{
    auto *grid = new QGridLayout(this);
    struct Row {
        QComboBox **boxes;
        const char *name;
        const char *caption;
    };
    const Row rows[]
        = { { cbo_image_bri, "cbo_image_bri", "Brightness" }, { cbo_image_con, "cbo_image_con", "Contrast" },
              { cbo_image_sat, "cbo_image_sat", "Saturation" }, { cbo_image_hue, "cbo_image_hue", "Hue" } };
    static const char *const columns[] = { "OUT A", "OUT B", "OUT C", "OUT D" };
    const QStringList values = ui::numbers(0, 100);
    for (int r = 0; r < 4; ++r) {
        const QString caption = QString::fromLatin1(rows[r].caption);
        for (int k = 1; k <= 4; ++k) {
            rows[r].boxes[k] = ui::combo(this, ui::indexed(rows[r].name, k),
                caption + QStringLiteral(" Out ") + QLatin1Char(char('A' + k - 1)), values, true,
                QStringLiteral("0~100"));
            grid->addWidget(rows[r].boxes[k], r + 1, k);
        }
        grid->addWidget(ui::label(this, ui::indexed("img_lbl", r), caption, rows[r].boxes[1]), r + 1, 0);
    }
    for (int k = 1; k <= 4; ++k)
        grid->addWidget(
            ui::label(this, ui::indexed("img_lbl", 4 + k), QString::fromLatin1(columns[k - 1]), cbo_image_bri[k]), 0,
            k);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(5, 1);
}

} // namespace tv
