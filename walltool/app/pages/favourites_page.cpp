#include "favourites_page.h"

namespace tv {

FavouritesPage::FavouritesPage(PageHost &host, QWidget *parent)
    : Page(host, 4, parent)
{
}

} // namespace tv
