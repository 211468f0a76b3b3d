#include "favourites_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "bypass_bezel_read.h"
#include "control_protocol.h"
#include "messages.h"
#include "page_text.h"
#include "system_query.h"
#include "ui.h"

namespace tv {

using text::line;

FavouritesPage::FavouritesPage(PageHost &host, QWidget *parent)
    : Page(host, 4, parent)
{
    auto *grid = new QGridLayout(this);
    for (int n = 1; n <= 5; ++n) {
        const QString fav = QStringLiteral("FAV %1").arg(n);
        btn_save[n] = new QPushButton(fav, this);
        ui::describe(btn_save[n], ui::indexed("btn_save", n), QStringLiteral("Save ") + fav);
        btn_recall[n] = new QPushButton(fav, this);
        ui::describe(btn_recall[n], ui::indexed("btn_recall", n), QStringLiteral("Recall ") + fav);
        grid->addWidget(btn_save[n], 0, n);
        grid->addWidget(btn_recall[n], 1, n);
        connect(btn_save[n], &QPushButton::clicked, this, [this, n] { btn_save_Click(n); });
        connect(btn_recall[n], &QPushButton::clicked, this, [this, n] { btn_recall_Click(n); });
    }
    Label1[0] = ui::label(this, ui::indexed("Label1", 0), QStringLiteral("Save current wall to"), btn_save[1]);
    Label1[1] = ui::label(this, ui::indexed("Label1", 1), QStringLiteral("Recall saved wall"), btn_recall[1]);
    grid->addWidget(Label1[0], 0, 0);
    grid->addWidget(Label1[1], 1, 0);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(6, 1);

    m_host.connection().registerParser(Family::Recall, [this](std::string_view r) { return parse_recall_reply(r); });
}

bool FavouritesPage::parse_recall_reply(std::string_view reply)
{
    quint8 &step = m_host.steps().step_recall;
    if (step != 1 || !control::hasTag(reply, 1, "RFAV"))
        return false;
    // Any of the five presets acknowledges, whichever was asked for.
    const std::string_view v = control::unitValue(reply, 1);
    if (v.size() != 3 || v[0] != '0' || v[1] != '0' || v[2] < '1' || v[2] > '5')
        return false;
    step = 2;
    return true;
}

void FavouritesPage::btn_save_Click(int n)
{
    if (!m_host.guard())
        return;
    m_host.send(line("SFAVE", { n }), true);
}

void FavouritesPage::btn_recall_Click(int n)
{
    if (!m_host.guard())
        return;
    const auto x = m_host.exchange();
    if (!x->isOpen())
        return;
    m_host.setProgress(0);
    // Every listed device recalls; only the selected one's answer counts.
    x->request(Family::Recall, 1, line("RFAVE", { n }), true, 2);
    if (x->gone() || !x->ok())
        return;
    const bool ok = read_bypass_bezel_state(*x);
    if (x->gone() || !ok)
        return;
    m_host.setProgress(100);
    m_host.messages().plain(QStringLiteral("Recall completed !"));
}

bool FavouritesPage::read_bypass_bezel_state(Exchange &x)
{
    return tv::read_bypass_bezel_state(m_host, x);
}

} // namespace tv
