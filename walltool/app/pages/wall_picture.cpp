#include "wall_picture.h"

#include <QPainter>

namespace tv {

WallPicture::WallPicture(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wall_picture"));
    describe();
}

void WallPicture::setWall(int columns, int rows, int output, int position)
{
    m_columns = columns;
    m_rows = rows;
    m_output = output;
    m_position = position;
    describe();
    update();
}

QPoint WallPicture::cellOf(int position, int columns)
{
    if (position < 1 || columns < 1)
        return {};
    return { (position - 1) % columns + 1, (position - 1) / columns + 1 };
}

QSize WallPicture::sizeHint() const
{
    return { 240, 140 };
}

QSize WallPicture::minimumSizeHint() const
{
    return { 120, 70 };
}

void WallPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
}

void WallPicture::describe()
{
    setAccessibleName(QStringLiteral("Wall Picture"));
    setAccessibleDescription(QStringLiteral("Wall size not chosen"));
}

} // namespace tv
