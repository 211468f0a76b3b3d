// The wall picture: what it says for each choice of the manual layout row,
// and that the screen it highlights in the drawing is the one it names. The
// drawing is read back from pixels (screens found as runs of the palette's
// screen colours), not from the widget's own geometry.
#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "pages/wall_picture.h"

using tv::WallPicture;

namespace {

// Colours chosen apart from each other and from any blend of text with its
// background, so a pixel's colour says what was drawn there.
QPalette testPalette(bool dark)
{
    QPalette pal;
    auto set = [&pal](QPalette::ColorRole role, const char *colour) {
        pal.setColor(QPalette::All, role, QColor(QLatin1String(colour)));
    };
    set(QPalette::Base, dark ? "#202020" : "#ffffff");
    set(QPalette::Window, dark ? "#303030" : "#efefef");
    set(QPalette::Mid, dark ? "#4a7a4a" : "#80b080");
    set(QPalette::Dark, dark ? "#101010" : "#404040");
    set(QPalette::Highlight, dark ? "#e08020" : "#1f6fd0");
    set(QPalette::HighlightedText, dark ? "#000000" : "#ffffff");
    set(QPalette::Text, dark ? "#f0f0f0" : "#000000");
    return pal;
}

// Start and length of each run along one axis where some pixel across it has
// a screen's face colour.
QList<QPair<int, int>> runs(const QImage &image, Qt::Orientation along, const QList<QRgb> &face)
{
    const int n = along == Qt::Horizontal ? image.width() : image.height();
    const int m = along == Qt::Horizontal ? image.height() : image.width();
    QList<QPair<int, int>> out;
    for (int i = 0; i < n; ++i) {
        bool hit = false;
        for (int j = 0; j < m && !hit; ++j) {
            const QRgb c = along == Qt::Horizontal ? image.pixel(i, j) : image.pixel(j, i);
            hit = face.contains(c);
        }
        if (hit && !out.isEmpty() && out.last().first + out.last().second == i)
            ++out.last().second;
        else if (hit)
            out.append({ i, 1 });
    }
    return out;
}

// The most frequent colour in the middle third of a screen (the name written
// on a highlighted one leaves its background the commonest colour).
QRgb faceColour(const QImage &image, QPair<int, int> column, QPair<int, int> row)
{
    std::map<QRgb, int> seen;
    const int x0 = column.first + column.second / 3, y0 = row.first + row.second / 3;
    const int w = std::max(1, column.second / 3), h = std::max(1, row.second / 3);
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            ++seen[image.pixel(x, y)];
    return std::max_element(seen.begin(), seen.end(), [](auto &a, auto &b) { return a.second < b.second; })->first;
}

int countOf(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

QString hex(QRgb c)
{
    return QColor(c).name();
}

} // namespace

class TestWallPicture : public QObject {
    Q_OBJECT
private slots:
    void describes_data() { cases(); }
    void describes();
    void draws_data() { cases(); }
    void draws();

private:
    static void cases();
};

void TestWallPicture::cases()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QPoint>("cell"); // null: no screen highlighted
    // How it is drawn: widget size, device pixel ratio, dark palette.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("ratio");
    QTest::addColumn<bool>("dark");

    const QSize normal(240, 140);
    auto row = [&](const char *name, int c, int r, int o, int p, const char *text, QPoint cell, QSize size = {},
                   int ratio = 1, bool dark = false) {
        QTest::newRow(name) << c << r << o << p << QString::fromLatin1(text) << cell << (size.isValid() ? size : normal)
                            << ratio << dark;
    };
    row("1x1", 1, 1, 1, 1, "Out A shows column 1 of 1, row 1 of 1", { 1, 1 });
    row("3x2 position 2", 3, 2, 2, 2, "Out B shows column 2 of 3, row 1 of 2", { 2, 1 });
    row("3x2 position 4", 3, 2, 2, 4, "Out B shows column 1 of 3, row 2 of 2", { 1, 2 });
    row("3x2 position 4 at twice the pixels", 3, 2, 2, 4, "Out B shows column 1 of 3, row 2 of 2", { 1, 2 }, {}, 2);
    row("3x2 position 4 dark", 3, 2, 2, 4, "Out B shows column 1 of 3, row 2 of 2", { 1, 2 }, {}, 1, true);
    row("3x2 last", 3, 2, 4, 6, "Out D shows column 3 of 3, row 2 of 2", { 3, 2 });
    row("4x1", 4, 1, 3, 3, "Out C shows column 3 of 4, row 1 of 1", { 3, 1 });
    row("1x4", 1, 4, 1, 3, "Out A shows column 1 of 1, row 3 of 4", { 1, 3 });
    row("15x15 position 225", 15, 15, 2, 225, "Out B shows column 15 of 15, row 15 of 15", { 15, 15 });
    row("15x15 position 16", 15, 15, 1, 16, "Out A shows column 1 of 15, row 2 of 15", { 1, 2 });
    row("15x15 at the smallest size", 15, 15, 3, 113, "Out C shows column 8 of 15, row 8 of 15", { 8, 8 },
        QSize(160, 90));
    row("15x1 wide", 15, 1, 4, 15, "Out D shows column 15 of 15, row 1 of 1", { 15, 1 }, QSize(600, 100));
    row("position 0", 3, 2, 2, 0, "Out B on a wall of 3 columns and 2 rows; no position chosen", {});
    row("position 9 outside", 3, 2, 2, 9, "Out B: position 9 is outside a wall of 3 columns and 2 rows", {});
    row("position 7 just outside", 3, 2, 2, 7, "Out B: position 7 is outside a wall of 3 columns and 2 rows", {});
    row("no output", 3, 2, 0, 4, "Wall of 3 columns and 2 rows; no output chosen", {});
    row("output 5", 3, 2, 5, 4, "Wall of 3 columns and 2 rows; no output chosen", {});
    row("1x1 no output", 1, 1, 0, 0, "Wall of 1 column and 1 row; no output chosen", {});
    row("1x1 outside", 1, 1, 1, 2, "Out A: position 2 is outside a wall of 1 column and 1 row", {});
    row("nothing chosen", 0, 0, 0, 0, "Wall size not chosen", {});
    row("columns 0", 0, 2, 2, 1, "Wall size not chosen", {});
    row("rows 0", 3, 0, 2, 1, "Wall size not chosen", {});
    row("columns 16", 16, 2, 2, 1, "Wall size not chosen", {});
    row("rows 16", 3, 16, 2, 1, "Wall size not chosen", {});
}

void TestWallPicture::describes()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, output);
    QFETCH(int, position);
    QFETCH(QString, description);
    QFETCH(QPoint, cell);

    WallPicture picture;
    // From a highlighted state, so nothing of it may linger.
    picture.setWall(15, 15, 2, 225);
    picture.setWall(columns, rows, output, position);
    QCOMPARE(picture.accessibleDescription(), description);
    QCOMPARE(picture.toolTip(), description);
    QCOMPARE(picture.text(), description);
    QCOMPARE(picture.accessibleName(), QStringLiteral("Wall Picture"));
    QCOMPARE(picture.highlightedCell(), cell);
    if (!cell.isNull())
        QCOMPARE(WallPicture::cellOf(position, columns), cell);
}

void TestWallPicture::draws()
{
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, output);
    QFETCH(int, position);
    QFETCH(QPoint, cell);
    QFETCH(QSize, size);
    QFETCH(int, ratio);
    QFETCH(bool, dark);

    WallPicture picture;
    picture.setPalette(testPalette(dark));
    picture.resize(size);
    picture.setWall(columns, rows, output, position);
    QImage image;
    if (ratio == 1) {
        image = picture.grab().toImage();
    } else {
        image = QImage(size * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        picture.render(&image);
    }
    image = image.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), size * ratio);

    const QPalette &pal = picture.palette();
    const QRgb mid = pal.color(QPalette::Mid).rgb();
    const QRgb highlight = pal.color(QPalette::Highlight).rgb();
    if (size.height() >= 140)
        QVERIFY2(countOf(image, pal.color(QPalette::Text).rgb()) > 0, "no caption");
    if (!(columns >= 1 && columns <= 15 && rows >= 1 && rows <= 15)) {
        QCOMPARE(countOf(image, mid), 0);
        QCOMPARE(countOf(image, highlight), 0);
        return;
    }

    const auto across = runs(image, Qt::Horizontal, { mid, highlight });
    const auto down = runs(image, Qt::Vertical, { mid, highlight });
    QCOMPARE(across.size(), columns);
    QCOMPARE(down.size(), rows);
    // The wall is centred across the widget.
    const int left = across.first().first;
    const int right = image.width() - (across.last().first + across.last().second);
    QVERIFY2(std::abs(left - right) <= 2 * ratio, qPrintable(QStringLiteral("left %1 right %2").arg(left).arg(right)));
    // Screens large enough to measure are 16:9.
    const double aspect = double(across.first().second) / down.first().second;
    if (down.first().second >= 20)
        QVERIFY2(aspect > 1.6 && aspect < 2.0, qPrintable(QString::number(aspect)));

    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            const QRgb seen = faceColour(image, across[c - 1], down[r - 1]);
            const QRgb want = QPoint(c, r) == cell ? highlight : mid;
            QVERIFY2(seen == want,
                qPrintable(
                    QStringLiteral("column %1 row %2: %3, expected %4").arg(c).arg(r).arg(hex(seen), hex(want))));
        }
    }
    if (cell.isNull())
        QCOMPARE(countOf(image, highlight), 0);
}

QTEST_MAIN(TestWallPicture)
#include "tst_tv_wall_picture.moc"
