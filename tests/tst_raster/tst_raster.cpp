/*
 * Checks RasterLine and RasterFillPolygon against slow models that work out each pixel on its own,
 * from the rounding rule for lines and the even-odd rule for fills. Model lines go through
 * StepPoint, either walked whole or sampled once per image column or row; model fills ask
 * CentreInside about each pixel. A test draws on a blank canvas and compares the pixels, the
 * reported runs or the returned rectangle with the model. The helpers share no state and each
 * random test seeds its own generator, so the tests do not depend on the order they run in.
 */
#include "platform/base/raster.h"

#include <QTest>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

// Lets RasterPoint be a column type for addColumn() and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(RasterPoint)

namespace {

using Int128 = __int128;

// Both colours carry 0xff in the top byte, as pixel() reports for an RGB32 image, so they can be
// compared with what it returns directly.
constexpr QRgb paper = 0xffffffff;
constexpr QRgb ink = 0xff000000;
// Past the range of a 32-bit int. A line from -big to big has 2^34 steps, and the product of two
// such lengths, 2^68, no longer fits in 64 bits.
constexpr int64_t big = int64_t{1} << 33;
// The largest coordinate, either sign, that must still be drawn: the tests use it as an end point
// that works and limit + 1 as one that sets nothing.
constexpr int64_t limit = int64_t{1} << 40;

QImage Canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(paper);
    return image;
}

// The length along the longer axis, which is also the number of pixels, because the end point is
// left out: (0, 0) to (4, 2) has 4 steps. It is 0 when both ends coincide. The subtraction needs
// coordinates whose difference fits in 64 bits.
int64_t StepCount(RasterPoint from, RasterPoint to)
{
    return std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
}

// Step i of the line, found on its own: on each axis the integer nearest to
// i * d / n, an exact half towards the end point.
RasterPoint StepPoint(RasterPoint from, RasterPoint to, int64_t i)
{
    // Zero for a line of no length, which would make the division below fail. Callers only ask for
    // 0 <= i < StepCount(), so they never get here with such a line.
    const int64_t n = StepCount(from, to);
    // On the longer axis |d| equals n, so the offset is exactly i; only the shorter axis ever
    // rounds.
    const auto along = [&](int64_t d) {
        const Int128 product = Int128(i) * std::abs(d);
        int64_t offset = int64_t(product / n);
        // Rounds the magnitude, and the sign goes back on afterwards, so a half moves away from
        // the start whichever way the line runs. For (0, 0) to (4, 2) at i = 1 the product is 2,
        // the quotient 0 and the remainder 2; 2 * 2 >= 4 lifts the offset to 1.
        if (2 * (product % n) >= n)
            ++offset;
        return d < 0 ? -offset : offset;
    };
    return {from.x + along(to.x - from.x), from.y + along(to.y - from.y)};
}

void Ink(QImage& image, RasterPoint p)
{
    // Compared in 64 bits before the casts: narrowed first, a coordinate such as 2^33 + 5 could
    // wrap to 5 and land inside the image.
    if (p.x >= 0 && p.y >= 0 && p.x < image.width() && p.y < image.height())
        image.setPixel(int(p.x), int(p.y), ink);
}

// Walks every step, whether inside the window or not; `origin` is where the
// window's (0, 0) lies on the plane.
QImage WalkedLine(QSize size, RasterPoint from, RasterPoint to, RasterPoint origin = {})
{
    QImage image = Canvas(size.width(), size.height());
    for (int64_t i = 0; i < StepCount(from, to); ++i) {
        const RasterPoint p = StepPoint(from, to, i);
        // The point is rounded on the plane and only then moved into the window, so the window's
        // position can't influence the rounding.
        Ink(image, {p.x - origin.x, p.y - origin.y});
    }
    return image;
}

// For lines too long to walk: one step per column (or row) of the image.
QImage SampledLine(QSize size, RasterPoint from, RasterPoint to)
{
    QImage image = Canvas(size.width(), size.height());
    const int64_t dx = to.x - from.x, dy = to.y - from.y;
    // Along the longer axis each column (or row) holds at most one step, so one sample per column
    // finds every pixel there is.
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int64_t start = xMajor ? from.x : from.y;
    const int64_t sign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    for (int64_t c = 0; c < (xMajor ? size.width() : size.height()); ++c) {
        // Turns the major coordinate back into its step number. For a line from (4, 2) to (0, 0),
        // column 3 gives (3 - 4) * -1 = step 1. Columns before the start give a negative number,
        // and the end's column gives StepCount(), which is excluded.
        const int64_t i = (c - start) * sign;
        if (i >= 0 && i < StepCount(from, to))
            Ink(image, StepPoint(from, to, i));
    }
    return image;
}

// Even-odd at the pixel centre, an edge counting when it crosses the
// centre's row at or left of the centre.
bool CentreInside(const QList<RasterPoint>& vertices, int64_t px, int64_t py)
{
    bool inside = false;
    for (qsizetype i = 0; i < vertices.size(); ++i) {
        const RasterPoint p = vertices[i];
        const RasterPoint q = vertices[(i + 1) % vertices.size()];
        // The centre's row is at py + 0.5, so an integer vertex never lies on it: an edge crosses
        // when one end is at or above py and the other below. Horizontal edges fall out here,
        // which also keeps q.y - p.y from being zero further down.
        if ((p.y <= py) == (q.y <= py))
            continue;
        // Both sides times 2 (q.y - p.y): the crossing's and the centre's x.
        const Int128 crossing = Int128(2 * (py - p.y) + 1) * (q.x - p.x);
        // With coordinates at the limit the factors reach about 2^42 and 2^41, so the product
        // needs the 128 bits.
        const Int128 centre = Int128(2 * (px - p.x) + 1) * (q.y - p.y);
        // Multiplying by a negative q.y - p.y turns the inequality round. Counting equality gives
        // half-open spans: between edges at x = 2 and x = 10, column 2 (centre 2.5) has passed one
        // edge and is in, column 10 (centre 10.5) has passed both and is out.
        if (q.y > p.y ? crossing <= centre : crossing >= centre)
            inside = !inside;
    }
    return inside;
}

// Asks about every pixel separately, so there is no clipping to get wrong, and a polygon reaching
// 2^40 costs no more than a small one with as many vertices.
QImage ReferenceFill(QSize size, const QList<RasterPoint>& vertices)
{
    QImage image = Canvas(size.width(), size.height());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (CentreInside(vertices, x, y))
                image.setPixel(x, y, ink);
    return image;
}

// Empty when equal; else the first pixel that differs, readable in a failure.
QString Difference(const QImage& actual, const QImage& expected)
{
    // Goes by the size of `expected`; both images must have the same size.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("(%1, %2) is %3, should be %4")
                    .arg(x).arg(y).arg(actual.pixel(x, y), 8, 16).arg(expected.pixel(x, y), 8, 16);
    return {};
}

QRect Changed(const QImage& before, const QImage& after)
{
    // Starts as a null rectangle, which uniting ignores. It is returned as such when nothing
    // changed.
    QRect bounds;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Empty when the runs name exactly the pixels that changed, each pixel
// once, every run a row or every run a column as `xMajor` says; else what
// is wrong, readable in a failure.
QString RunsDiffer(const RasterRuns& runs, const QImage& before, const QImage& after, bool xMajor)
{
    // A tally sheet: ink here means that some run has already named the pixel.
    QImage named = Canvas(after.width(), after.height());
    for (const RasterRun& run : runs) {
        // The thickness must be exactly 1, so this check is for images at a device pixel ratio of
        // 1 only. On an exact diagonal every run is a single pixel and passes either way.
        if ((xMajor ? run.height : run.width) != 1 || run.width < 1 || run.height < 1)
            return QStringLiteral("run at (%1, %2) is %3x%4").arg(run.x).arg(run.y).arg(run.width).arg(run.height);
        for (int y = run.y; y < run.y + run.height; ++y)
            for (int x = run.x; x < run.x + run.width; ++x) {
                // valid() has to come first, as pixel() may only be asked about coordinates inside
                // the image.
                if (!named.valid(x, y) || named.pixel(x, y) == ink)
                    return QStringLiteral("(%1, %2) named twice or outside").arg(x).arg(y);
                named.setPixel(x, y, ink);
            }
    }
    // The loop above catches pixels named twice or outside; this one compares both ways, finding
    // changes without a run and runs without a change. A pixel that already had the drawn colour
    // counts as unchanged, so `before` should be blank.
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if ((before.pixel(x, y) != after.pixel(x, y)) != (named.pixel(x, y) == ink))
                return QStringLiteral("(%1, %2) changed but not named, or named but not changed").arg(x).arg(y);
    return {};
}

// A tie counts as x-major, as it does in SampledLine.
bool XMajor(RasterPoint from, RasterPoint to)
{
    return std::abs(to.x - from.x) >= std::abs(to.y - from.y);
}

// QRect::contains() is false for an empty rectangle.
bool Covers(const QRect& rect, const QRect& changed)
{
    // One-sided on purpose: a rectangle larger than the change passes.
    // lineRectangleBoundsItsPixels demands the exact one for lines.
    return changed.isEmpty() || rect.contains(changed);
}

int InkCount(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == ink;
    return count;
}

// Makes no range check; the point must lie inside the image.
bool Inked(const QImage& image, RasterPoint p)
{
    return image.pixel(int(p.x), int(p.y)) == ink;
}

} // namespace

// Each private slot is a test, and a slot named with _data supplies the rows for the test of the
// same name, which runs once per row. A failing QCOMPARE or QVERIFY returns from the test
// function, so later statements may rely on the checks before them.
class tst_raster : public QObject {
    Q_OBJECT

private slots:
    void lineEnds_data();
    void lineEnds();
    void lineTies_data();
    void lineTies();
    void lineOfNoLength_data();
    void lineOfNoLength();
    void closedChainCoversEachVertexOnce_data();
    void closedChainCoversEachVertexOnce();
    void drawThenEraseRestores();
    void clippedMatchesWalkedLine();
    void farLines_data();
    void farLines();
    void beyondTheLimitSetsNothing();

    void fill_data();
    void fill();
    void fillRandomPolygons();

    void pixelsAreOpaque();

    void wholeScaleDrawsBlocks_data();
    void wholeScaleDrawsBlocks();
    void lineRectangleBoundsItsPixels_data();
    void lineRectangleBoundsItsPixels();
};

void tst_raster::lineEnds_data()
{
    QTest::addColumn<RasterPoint>("from");
    QTest::addColumn<RasterPoint>("to");
    // Far enough from the borders of the 40 by 40 canvas for every offset below, at most 11 either
    // way. Nothing is clipped, and the number of pixels must equal the number of steps.
    const RasterPoint c{20, 20};
    const auto row = [c](const char* name, int64_t dx, int64_t dy) {
        QTest::newRow(name) << c << RasterPoint{c.x + dx, c.y + dy};
    };
    row("east", 11, 0);
    row("west", -11, 0);
    row("south", 0, 11);
    row("north", 0, -11);
    row("octant ese", 11, 4);
    row("octant sse", 4, 11);
    row("octant ssw", -4, 11);
    row("octant wsw", -11, 4);
    row("octant wnw", -11, -4);
    row("octant nnw", -4, -11);
    row("octant nne", 4, -11);
    row("octant ene", 11, -4);
    row("diagonal se", 7, 7);
    row("diagonal sw", -7, 7);
    row("diagonal nw", -7, -7);
    row("diagonal ne", 7, -7);
    row("one step", 1, 0);
    row("one step diagonal", -1, 1);
    row("knight's move", 2, -1);
}

// Start set, end not, one pixel per step, each where it belongs.
void tst_raster::lineEnds()
{
    QFETCH(RasterPoint, from);
    QFETCH(RasterPoint, to);
    const QImage before = Canvas(40, 40);
    QImage image = before;
    RasterRuns runs;
    RasterLine(image, from, to, ink, runs);
    QVERIFY(Inked(image, from));
    QVERIFY(!Inked(image, to));
    // Steps that landed on the same pixel, or were left out, would make this count too small.
    QCOMPARE(InkCount(image), int(StepCount(from, to)));
    QCOMPARE(Difference(image, WalkedLine(image.size(), from, to)), QString());
    QCOMPARE(RunsDiffer(runs, before, image, XMajor(from, to)), QString());
}

void tst_raster::lineTies_data()
{
    QTest::addColumn<RasterPoint>("from");
    QTest::addColumn<RasterPoint>("to");
    QTest::addColumn<QList<QPoint>>("pixels");
    // Steps 1 and 3 lie at 0.5 and 1.5 and go up to 1 and 2. Drawn backwards, the same places lie
    // at 1.5 and 0.5 and go down to 1 and 0, so a line and its reverse cover different pixels.
    QTest::newRow("shallow, forwards") << RasterPoint{0, 0} << RasterPoint{4, 2}
                                       << QList<QPoint>{{0, 0}, {1, 1}, {2, 1}, {3, 2}};
    QTest::newRow("shallow, backwards") << RasterPoint{4, 2} << RasterPoint{0, 0}
                                        << QList<QPoint>{{4, 2}, {3, 1}, {2, 1}, {1, 0}};
    QTest::newRow("steep, forwards") << RasterPoint{0, 0} << RasterPoint{2, 4}
                                     << QList<QPoint>{{0, 0}, {1, 1}, {1, 2}, {2, 3}};
    QTest::newRow("steep, backwards") << RasterPoint{2, 4} << RasterPoint{0, 0}
                                      << QList<QPoint>{{2, 4}, {1, 3}, {1, 2}, {0, 1}};
    // Step 3 of 6 is the only exact half; the steps around it show that ordinary rounding goes to
    // the nearest in both directions.
    QTest::newRow("one tie, forwards") << RasterPoint{0, 0} << RasterPoint{6, 1}
                                       << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}};
    QTest::newRow("one tie, backwards") << RasterPoint{6, 1} << RasterPoint{0, 0}
                                        << QList<QPoint>{{6, 1}, {5, 1}, {4, 1}, {3, 0}, {2, 0}, {1, 0}};
}

// An exact half goes towards the end point, in either direction.
void tst_raster::lineTies()
{
    QFETCH(RasterPoint, from);
    QFETCH(RasterPoint, to);
    QFETCH(QList<QPoint>, pixels);
    QImage image = Canvas(8, 8);
    RasterRuns runs;
    RasterLine(image, from, to, ink, runs);
    QImage expected = Canvas(8, 8);
    for (QPoint p : pixels)
        expected.setPixel(p, ink);
    QCOMPARE(Difference(image, expected), QString());
}

void tst_raster::lineOfNoLength_data()
{
    QTest::addColumn<RasterPoint>("point");
    QTest::newRow("inside") << RasterPoint{5, 5};
    QTest::newRow("corner") << RasterPoint{0, 0};
    QTest::newRow("outside") << RasterPoint{-100, 3};
    QTest::newRow("far away") << RasterPoint{big, -big};
}

void tst_raster::lineOfNoLength()
{
    QFETCH(RasterPoint, point);
    const QImage before = Canvas(16, 16);
    QImage image = before;
    RasterRuns runs;
    RasterLine(image, point, point, ink, runs);
    // The end point is excluded, and here it is also the start, so not even one pixel remains.
    QVERIFY(runs.empty());
    QCOMPARE(image, before);
}

void tst_raster::closedChainCoversEachVertexOnce_data()
{
    QTest::addColumn<QList<RasterPoint>>("vertices");
    QTest::newRow("pentagon") << QList<RasterPoint>{{3, 3}, {20, 5}, {28, 17}, {15, 27}, {4, 18}};
    QTest::newRow("every octant") << QList<RasterPoint>{{10, 2}, {22, 5}, {25, 17}, {22, 29}, {10, 26},
                                                        {2, 22}, {5, 10}, {9, 4}};
    // The first line crosses column 5 at step 3, where 3 * 11 / 27 rounds to 1, so it sets (5, 3)
    // and misses the vertex (5, 2). That vertex is covered only by the line starting there.
    QTest::newRow("back along itself") << QList<RasterPoint>{{2, 2}, {29, 13}, {5, 2}};
    // The line between the two equal vertices sets nothing. Both entries are covered once by the
    // same line, the one going on to (8, 25).
    QTest::newRow("repeated vertex") << QList<RasterPoint>{{2, 2}, {20, 9}, {20, 9}, {8, 25}};
    QTest::newRow("axes") << QList<RasterPoint>{{2, 2}, {30, 2}, {30, 30}, {2, 30}};
}

// Each line drawn on its own canvas: how many of them cover each vertex.
void tst_raster::closedChainCoversEachVertexOnce()
{
    QFETCH(QList<RasterPoint>, vertices);
    std::vector<int> covered(vertices.size());
    // The modulo closes the chain: the last line ends at the first vertex without setting it, and
    // the first line sets it.
    for (qsizetype i = 0; i < vertices.size(); ++i) {
        QImage image = Canvas(32, 32);
        RasterRuns runs;
        RasterLine(image, vertices[i], vertices[(i + 1) % vertices.size()], ink, runs);
        for (qsizetype v = 0; v < vertices.size(); ++v)
            covered[v] += Inked(image, vertices[v]);
    }
    for (qsizetype v = 0; v < vertices.size(); ++v)
        QVERIFY2(covered[v] == 1, qPrintable(QStringLiteral("vertex %1 covered %2 times").arg(v).arg(covered[v])));
}

// Lines drawn over each other, then erased in reverse order: the erasing
// pass must cover every pixel the drawing pass set, clipped or not.
void tst_raster::drawThenEraseRestores()
{
    std::mt19937_64 random(20240611);
    const auto in = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
    const QImage blank = Canvas(64, 48);
    QImage image = blank;
    std::vector<std::pair<RasterPoint, RasterPoint>> lines;
    std::vector<RasterRuns> drawn;
    for (int n = 0; n < 600; ++n) {
        RasterPoint from, to;
        switch (n % 3) {
        case 0:
            from = {in(-40, 100), in(-40, 90)};
            to = {in(-40, 100), in(-40, 90)};
            break;
        case 1: {
            // Far on both sides and through the image.
            const RasterPoint centre{in(0, 63), in(0, 47)};
            from = {in(-big, big), in(-big, big)};
            // Mirrors `from` through a point of the image and shifts the result by up to 3, so the
            // middle of the line stays within 1.5 pixels of that point. The coordinates remain far
            // below the limit.
            to = {2 * centre.x - from.x + in(-3, 3), 2 * centre.y - from.y + in(-3, 3)};
            break;
        }
        // One end inside and the other anywhere up to the limit. Odd n swaps them, so that lines
        // entering the image are drawn as well as lines leaving it.
        default:
            from = {in(0, 63), in(0, 47)};
            to = {in(-limit, limit), in(-limit, limit)};
            if (n % 2)
                std::swap(from, to);
        }
        drawn.emplace_back();
        RasterLine(image, from, to, ink, drawn.back());
        lines.emplace_back(from, to);
    }
    // Without this, lines that all missed the image would pass: nothing drawn, nothing to erase.
    QVERIFY(InkCount(image) > 1000);
    for (size_t n = lines.size(); n-- > 0;) {
        RasterRuns erased;
        RasterLine(image, lines[n].first, lines[n].second, paper, erased);
        // The runs depend on the end points alone, not on the colour or on what the image held,
        // and come in the same order each time.
        QVERIFY(erased == drawn[n]);
    }
    QCOMPARE(Difference(image, blank), QString());
}

// A small image as a window onto a plane where the whole line is walked.
void tst_raster::clippedMatchesWalkedLine()
{
    std::mt19937_64 random(77);
    const auto in = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
    for (int n = 0; n < 4000; ++n) {
        // Short lines often start or end inside the window; long ones mostly cross it or miss it.
        // At most 800 steps keep the full walk cheap.
        const int64_t reach = n % 2 ? 50 : 400;
        const RasterPoint from{in(-reach, reach), in(-reach, reach)};
        const RasterPoint to{in(-reach, reach), in(-reach, reach)};
        const RasterPoint origin{in(-reach / 2 - 20, reach / 2), in(-reach / 2 - 20, reach / 2)};
        const QSize size(int(in(1, 40)), int(in(1, 40)));
        const QImage before = Canvas(size.width(), size.height());
        QImage image = before;
        RasterRuns runs;
        // Moving both ends by the same amount leaves every rounding as it was, so this must give
        // exactly the part of the walked line seen through the window.
        RasterLine(image, {from.x - origin.x, from.y - origin.y}, {to.x - origin.x, to.y - origin.y}, ink, runs);
        const QString where = QStringLiteral("(%1, %2) to (%3, %4), window at (%5, %6) %7x%8")
                                  .arg(from.x).arg(from.y).arg(to.x).arg(to.y).arg(origin.x).arg(origin.y)
                                  .arg(size.width()).arg(size.height());
        QVERIFY2(Difference(image, WalkedLine(size, from, to, origin)).isEmpty(), qPrintable(where));
        QVERIFY2(RunsDiffer(runs, before, image, XMajor(from, to)).isEmpty(), qPrintable(where));
    }
}

void tst_raster::farLines_data()
{
    QTest::addColumn<RasterPoint>("from");
    QTest::addColumn<RasterPoint>("to");
    QTest::addColumn<bool>("hits");
    const int64_t cx = 32, cy = 24, side = 1234567891;
    QTest::newRow("across, shallow") << RasterPoint{cx - big, cy - side} << RasterPoint{cx + big + 3, cy + side + 1} << true;
    QTest::newRow("across, shallow, backwards") << RasterPoint{cx + big + 3, cy + side + 1} << RasterPoint{cx - big, cy - side} << true;
    QTest::newRow("across, steep") << RasterPoint{cx + side, cy - big} << RasterPoint{cx - side - 1, cy + big + 5} << true;
    QTest::newRow("across, diagonal") << RasterPoint{cx - big, cy + big} << RasterPoint{cx + big, cy - big} << true;
    // The tie falls at step 2^33, which is column 0, and goes to row 11. The whole visible part is
    // therefore on row 11, and an error of one step would leave a pixel on row 10.
    QTest::newRow("one row over 2^34 steps") << RasterPoint{-big, 10} << RasterPoint{big, 11} << true;
    // The tie is at row 0, which goes to column 41, while every row below it stays in column 40.
    QTest::newRow("one column over 2^34 steps") << RasterPoint{40, big} << RasterPoint{41, -big} << true;
    QTest::newRow("starts inside") << RasterPoint{10, 10} << RasterPoint{big, big / 2} << true;
    QTest::newRow("ends inside") << RasterPoint{-big, big / 2} << RasterPoint{10, 10} << true;
    // Runs through (63, 0), the top right pixel, and sets nothing else in the image.
    QTest::newRow("touches one corner") << RasterPoint{63 - big, -big} << RasterPoint{63 + big, big} << true;
    QTest::newRow("across, at the limit") << RasterPoint{-limit, -limit / 2} << RasterPoint{limit, limit / 2 + 1} << true;
    // Runs through (63, -2), (64, -1) and (65, 0), so it goes by the same corner without entering.
    QTest::newRow("passes the corner") << RasterPoint{64 - big, -1 - big} << RasterPoint{64 + big, -1 + big} << false;
    QTest::newRow("above") << RasterPoint{-big, -5} << RasterPoint{big, -3} << false;
    QTest::newRow("far from everything") << RasterPoint{big, big} << RasterPoint{-big, big + 1} << false;
    // The last step is at x = -1; the end point (0, 20) would be the first pixel inside and is not
    // set.
    QTest::newRow("stops short") << RasterPoint{-big, 20} << RasterPoint{0, 20} << false;
}

// Checked one column (or row) of the image at a time: walking these lines
// would take minutes, so would drawing them if clipping walked outside.
void tst_raster::farLines()
{
    QFETCH(RasterPoint, from);
    QFETCH(RasterPoint, to);
    QFETCH(bool, hits);
    const QImage before = Canvas(64, 48);
    QImage image = before;
    RasterRuns runs;
    RasterLine(image, from, to, ink, runs);
    const QImage expected = SampledLine(image.size(), from, to);
    // Checks the row itself: a case meant to hit the image must do so in the model too, or an
    // empty comparison would pass for a test.
    QCOMPARE(InkCount(expected) > 0, hits);
    QCOMPARE(Difference(image, expected), QString());
    QCOMPARE(RunsDiffer(runs, before, image, XMajor(from, to)), QString());
}

void tst_raster::beyondTheLimitSetsNothing()
{
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    constexpr int64_t least = std::numeric_limits<int64_t>::min();
    const QImage before = Canvas(16, 16);
    QImage image = before;
    RasterRuns runs;
    // The difference of these two x does not fit in 64 bits, so the range has to be judged before
    // any subtraction.
    RasterLine(image, {least, 5}, {most, 5}, ink, runs);
    // Starts inside the image and is only one past the limit at its far end, so drawing even the
    // visible part would show up here.
    RasterLine(image, {5, 5}, {5, limit + 1}, ink, runs);
    QVERIFY(runs.empty());
    const RasterPoint polygon[] = {{least, least}, {most, least}, {most, most}, {least, most}};
    QCOMPARE(RasterFillPolygon(image, polygon, ink), QRect());
    QCOMPARE(image, before);
}

void tst_raster::fill_data()
{
    QTest::addColumn<QList<RasterPoint>>("vertices");
    QTest::addColumn<int>("count"); // -1: only as the reference says
    // Half-open on both axes: columns 2 to 9 and rows 2 to 7, 8 * 6 = 48 pixels.
    QTest::newRow("square") << QList<RasterPoint>{{2, 2}, {10, 2}, {10, 8}, {2, 8}} << 48;
    QTest::newRow("octagon") << QList<RasterPoint>{{15, 5}, {25, 5}, {32, 12}, {32, 22}, {25, 29}, {15, 29}, {8, 22}, {8, 12}} << -1;
    QTest::newRow("pentagram") << QList<RasterPoint>{{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}} << -1;
    QTest::newRow("bow tie") << QList<RasterPoint>{{5, 5}, {35, 35}, {35, 5}, {5, 35}} << -1;
    QTest::newRow("concave") << QList<RasterPoint>{{3, 3}, {37, 3}, {37, 37}, {26, 37}, {26, 12}, {14, 12}, {14, 37}, {3, 37}} << -1;
    QTest::newRow("partly outside") << QList<RasterPoint>{{-10, -10}, {25, -5}, {50, 30}, {10, 60}} << -1;
    QTest::newRow("all vertices coincide") << QList<RasterPoint>{{7, 7}, {7, 7}, {7, 7}, {7, 7}} << 0;
    // The long edge back crosses each row at the same place as one of the two others, so the two
    // crossings cancel.
    QTest::newRow("no area") << QList<RasterPoint>{{1, 1}, {20, 20}, {30, 30}} << 0;
    QTest::newRow("two vertices") << QList<RasterPoint>{{1, 1}, {30, 20}} << 0;
    // The right edge is at x = 0, left of the first centre at 0.5, so no column of the image is
    // inside. The next row moves that edge to 1 and gains column 0 over all 40 rows.
    QTest::newRow("left of the image, touching it") << QList<RasterPoint>{{-30, 0}, {0, 0}, {0, 40}, {-30, 40}} << 0;
    QTest::newRow("one column at the left edge") << QList<RasterPoint>{{-30, 0}, {1, 0}, {1, 40}, {-30, 40}} << 40;
    QTest::newRow("one row at the bottom edge") << QList<RasterPoint>{{-5, 39}, {45, 39}, {45, 90}, {-5, 90}} << 40;
    QTest::newRow("far away") << QList<RasterPoint>{{big, big}, {big + 100, big}, {big, big + 100}} << 0;
    // Crosses every row of the image, but far to the left of it: rejecting by rows alone is not
    // enough here.
    QTest::newRow("far away, as tall as the plane") << QList<RasterPoint>{{-big, -big}, {-big + 5, -big}, {-big + 5, big}} << 0;
    QTest::newRow("huge square") << QList<RasterPoint>{{-big, -big}, {big, -big}, {big, big}, {-big, big}} << 1600;
    QTest::newRow("huge square at the limit") << QList<RasterPoint>{{-limit, -limit}, {limit, -limit}, {limit, limit}, {-limit, limit}} << 1600;
    QTest::newRow("huge triangle, edge across") << QList<RasterPoint>{{-big, -big}, {big + 17, big - 3}, {-big, big}} << -1;
    // The outline goes to the hole and back along the same diagonal, and those two edges cancel.
    // The hole takes 20 * 20 pixels from the 1600.
    QTest::newRow("huge square with a hole")
        << QList<RasterPoint>{{-big, -big}, {big, -big}, {big, big}, {-big, big}, {-big, -big},
                              {10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}}
        << 1200;
}

void tst_raster::fill()
{
    QFETCH(QList<RasterPoint>, vertices);
    QFETCH(int, count);
    const QImage before = Canvas(40, 40);
    QImage image = before;
    const QRect rect = RasterFillPolygon(image, vertices, ink);
    QCOMPARE(Difference(image, ReferenceFill(image.size(), vertices)), QString());
    QVERIFY(Covers(rect, Changed(before, image)));
    if (count >= 0)
        QCOMPARE(InkCount(image), count);
    // Stricter than Covers(): where nothing is filled the rectangle must be null, even if the
    // polygon spans rows of the image.
    if (count == 0)
        QCOMPARE(rect, QRect());
}

// Random, mostly self-intersecting polygons reaching out of the image, some
// of them from far away.
void tst_raster::fillRandomPolygons()
{
    std::mt19937_64 random(5);
    const auto in = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
    for (int n = 0; n < 400; ++n) {
        QList<RasterPoint> vertices;
        for (int64_t v = in(3, 8); v > 0; --v) {
            // In every fourth polygon the vertices with an odd v are far away. v runs down to 1
            // from at least 3, so such a polygon has two far vertices or more and at least one
            // near.
            if (n % 4 == 3 && v % 2)
                vertices.push_back({in(-big, big), in(-big, big)});
            else
                vertices.push_back({in(-20, 60), in(-20, 60)});
        }
        const QImage before = Canvas(40, 30);
        QImage image = before;
        const QRect rect = RasterFillPolygon(image, vertices, ink);
        // The seed is fixed, so the number is enough to find the same polygon again with the same
        // standard library.
        QVERIFY2(Difference(image, ReferenceFill(image.size(), vertices)).isEmpty(), qPrintable(QString::number(n)));
        QVERIFY(Covers(rect, Changed(before, image)));
    }
}

// RGB32 keeps 0xff in the unused byte whatever the caller's alpha; other
// code reads the bits raw.
void tst_raster::pixelsAreOpaque()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(0);
    constexpr QRgb clear = 0x00123456;
    RasterRuns runs;
    RasterLine(image, {0, 0}, {8, 0}, clear, runs);
    const RasterPoint square[] = {{0, 2}, {8, 2}, {8, 8}, {0, 8}};
    RasterFillPolygon(image, square, clear);
    // Read raw, because pixel() fills in the 0xff of an RGB32 image by itself and would hide a
    // missing one.
    const auto* bits = reinterpret_cast<const QRgb*>(image.constBits());
    QCOMPARE(bits[3], 0xff123456u);
    // Column 3 of row 5, inside the square. Rows are bytesPerLine() apart, so the offset is taken
    // from that, in units of four bytes.
    QCOMPARE(bits[5 * image.bytesPerLine() / 4 + 3], 0xff123456u);
}


void tst_raster::wholeScaleDrawsBlocks_data()
{
    QTest::addColumn<int>("scale");
    QTest::newRow("2") << 2;
    QTest::newRow("3") << 3;
}

// At a device pixel ratio of n every logical pixel of a line or a fill is an
// n by n block of the image, and the runs say so in image pixels: a line at
// 1.5 times the density would otherwise come out 1 and 2 pixels wide by turns.
void tst_raster::wholeScaleDrawsBlocks()
{
    QFETCH(int, scale);
    const QSize logical(61, 47);
    QImage plain = Canvas(logical.width(), logical.height());
    QImage dense = Canvas(logical.width() * scale, logical.height() * scale);
    // The end points passed below stay the same logical ones for both images; only this ratio
    // tells the rasteriser to draw larger blocks.
    dense.setDevicePixelRatio(scale);

    const std::vector<std::pair<RasterPoint, RasterPoint>> lines{
        {{3, 4}, {57, 19}}, {{50, 2}, {11, 44}}, {{-20, 30}, {80, 33}}, {{30, 46}, {30, -5}}, {{7, 7}, {8, 7}}};
    // Collects the runs of all the lines, as each call appends to what is there, so the two lists
    // can be compared entry by entry.
    RasterRuns plainRuns, denseRuns;
    for (const auto& [from, to] : lines) {
        RasterLine(plain, from, to, ink, plainRuns);
        RasterLine(dense, from, to, ink, denseRuns);
    }
    const std::vector<RasterPoint> polygon{{5, 30}, {40, 20}, {58, 45}, {20, 40}};
    const QRect plainFill = RasterFillPolygon(plain, polygon, 0xff808080);
    const QRect denseFill = RasterFillPolygon(dense, polygon, 0xff808080);

    // The fast transformation repeats the nearest pixel without blending, so each pixel of `plain`
    // becomes a block of scale by scale.
    QImage blocks = plain.scaled(dense.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    blocks.setDevicePixelRatio(scale);
    QCOMPARE(dense, blocks);
    QCOMPARE(denseFill, QRect(plainFill.topLeft() * scale, plainFill.size() * scale));
    // Has to come before the loop, which indexes denseRuns by the size of plainRuns.
    QCOMPARE(denseRuns.size(), plainRuns.size());
    for (size_t i = 0; i < plainRuns.size(); ++i) {
        const RasterRun& r = plainRuns[i];
        QCOMPARE(denseRuns[i], (RasterRun{r.x * scale, r.y * scale, r.width * scale, r.height * scale}));
    }
}

void tst_raster::lineRectangleBoundsItsPixels_data()
{
    // Declares the column and adds the rows for 2 and 3. It must come first, since a row can only
    // be added once its column exists.
    wholeScaleDrawsBlocks_data();
    QTest::newRow("1") << 1;
}

// The line that reports only a rectangle sets the same pixels as the one
// that reports runs, and its rectangle is the smallest round them, clipped
// lines and lines of every direction included.
void tst_raster::lineRectangleBoundsItsPixels()
{
    QFETCH(int, scale);
    std::mt19937_64 random(78);
    const auto in = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
    for (int n = 0; n < 2000; ++n) {
        const QSize size(int(in(1, 40)), int(in(1, 40)));
        const RasterPoint from{in(-30, 70), in(-30, 70)}, to{in(-30, 70), in(-30, 70)};
        QImage before = Canvas(size.width() * scale, size.height() * scale);
        before.setDevicePixelRatio(scale);
        QImage withRuns = before, withRectangle = before;
        RasterRuns runs;
        RasterLine(withRuns, from, to, ink, runs);
        const QRect rect = RasterLine(withRectangle, from, to, ink);
        // Stays null if the line misses the image or has no length, and the returned rectangle
        // must then be null too.
        QRect set;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (withRectangle.pixel(x, y) != before.pixel(x, y))
                    set |= QRect(x, y, 1, 1);
        const QString where = QStringLiteral("(%1, %2) to (%3, %4) in %5x%6")
                                  .arg(from.x).arg(from.y).arg(to.x).arg(to.y).arg(size.width()).arg(size.height());
        QVERIFY2(withRectangle == withRuns, qPrintable(where));
        // Equality, not mere covering: at scale 2 a single visible step has to give a 2 by 2
        // rectangle.
        QVERIFY2(rect == set, qPrintable(where));
    }
}

// No application object is created; the tests only draw into QImage, which does not need one.
QTEST_APPLESS_MAIN(tst_raster)
#include "tst_raster.moc"
