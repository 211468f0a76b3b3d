// Page 3, "Image Adjust": brightness, contrast, saturation and hue of the
// four outputs, their resets and their read-back.
#pragma once

#include <initializer_list>
#include <string_view>

#include "page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace tv {

class ValueBinding;

class ImagePage : public Page {
    Q_OBJECT
public:
    ImagePage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent = nullptr);

    // The parameter rows, in the order of their reset numbers.
    enum Row { Brightness, Contrast, Saturation, Hue };

    // A value chosen from a box's list (index 1..4) goes to the selected device.
    void cbo_image_bri_Click(int index) { cbo_image_Click(Brightness, index); }
    void cbo_image_con_Click(int index) { cbo_image_Click(Contrast, index); }
    void cbo_image_sat_Click(int index) { cbo_image_Click(Saturation, index); }
    void cbo_image_hue_Click(int index) { cbo_image_Click(Hue, index); }
    void cbo_image_Click(Row row, int index);
    // A key in a box: on Enter the typed value goes out. False when the key
    // must not reach the box (the device is not connected, or it was Enter).
    bool cbo_image_KeyDown(Row row, int index, int key);

    // 0..3 the row resets, 4 "Picture Reset", 5 "Refresh".
    void btn_img_rst_Click(int index);
    void image_refresh();

    QComboBox *box(Row row, int index) const { return m_boxes[row][index]; }

    // Index 1..4 = OUT A..OUT D, also the output number on the wire.
    QComboBox *cbo_image_bri[5] {};
    QComboBox *cbo_image_con[5] {};
    QComboBox *cbo_image_sat[5] {};
    QComboBox *cbo_image_hue[5] {};
    QPushButton *btn_img_rst[6] {};
    QCheckBox *Chk_img[4] {}; // "ALL IP" of the row resets
    QLabel *img_lbl[9] {}; // 0..3 rows, 5..8 columns

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showValue(Value value, const Reading &reading) override;

private:
    void reset(const std::initializer_list<Row> &rows, Sequence reset);

    QComboBox **const m_boxes[4] = { cbo_image_bri, cbo_image_con, cbo_image_sat, cbo_image_hue };
    ValueBinding *m_bind[4][5] {}; // as m_boxes
};

} // namespace tv
