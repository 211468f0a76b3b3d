#include "favourites_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "control_protocol.h"
#include "messages.h"
#include "page_text.h"
#include "ui.h"

namespace tv {

using text::line;

FavouritesPage::FavouritesPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent)
    : Page(session, messages, entry, parent)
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
}

void FavouritesPage::btn_save_Click(int n)
{
    if (!guard())
        return;
    m_session.send(line("SFAVE", { n }), true);
}

void FavouritesPage::btn_recall_Click(int n)
{
    if (!guard())
        return;
    // Every listed device recalls; only the selected one's answer counts.
    // Then `read_bypass_bezel_state`: what the selected one holds now.
    Plan recall(seq::recall(n));
    recall.startProgress = 0;
    recall.sequences.back().progress = 20;
    recall.then(seq::bypassRead(40)).then(seq::bezelSwitchRead(60)).then(seq::bezelRead(100));
    m_session.run(std::move(recall), [this](const JobResult &r) {
        if (r.outcome == Outcome::Done)
            m_messages.plain(QStringLiteral("Recall completed !") + m_session.takeNotSent());
    });
}

} // namespace tv
