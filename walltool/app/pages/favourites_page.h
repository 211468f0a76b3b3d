// Page 4, "TV Wall (4)": favourite presets.
#pragma once

#include "page.h"

namespace tv {

class FavouritesPage : public Page {
    Q_OBJECT
public:
    explicit FavouritesPage(PageHost &host, QWidget *parent = nullptr);
};

} // namespace tv
