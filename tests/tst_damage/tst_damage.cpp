// The tiles a push sends for drawing: every pixel a line sets lies in a
// marked tile, whatever its direction, its length, the scale and how far
// outside the image it runs, and a line marks few tiles beyond its own.

#include "platform/base/damage.h"
#include "platform/base/raster.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace {

// Both colours have full alpha, because pixel() reports an RGB32 pixel with alpha 255 and the
// comparison with ink would otherwise never match.
constexpr QRgb background = 0xff102030u;
constexpr QRgb ink = 0xff000000u;

// How many pixels the line set that no part covers, and how many pixels
// the parts hold.
struct Coverage {
    int missed = 0;
    qint64 carried = 0;
};

// Draws one line and marks its damage, then looks for the drawn pixels in the image itself. The
// result therefore does not rest on the tiles' own idea of where the line runs.
Coverage LineCoverage(QSize size, int scale, RasterPoint from, RasterPoint to)
{
    // Size and line ends are given in unscaled units, while the image, the tiles and the parts
    // count device pixels.
    QImage image(size * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    DamageTiles tiles;
    tiles.Resize(image.size());
    // RasterLine runs first, as an argument, and its result goes to AddLine with the same ends and
    // scale. Both calls must describe the same line.
    tiles.AddLine(from, to, scale, RasterLine(image, from, to, ink));
    const std::vector<QRect> parts = tiles.Parts();
    Coverage coverage;
    // Areas are simply added, so a pixel held by two parts would count twice and push the sum
    // towards the limit.
    for (const QRect& part : parts)
        coverage.carried += qint64(part.width()) * part.height();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == ink
                && std::none_of(parts.begin(), parts.end(), [&](const QRect& part) { return part.contains(x, y); }))
                ++coverage.missed;
    return coverage;
}

} // namespace

// Lets Qt Test store a RasterPoint in a column and fetch it again.
Q_DECLARE_METATYPE(RasterPoint)

class tst_damage : public QObject {
    Q_OBJECT

private slots:
    void linePixelsLieInTheParts_data();
    void linePixelsLieInTheParts();
    void randomLinesLieInTheParts();
    void linesBeyondThoseNotedAreCovered();
    void partsAreBandedAndApart();
    void clearDropsEverything();
};

void tst_damage::linePixelsLieInTheParts_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<RasterPoint>("from");
    QTest::addColumn<RasterPoint>("to");
    QTest::addColumn<qint64>("mostCarried");
    // Limits are whole tiles in pixels, 16 * 16 = 256 each. They grow with the square of the
    // scale, as the image's area does.
    const qint64 tile = DamageTiles::tileSize * DamageTiles::tileSize;
    for (const int scale : {1, 2, 3}) {
        const QByteArray at = "scale " + QByteArray::number(scale);
        // A long shallow line crosses about one tile a tile's length, not
        // the whole rectangle round it.
        QTest::addRow("%s, shallow, rightwards", at.data()) << scale << RasterPoint{3, 5} << RasterPoint{300, 77}
                                                            << 2 * 20 * scale * scale * tile;
        QTest::addRow("%s, shallow, leftwards", at.data()) << scale << RasterPoint{300, 77} << RasterPoint{3, 5}
                                                           << 2 * 20 * scale * scale * tile;
        QTest::addRow("%s, steep, upwards", at.data()) << scale << RasterPoint{40, 230} << RasterPoint{7, 1}
                                                       << 2 * 16 * scale * scale * tile;
        QTest::addRow("%s, diagonal, ties", at.data()) << scale << RasterPoint{0, 199} << RasterPoint{199, 0}
                                                       << 2 * 14 * scale * scale * tile;
        // The line falls by one pixel over 32 and touches three tile columns at scale 1, which the
        // limit allows without a tile to spare.
        QTest::addRow("%s, half a tile's ties", at.data()) << scale << RasterPoint{1, 1} << RasterPoint{33, 2}
                                                           << 3 * scale * scale * tile;
        QTest::addRow("%s, one pixel", at.data()) << scale << RasterPoint{17, 17} << RasterPoint{18, 18}
                                                  << qint64(scale * scale) * tile;
        // Only the stretch inside the image may cost tiles, however long the line is outside.
        QTest::addRow("%s, from far outside", at.data()) << scale << RasterPoint{-5000, -1234} << RasterPoint{250, 160}
                                                         << 2 * 18 * scale * scale * tile;
        // The ends lie at 2^38 to either side, too far for 32-bit arithmetic. The limit exceeds
        // the whole image, 300 tiles at scale 1, so this row tests only that no pixel is missed.
        QTest::addRow("%s, beyond the narrow limit", at.data())
            << scale << RasterPoint{-(int64_t{1} << 38), 100} << RasterPoint{int64_t{1} << 38, 140}
            << qint64(1000) * scale * scale * tile;
    }
}

void tst_damage::linePixelsLieInTheParts()
{
    QFETCH(int, scale);
    QFETCH(RasterPoint, from);
    QFETCH(RasterPoint, to);
    QFETCH(qint64, mostCarried);
    const Coverage coverage = LineCoverage(QSize(310, 240), scale, from, to);
    // The two checks need each other: marking the whole image would miss nothing, and marking
    // nothing would stay below the limit.
    QCOMPARE(coverage.missed, 0);
    QVERIFY2(coverage.carried <= mostCarried, qPrintable(QString::number(coverage.carried)));
}

void tst_damage::randomLinesLieInTheParts()
{
    // The fixed seed gives the same 400 lines in each run, so a failure can be repeated.
    QRandomGenerator random(22);
    for (int n = 0; n < 400; ++n) {
        const int scale = 1 + int(random.bounded(3));
        // Reaches half the extent beyond both edges: for 120 the values run from -60 to 179. Many
        // lines thus cross a border or stay outside.
        const auto coordinate = [&](int extent) { return int64_t(random.bounded(-extent / 2, extent * 3 / 2)); };
        const RasterPoint from{coordinate(120), coordinate(90)}, to{coordinate(120), coordinate(90)};
        const Coverage coverage = LineCoverage(QSize(120, 90), scale, from, to);
        QVERIFY2(coverage.missed == 0, qPrintable(QStringLiteral("%1,%2 to %3,%4 at scale %5: %6 pixels missed")
                                                      .arg(from.x).arg(from.y).arg(to.x).arg(to.y).arg(scale)
                                                      .arg(coverage.missed)));
    }
}

// Past the lines it notes one by one, the parts are the rectangle round
// them all, the last lines' pixels included.
void tst_damage::linesBeyondThoseNotedAreCovered()
{
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(background);
    DamageTiles tiles;
    tiles.Resize(image.size());
    // Runs once more than the number of lines noted singly. The lines are short, stay within x 0
    // to 9 and y 0 to 6, and have the background's colour, so they leave no ink to check.
    for (size_t n = 0; n <= DamageTiles::mostNotedLines; ++n) {
        const RasterPoint from{int64_t(n % 7), int64_t(n % 5)}, to{int64_t(n % 7) + 3, int64_t(n % 5) + 2};
        tiles.AddLine(from, to, 1, RasterLine(image, from, to, background));
    }
    // Far from the earlier lines, so its pixels are covered only if a line added past the limit
    // still widens the rectangle.
    const RasterPoint from{150, 140}, to{190, 100};
    tiles.AddLine(from, to, 1, RasterLine(image, from, to, ink));
    const std::vector<QRect> parts = tiles.Parts();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == ink)
                QVERIFY2(std::any_of(parts.begin(), parts.end(), [&](const QRect& part) { return part.contains(x, y); }),
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
}

// As the X server takes clip rectangles in bands: rows of tiles from the
// top, each row's rectangles of one height from the left, none touching.
void tst_damage::partsAreBandedAndApart()
{
    DamageTiles tiles;
    tiles.Resize(QSize(100, 70));
    // Becomes the full first tile, 16 by 16. The next one spans x 40 to 69, which is columns 2 to
    // 4, and so starts at 32 with a width of 48.
    tiles.Add(QRect(0, 0, 10, 10));
    tiles.Add(QRect(40, 5, 30, 3));
    // Runs past the right and bottom edges of the 100 by 70 area. Columns 5 and 6 are cut to a
    // width of 20, and rows 3 and 4 give two parts, the lower one only 6 high.
    tiles.Add(QRect(90, 60, 50, 50));
    // Ends left of the image at x -16 and must add nothing.
    tiles.Add(QRect(-20, 33, 5, 5));
    const std::vector<QRect> parts = tiles.Parts();
    QCOMPARE(parts, (std::vector<QRect>{QRect(0, 0, 16, 16), QRect(32, 0, 48, 16), QRect(80, 48, 20, 16),
                                               QRect(80, 64, 20, 6)}));
    // The corners are inclusive, so 99 and 69 are the last column and row of the area.
    QCOMPARE(tiles.Bounds(), QRect(QPoint(0, 0), QPoint(99, 69)));
}

// Every row of tiles marked before, the last among them: the corners marked
// after span them all.
void tst_damage::clearDropsEverything()
{
    DamageTiles tiles;
    tiles.Resize(QSize(100, 70));
    tiles.Add(QRect(20, 20, 40, 40));
    tiles.Clear();
    QVERIFY(tiles.IsEmpty());
    tiles.Add(QRect(0, 0, 1, 1));
    tiles.Add(QRect(99, 69, 1, 1));
    QCOMPARE(tiles.Parts(), (std::vector<QRect>{QRect(0, 0, 16, 16), QRect(96, 64, 4, 6)}));
}

// Images and tiles need no window system, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_damage)
#include "tst_damage.moc"
