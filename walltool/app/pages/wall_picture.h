// A live picture of the wall that the manual layout row describes: columns
// by rows of screens, the screen that "Send" will set highlighted with the
// chosen output's name. Drawn with QPainter in the system palette; its
// accessible description reads the same as the picture ("Out B shows column
// 2 of 3, row 1 of 2").
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

namespace tv {

class WallPicture : public QWidget {
    Q_OBJECT
public:
    explicit WallPicture(QWidget *parent = nullptr);

    // 0 = not chosen. columns and rows 1..15, output 1..4 (Out A..Out D),
    // position 1..columns * rows; other values are shown as not chosen or,
    // for a position, as outside the wall.
    void setWall(int columns, int rows, int output, int position);

    // Column and row (both from 1) of `position` in a wall `columns` wide:
    // positions run along the top row from the left, then the next row.
    static QPoint cellOf(int position, int columns);

    // The screen drawn highlighted (column and row from 1); a null point when
    // none is (size, output or position not chosen, or position outside).
    QPoint highlightedCell() const { return m_cell; }
    // What the picture says; also its accessible description and tooltip.
    QString text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void describe();
    void paintName(QPainter &p, const QRect &screen) const;

    int m_columns = 0;
    int m_rows = 0;
    int m_output = 0;
    int m_position = 0;
    bool m_sized = false; // both counts within 1..15
    QPoint m_cell;
    QString m_text;
};

} // namespace tv
