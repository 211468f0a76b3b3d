// Common shape of the six feature pages (frame_control 0..5): each builds
// its widgets, owns its handlers and its reply parsers, registers them with
// the connection by family, and reads its part back during Refresh.
#pragma once

#include <QWidget>

#include "page_host.h"

namespace tv {

class Page : public QWidget, public RefreshReader {
    Q_OBJECT
public:
    Page(PageHost &host, int index, QWidget *parent = nullptr);

    int index() const { return m_index; }

protected:
    PageHost &m_host;
    int m_index;
};

} // namespace tv
