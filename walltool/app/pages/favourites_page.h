// Page 4, "TV Wall (4)": favourite presets, saved and recalled on every
// listed device.
#pragma once

#include <string_view>

#include "page.h"

class QLabel;
class QPushButton;

namespace tv {

class FavouritesPage : public Page {
    Q_OBJECT
public:
    FavouritesPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent = nullptr);

    // Stores the wall settings of every listed device in its preset n (1..5).
    void btn_save_Click(int n);
    // Brings preset n back on every listed device, then re-reads what the
    // selected one now holds.
    void btn_recall_Click(int n);

    QLabel *Label1[2] {}; // headings of the save and the recall row
    QPushButton *btn_save[6] {}; // 1..5
    QPushButton *btn_recall[6] {}; // 1..5
};

} // namespace tv
