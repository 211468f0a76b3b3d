// Page 2, "I/O Setup": output resolution, OSD settings and mute.
#pragma once

#include "page.h"

class QComboBox;

namespace tv {

class IoPage : public Page {
    Q_OBJECT
public:
    explicit IoPage(PageHost &host, QWidget *parent = nullptr);

    static const QStringList &reso_names();

    QComboBox *cbo_reso;
    QComboBox *cbo_info_play;
    QComboBox *cbo_osd[2]; // H offset, V offset
    QComboBox *cbo_osd_time;
    QComboBox *cbo_osd_gain;
};

} // namespace tv
