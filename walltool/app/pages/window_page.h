// Page 5, "TV Wall (3)": the manual output windows, 16 edge sliders.
#pragma once

#include "page.h"

class QSlider;

namespace tv {

class WindowPage : public Page {
    Q_OBJECT
public:
    explicit WindowPage(PageHost &host, QWidget *parent = nullptr);

    // i = 4 * edge + output; edge 0 H start, 1 H end, 2 V start, 3 V end.
    QSlider *HS_A[16] {};
};

} // namespace tv
