#include "wall_picture.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tv {

namespace {

constexpr int kMaxCount = 15;
constexpr int kMargin = 6;
constexpr int kCaptionGap = 4;
// Bezel width as a share of a screen's width; never under one pixel so the
// screens of a 15 x 15 wall stay apart.
constexpr double kBezel = 1.0 / 14;
// Below this the output's name is no longer readable inside a screen.
constexpr int kMinNamePixels = 8;

bool inRange(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

QString outputName(int output)
{
    return QStringLiteral("Out %1").arg(QChar(u'A' + output - 1));
}

QString count(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString wallSize(int columns, int rows)
{
    return QStringLiteral("%1 and %2").arg(count(columns, "column", "columns"), count(rows, "row", "rows"));
}

// Screens of a wall laid out in `area`: 16:9, equal bezels, the whole wall
// centred. Whole pixels so edges stay crisp at integer scale factors.
struct Grid {
    int x0 = 0, y0 = 0, w = 0, h = 0, gap = 0;

    Grid(const QRect &area, int columns, int rows)
    {
        const double fit = std::min(
            area.width() / (columns + (columns - 1) * kBezel), area.height() / (rows * 9.0 / 16 + (rows - 1) * kBezel));
        gap = std::max(1, int(std::lround(fit * kBezel)));
        const int hMax = (area.height() - (rows - 1) * gap) / rows;
        w = std::min((area.width() - (columns - 1) * gap) / columns, int(hMax * 16.0 / 9));
        w = std::max(w, 1);
        h = std::clamp(int(std::lround(w * 9.0 / 16)), 1, std::max(hMax, 1));
        x0 = area.x() + (area.width() - (columns * w + (columns - 1) * gap)) / 2;
        y0 = area.y() + (area.height() - (rows * h + (rows - 1) * gap)) / 2;
    }

    QRect screen(int column, int row) const
    {
        return { x0 + (column - 1) * (w + gap), y0 + (row - 1) * (h + gap), w, h };
    }
};

// `text` broken into at most `maxLines` lines of `width`, the last one elided.
QStringList captionLines(const QString &text, const QFont &font, int width, int maxLines)
{
    const QFontMetrics fm(font);
    if (fm.horizontalAdvance(text) <= width)
        return { text };
    // Two clauses read better one per line than wrapped mid-clause.
    for (qsizetype i = text.size() - 1; maxLines >= 2 && i > 0; --i) {
        if (text[i] != u' ' || !(text[i - 1] == u',' || text[i - 1] == u';' || text[i - 1] == u':'))
            continue;
        const QString head = text.left(i), tail = text.mid(i + 1);
        if (fm.horizontalAdvance(head) <= width && fm.horizontalAdvance(tail) <= width)
            return { head, tail };
    }
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            lines << fm.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

WallPicture::WallPicture(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("wall_picture"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    describe();
}

void WallPicture::setWall(int columns, int rows, int output, int position)
{
    if (columns == m_columns && rows == m_rows && output == m_output && position == m_position)
        return;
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
    return { 160, 90 };
}

void WallPicture::describe()
{
    m_sized = inRange(m_columns, 1, kMaxCount) && inRange(m_rows, 1, kMaxCount);
    m_cell = {};
    if (!m_sized) {
        m_text = QStringLiteral("Wall size not chosen");
    } else if (!inRange(m_output, 1, 4)) {
        m_text = QStringLiteral("Wall of %1; no output chosen").arg(wallSize(m_columns, m_rows));
    } else if (m_position < 1) {
        m_text = QStringLiteral("%1 on a wall of %2; no position chosen")
                     .arg(outputName(m_output), wallSize(m_columns, m_rows));
    } else if (m_position > m_columns * m_rows) {
        m_text = QStringLiteral("%1: position %2 is outside a wall of %3")
                     .arg(outputName(m_output))
                     .arg(m_position)
                     .arg(wallSize(m_columns, m_rows));
    } else {
        m_cell = cellOf(m_position, m_columns);
        m_text = QStringLiteral("%1 shows column %2 of %3, row %4 of %5")
                     .arg(outputName(m_output))
                     .arg(m_cell.x())
                     .arg(m_columns)
                     .arg(m_cell.y())
                     .arg(m_rows);
    }
    setAccessibleName(QStringLiteral("Wall Picture"));
    setAccessibleDescription(m_text);
    setToolTip(m_text);
}

void WallPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.base());

    // Room for the wall comes first on a small widget: one caption line, and
    // none when even that would squash the screens (the tooltip still tells).
    const QFontMetrics fm(font());
    const int textWidth = width() - 2 * kMargin;
    QStringList lines = captionLines(m_text, font(), textWidth, height() >= 120 ? 2 : 1);
    auto wallArea = [&] {
        const int caption = lines.isEmpty() ? 0 : int(lines.size()) * fm.lineSpacing() + kCaptionGap;
        return QRect(kMargin, kMargin, textWidth, height() - 2 * kMargin - caption);
    };
    if (m_sized && Grid(wallArea(), m_columns, m_rows).h < 3)
        lines.clear();

    p.setPen(pal.color(QPalette::Text));
    const int captionHeight = int(lines.size()) * fm.lineSpacing();
    int top = m_sized ? height() - kMargin - captionHeight : (height() - captionHeight) / 2;
    for (const QString &line : lines) {
        p.drawText(QRect(kMargin, top, textWidth, fm.lineSpacing()), Qt::AlignCenter | Qt::TextSingleLine, line);
        top += fm.lineSpacing();
    }
    const QRect area = wallArea();
    if (!m_sized || area.width() < m_columns || area.height() < m_rows)
        return;

    const Grid grid(area, m_columns, m_rows);
    // A frame only where it leaves room for the screen's face.
    const int frame = (grid.w >= 8 && grid.h >= 6) ? 1 : 0;
    for (int row = 1; row <= m_rows; ++row) {
        for (int column = 1; column <= m_columns; ++column) {
            if (QPoint(column, row) == m_cell)
                continue;
            const QRect r = grid.screen(column, row);
            p.fillRect(r, pal.dark());
            p.fillRect(r.adjusted(frame, frame, -frame, -frame), pal.mid());
        }
    }
    if (m_cell.isNull())
        return;
    const QRect r = grid.screen(m_cell.x(), m_cell.y());
    // Small screens: the chosen one's frame spreads into the bezel so that
    // it stands out among many.
    const int spread = grid.w < 16 ? 1 : 0;
    const QRect face = spread ? r : r.adjusted(frame, frame, -frame, -frame);
    p.fillRect(r.adjusted(-spread, -spread, spread, spread), pal.color(QPalette::Highlight).darker(140));
    p.fillRect(face, pal.highlight());
    paintName(p, face.adjusted(2, 1, -2, -1));
}

void WallPicture::paintName(QPainter &p, const QRect &face) const
{
    const QString name = outputName(m_output);
    QFont f = font();
    f.setBold(true);
    const int base = QFontInfo(font()).pixelSize();
    int pixels = std::min(base * 3 / 2, face.height());
    for (; pixels >= kMinNamePixels; --pixels) {
        f.setPixelSize(pixels);
        const QFontMetrics fm(f);
        if (fm.horizontalAdvance(name) <= face.width() && fm.height() <= face.height())
            break;
    }
    QString shown = name;
    if (pixels < kMinNamePixels) {
        f.setPixelSize(kMinNamePixels);
        const QFontMetrics fm(f);
        if (fm.height() > face.height())
            return;
        shown = fm.elidedText(name, Qt::ElideRight, face.width());
        if (shown.size() < 2)
            return;
    }
    p.setFont(f);
    p.setPen(palette().color(QPalette::HighlightedText));
    p.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

} // namespace tv
