// Common shape of the six feature pages (frame_control 0..5): each builds
// its widgets and handlers, shows the selected controller's values as they
// are read, and turns the operator's actions into sequences.
#pragma once

#include <QWidget>

#include "page_host.h"

namespace tv {

class Page : public QWidget {
    Q_OBJECT
public:
    Page(PageHost &host, int index, QWidget *parent = nullptr);

    int index() const { return m_index; }

protected:
    // A value of the selected controller as it was just read: the page
    // shows it, or reports that its control cannot.
    virtual void showValue(Value value, const Reading &reading)
    {
        Q_UNUSED(value);
        Q_UNUSED(reading);
    }

    PageHost &m_host;
    int m_index;
};

} // namespace tv
