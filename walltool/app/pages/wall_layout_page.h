// Page 1, "TV Wall (2)": manual wall layout, bezel correction values and the
// bypass of output 4.
#pragma once

#include <span>
#include <string_view>

#include "page.h"

class QComboBox;
class QPushButton;
class QRadioButton;

namespace tv {

class WallPicture;

class WallLayoutPage : public Page {
    Q_OBJECT
public:
    WallLayoutPage(Session &session, Messages &messages, const PageEntry &entry, QWidget *parent = nullptr);

    // What the manual layout row holds; 0 = not chosen. One set for the
    // window, never read from a device.
    struct LayoutValues {
        int column_count = 0; // 1..15; a typed 15.6 gives 16, which Send refuses
        int row_count = 0;
        int out_channel = 0; // 1..4 = Out A..Out D
        int out_position = 0; // 1..column_count * row_count
    };
    const LayoutValues &layout() const { return m_layout; }

    // The "BYPA" reply's effect: selects "ON" or "OFF".
    void showBypass(bool on);

    // Manual layout row.
    void cbo_tv_ch_Click();
    void cbo_tv_row_Click();
    void cbo_tv_col_Click();
    void cbo_tv_posi_Click();
    // Typed values, checked when the operator commits the text.
    void cbo_tv_row_Change();
    void cbo_tv_col_Change();
    void cbo_tv_posi_Change();
    void fill_position_list();
    void btn_quorin_send_Click();

    // Bezel correction values.
    void btn_H_Bezel_send_Click();
    void btn_quorin_reset_Click();
    void btn_quorin_refresh_Click();

    void opt_ch4_bypass_Click(int index);

    QComboBox *cbo_tv_ch;
    QComboBox *cbo_tv_row; // under "Column"
    QComboBox *cbo_tv_col; // under "Row"
    QComboBox *cbo_tv_posi;
    QPushButton *btn_quorin_send;
    WallPicture *wall_picture;
    QComboBox *cbo_val_H[5] {}; // 1..4
    QComboBox *cbo_val_V[5] {}; // 1..4
    QPushButton *btn_H_Bezel_send;
    QPushButton *btn_quorin_reset;
    QPushButton *btn_quorin_refresh; // hidden: the read-back is run by others
    QRadioButton *opt_ch4_bypass[2]; // 0 "ON", 1 "OFF"

protected:
    void showValue(Value value, const Reading &reading) override;

private:
    // A typed count for `count`; true when it was taken.
    void typedCount(QComboBox *box, int &count);
    void showPosition();
    void showWall();
    QComboBox *bezelBox(int index) const; // 0..7: H 1..4, then V 1..4

    LayoutValues m_layout;
    // The operator typed in the box since its text was last checked.
    bool m_typed[3] {}; // column, row, position
};

} // namespace tv
