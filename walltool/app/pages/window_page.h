// Page 5, "TV Wall (3)": the manual output windows, 16 edge sliders.
#pragma once

#include <string_view>

#include "page.h"

class QLabel;
class QPushButton;
class QSlider;

namespace tv {

class ValueBinding;

class WindowPage : public Page {
    Q_OBJECT
public:
    WindowPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent = nullptr);

    // A completed change of slider i (release, key or track step, a value
    // set by the program): writes its offset to the selected device.
    void HS_A_Change(int i);
    // The thumb of slider i being dragged: the label follows, nothing is written.
    void HS_A_Scroll(int i);
    void btn_posi_Click(int index);
    // Reads all 16 offsets back from the selected device.
    void read_output_windows();

    // "-12", "+0", "+40" for a slider value 0..510.
    static QString offsetText(int value);

    // i = 4 * edge + output; edge 0 H start, 1 H end, 2 V start, 3 V end.
    QSlider *HS_A[16] {};
    QLabel *value_posi[16] {};
    QPushButton *btn_posi[2] {}; // "Refresh", "Reset"

protected:
    void showValue(Value value, const Reading &reading) override;

private:
    void reset_windows();
    void setButtonsEnabled(bool enabled);

    ValueBinding *m_bind[16] {}; // HS_A[i] to windowValue(i)
};

} // namespace tv
