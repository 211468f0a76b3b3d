#include "page.h"

#include "ui.h"

namespace tv {

Page::Page(PageHost &host, int index, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_index(index)
{
    static const char *const pageNames[] = { "TV Wall (1) Page", "TV Wall (2) Page", "I/O Setup Page",
        "Image Adjust Page", "TV Wall (4) Page", "TV Wall (3) Page" };
    ui::describe(this, ui::indexed("frame_control", index), QString::fromLatin1(pageNames[index]), true);
    connect(&host.events(), &PageEvents::valueChanged, this, [this](Value v, const Reading &r) {
        if (r.state == Reading::State::Read)
            showValue(v, r);
    });
}

} // namespace tv
