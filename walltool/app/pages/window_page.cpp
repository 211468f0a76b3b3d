#include "window_page.h"

#include <QGridLayout>
#include <QSlider>

#include "ui.h"

namespace tv {

WindowPage::WindowPage(PageHost &host, QWidget *parent)
    : Page(host, 5, parent)
{
    auto *grid = new QGridLayout(this);
    static const char *const edges[] = { "H Start", "H End", "V Start", "V End" };
    for (int edge = 0; edge < 4; ++edge) {
        for (int out = 0; out < 4; ++out) {
            const int i = 4 * edge + out;
            auto *s = new QSlider(Qt::Horizontal, this);
            s->setRange(0, 510);
            const QString phrase
                = QStringLiteral("%1 Value %2").arg(QLatin1String(edges[edge]), ui::outputNames().at(out));
            ui::describe(s, ui::indexed("HS_A", i), phrase, true);
            HS_A[i] = s;
            grid->addWidget(s, edge + 1, out + 1);
        }
        grid->addWidget(ui::label(this, ui::indexed("win_lbl", edge), QString::fromLatin1(edges[edge]), HS_A[4 * edge]),
            edge + 1, 0);
    }
    for (int out = 0; out < 4; ++out)
        grid->addWidget(
            ui::label(this, ui::indexed("win_lbl", 4 + out), ui::outputNames().at(out), HS_A[out]), 0, out + 1);
    grid->setRowStretch(5, 1);
}

} // namespace tv
