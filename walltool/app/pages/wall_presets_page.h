// Page 0, "TV Wall (1)": wall presets and the bezel correction switch.
#pragma once

#include <string_view>

#include "page.h"

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace tv {

class WallPresetsPage : public Page {
    Q_OBJECT
public:
    static constexpr int kPresets = 24;
    // The wall shape each preset button names, by the index it sends.
    static const std::string_view kCaptions[kPresets];

    WallPresetsPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent = nullptr);

    // The "BEZE" reply's effect: selects "ON" or "OFF".
    void showBezel(bool on);

    void btn_tv_fs_Click(int index);
    void opt_bezel_Click(int index);

    QPushButton *btn_tv_fs[kPresets];
    QRadioButton *opt_bezel[2]; // 0 "OFF", 1 "ON"
    QCheckBox *Check1_2; // "ALL IP" of the presets and the switch

protected:
    void showValue(Value value, const Reading &reading) override;
};

} // namespace tv
