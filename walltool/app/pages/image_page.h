// Page 3, "Image Adjust": brightness, contrast, saturation and hue of the
// four outputs.
#pragma once

#include "page.h"

class QComboBox;

namespace tv {

class ImagePage : public Page {
    Q_OBJECT
public:
    explicit ImagePage(PageHost &host, QWidget *parent = nullptr);

    // Index 1..4 = OUT A..OUT D, also the output number on the wire.
    QComboBox *cbo_image_bri[5] {};
    QComboBox *cbo_image_con[5] {};
    QComboBox *cbo_image_sat[5] {};
    QComboBox *cbo_image_hue[5] {};
};

} // namespace tv
