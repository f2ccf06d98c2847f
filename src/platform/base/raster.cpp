#include "raster.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

using Int128 = __int128;

// Every product below (a length times a length, doubled) stays far inside
// 128 bits at this bound, and it is 128 times what any caller can reach.
constexpr int64_t coordinateLimit = int64_t{1} << 40;

[[gnu::always_inline]] inline bool InRange(RasterPoint p)
{
    return p.x >= -coordinateLimit && p.x <= coordinateLimit && p.y >= -coordinateLimit
        && p.y <= coordinateLimit;
}

// Both for a positive divisor only.
template <class Wide>
Wide FloorDiv(Wide n, Wide d)
{
    const Wide q = n / d;
    return (n % d < 0) ? q - 1 : q;
}

template <class Wide>
Wide CeilDiv(Wide n, Wide d)
{
    return -FloorDiv(-n, d);
}

// Pixels go straight into the bits: the surface's image is RGB32, whose
// unused byte stays 0xff, and a setPixel() per pixel would check and
// detach every time.
[[gnu::always_inline]] inline QRgb* Bits(QImage& image)
{
    Q_ASSERT(image.format() == QImage::Format_RGB32);
    return reinterpret_cast<QRgb*>(image.bits());
}

[[gnu::always_inline]] inline qsizetype PixelsPerLine(const QImage& image)
{
    return image.bytesPerLine() / qsizetype(sizeof(QRgb));
}

// Image pixels to a logical pixel along each axis: the image's device pixel
// ratio where it is a whole number (the surface makes sure of that).
[[gnu::always_inline]] inline int Scale(const QImage& image)
{
    return std::max(1, qRound(image.devicePixelRatio()));
}

// The offsets t >= 0 for which start + sign * t lies in [0, extent).
// Written as selects: the direction changes from line to line, and a branch
// on it would be mispredicted.
[[gnu::always_inline]] inline void StepsInside(int64_t start, int sign, int64_t extent, int64_t& lo, int64_t& hi)
{
    lo = std::max(lo, sign > 0 ? -start : start - extent + 1);
    hi = std::min(hi, sign > 0 ? extent - 1 - start : start);
}

// Which steps of the line fall inside the image, and the minor offset and
// error term of the first of them. `Wide` holds products of two lengths;
// short lines (the usual ones) get by with 64 bits.
template <class Wide>
bool ClipSteps(int64_t a, int64_t b, int64_t kLo, int64_t kHi, int64_t& iLo, int64_t& iHi, int64_t& k,
               int64_t& error)
{
    if (b > 0) {
        // k(i) is monotone, so the minor range maps back to a range of steps.
        const Wide a2 = Wide(2) * a, b2 = Wide(2) * b;
        iLo = std::max<Wide>(iLo, CeilDiv<Wide>(a2 * kLo - a, b2));
        iHi = std::min<Wide>(iHi, CeilDiv<Wide>(a2 * kHi + a, b2) - 1);
        if (iLo > iHi)
            return false;
    }
    const Wide start = Wide(2) * iLo * b + a;
    k = int64_t(start / (Wide(2) * a));
    error = int64_t(start % (Wide(2) * a));
    return true;
}

// The run of `length` logical pixels from major coordinate `low` upward at
// `minor`, reported in image pixels.
inline void AddRun(RasterRuns& runs, bool xMajor, int low, int length, int minor, int scale)
{
    low *= scale;
    length *= scale;
    minor *= scale;
    runs.push_back(xMajor ? RasterRun{low, minor, length, scale} : RasterRun{minor, low, scale, length});
}

// Sets a run whole: `first` is its image pixel of the lowest address,
// `length` its logical pixels along a row (across) or a column (down).
inline void FillRun(QRgb* first, bool across, int length, int scale, qsizetype line, QRgb value)
{
    const int rows = across ? scale : length * scale;
    const int columns = across ? length * scale : scale;
    for (int row = 0; row < rows; ++row)
        std::fill_n(first + row * line, columns, value);
}

// A line in the terms of its major axis, the one it runs further along:
// `a` steps along it from `major0`, `b` along the other from `minor0`.
// |dx| == |dy| counts as x-major, where no rounding happens anyway.
struct Octant {
    bool xMajor;
    int64_t major0, minor0;
    int64_t a, b;
    int majorSign, minorSign;
};

[[gnu::always_inline]] inline Octant OctantOf(RasterPoint from, RasterPoint to)
{
    const int64_t dx = to.x - from.x;
    const int64_t dy = to.y - from.y;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int64_t dMajor = xMajor ? dx : dy;
    const int64_t dMinor = xMajor ? dy : dx;
    return {.xMajor = xMajor,
            .major0 = xMajor ? from.x : from.y,
            .minor0 = xMajor ? from.y : from.x,
            .a = std::abs(dMajor),
            .b = std::abs(dMinor),
            .majorSign = dMajor < 0 ? -1 : 1,
            .minorSign = dMinor < 0 ? -1 : 1};
}

// The steps of a line that fall inside the image, `first` to `last`, with
// the minor offset and the error term of the first.
struct VisibleSteps {
    int64_t first, last;
    int64_t minor, error;
};

// Out of line: most lines lie wholly inside.
[[gnu::noinline]] std::optional<VisibleSteps> ClippedSteps(const Octant& line, int64_t iLo, int64_t iHi, int64_t kLo,
                                                         int64_t kHi)
{
    constexpr int64_t narrow = int64_t{1} << 30;
    int64_t k = 0, error = 0;
    const bool inside = line.a < narrow && line.b < narrow
        ? ClipSteps<int64_t>(line.a, line.b, kLo, kHi, iLo, iHi, k, error)
        : ClipSteps<Int128>(line.a, line.b, kLo, kHi, iLo, iHi, k, error);
    if (!inside)
        return std::nullopt;
    return VisibleSteps{iLo, iHi, k, error};
}

[[gnu::always_inline]] inline std::optional<VisibleSteps> StepsInImage(const Octant& line, const RasterTarget& target)
{
    const int64_t majorExtent = line.xMajor ? target.width : target.height;
    const int64_t minorExtent = line.xMajor ? target.height : target.width;
    int64_t iLo = 0, iHi = line.a - 1;
    StepsInside(line.major0, line.majorSign, majorExtent, iLo, iHi);
    int64_t kLo = 0, kHi = line.b;
    StepsInside(line.minor0, line.minorSign, minorExtent, kLo, kHi);
    if (iLo > iHi || kLo > kHi)
        return std::nullopt;
    // A line wholly inside the image starts at its first step, k = 0 and
    // error = a, without a division.
    if (iLo == 0 && iHi == line.a - 1 && kLo == 0 && kHi == line.b)
        return VisibleSteps{0, line.a - 1, 0, line.a};
    return ClippedSteps(line, iLo, iHi, kLo, kHi);
}

// Where a walk along a line stands in the image's bits, and how one step
// along each axis moves it there; a step is a block of scale by scale.
struct Walk {
    QRgb* pixel;
    qsizetype majorStep, minorStep;
    qsizetype line;
    int scale;
    QRgb value;
};

[[gnu::always_inline]] inline Walk WalkFrom(const RasterTarget& target, const Octant& octant, const VisibleSteps& steps,
                                            QRgb colour)
{
    const qsizetype line = target.pixelsPerLine;
    const int scale = target.scale;
    const int64_t major = octant.major0 + octant.majorSign * steps.first;
    const int64_t minor = octant.minor0 + octant.minorSign * steps.minor;
    const qsizetype at = octant.xMajor ? qsizetype(minor) * line + major : qsizetype(major) * line + minor;
    return {target.bits + at * scale,
            (octant.xMajor ? octant.majorSign : octant.majorSign * line) * scale,
            (octant.xMajor ? octant.minorSign * line : octant.minorSign) * scale,
            line,
            scale,
            colour | 0xff000000u};
}

// Where a line's steps are set one by one, each step's minor offset comes
// straight from its index in fixed point instead of from the step before,
// whose error term's carry would make every step wait for the compare and
// the select of the one before. With `fraction` bits below the point,
// floor((error + 2 j b) / 2a) stays exact: the start and the increase a
// step are rounded up by less than a unit in the last place each, so after
// j steps the position is less than j + 1 units too high, and a quotient
// with denominator 2a lies at least 2^fraction / 2a units below the next
// whole number, more than that for every line shorter than
// `fixedPointLength`, whose steps in the image are fewer. Longer lines
// (only ever far beyond the image) keep the error term.
constexpr int fraction = 42;
constexpr int64_t fixedPointLength = int64_t{1} << 19;

// The minor offset of the first visible step and its increase a step, in
// fixed point, both rounded up.
struct FixedSlope {
    uint64_t position, step;
};

[[gnu::always_inline]] inline FixedSlope FixedSlopeOf(const Octant& octant, const VisibleSteps& steps)
{
    const uint64_t a = uint64_t(octant.a), b = uint64_t(octant.b);
    // An error term of a is a half, exactly: so starts every line that
    // starts in the image, without a division.
    const uint64_t position = uint64_t(steps.error) == a
        ? uint64_t{1} << (fraction - 1)
        : ((uint64_t(steps.error) << fraction) + 2 * a - 1) / (2 * a);
    return {position, ((b << fraction) + a - 1) / a};
}

// One logical pixel, `scale` by `scale` image pixels, the known scales
// unrolled.
template <int knownScale>
inline void SetBlock(QRgb* pixel, qsizetype line, int scale, QRgb value)
{
    if constexpr (knownScale == 1) {
        *pixel = value;
    } else if constexpr (knownScale > 1) {
        for (int row = 0; row < knownScale; ++row)
            for (int column = 0; column < knownScale; ++column)
                pixel[row * line + column] = value;
    } else {
        for (int row = 0; row < scale; ++row)
            std::fill_n(pixel + row * line, scale, value);
    }
}

template <int knownScale>
void StepPixelsAt(const Walk& walk, const VisibleSteps& steps, FixedSlope slope)
{
    const int64_t count = steps.last - steps.first + 1;
    QRgb* pixel = walk.pixel;
    uint64_t position = slope.position;
    // Unrolled: the steps are independent of each other, and the loop's own
    // count and branch are a good part of a step.
#pragma GCC unroll 4
    for (int64_t step = 0; step < count; ++step) {
        SetBlock<knownScale>(pixel + qsizetype(position >> fraction) * walk.minorStep, walk.line, walk.scale,
                             walk.value);
        pixel += walk.majorStep;
        position += slope.step;
    }
}

// How many minor steps lie between the first visible pixel and the last.
// For a whole line that is k(a - 1) = b + floor((a - 2b) / 2a), where the
// quotient lies in [-1/2, 1/2]: known without waiting for the slope's
// division.
[[gnu::always_inline]] inline int64_t MinorStepsOf(const Octant& octant, const VisibleSteps& steps,
                                                   FixedSlope slope)
{
    if (steps.first == 0 && steps.last == octant.a - 1)
        return octant.a >= 2 * octant.b ? octant.b : octant.b - 1;
    return int64_t((slope.position + uint64_t(steps.last - steps.first) * slope.step) >> fraction);
}

// The error-term walk, for lines too long for the fixed point.
int64_t StepPixelsLong(Walk walk, const Octant& octant, const VisibleSteps& steps)
{
    const int64_t twoA = 2 * octant.a, twoB = 2 * octant.b;
    int64_t error = steps.error, carries = 0;
    for (int64_t step = steps.first; step <= steps.last; ++step) {
        SetBlock<0>(walk.pixel, walk.line, walk.scale, walk.value);
        error += twoB;
        if (error >= twoA) {
            error -= twoA;
            walk.pixel += walk.minorStep;
            if (step < steps.last)
                ++carries;
        }
        walk.pixel += walk.majorStep;
    }
    return carries;
}

[[gnu::always_inline]] inline int64_t StepPixels(const Walk& walk, const Octant& octant, const VisibleSteps& steps)
{
    if (octant.a >= fixedPointLength)
        return StepPixelsLong(walk, octant, steps);
    const FixedSlope slope = FixedSlopeOf(octant, steps);
    switch (walk.scale) {
    case 1:
        StepPixelsAt<1>(walk, steps, slope);
        break;
    case 2:
        StepPixelsAt<2>(walk, steps, slope);
        break;
    case 3:
        StepPixelsAt<3>(walk, steps, slope);
        break;
    default:
        StepPixelsAt<0>(walk, steps, slope);
        break;
    }
    return MinorStepsOf(octant, steps, slope);
}

// Sets the visible steps run by run (the steps at one minor offset counted,
// then set whole) and appends the runs. Returns the same as StepPixels.
int64_t SetRuns(Walk walk, const Octant& octant, const VisibleSteps& steps, RasterRuns& runs)
{
    const int64_t twoA = 2 * octant.a, twoB = 2 * octant.b;
    int64_t error = steps.error, carries = 0, carriesBeforeLast = 0;
    int major = int(octant.major0 + octant.majorSign * steps.first);
    const int minorFirst = int(octant.minor0 + octant.minorSign * steps.minor);
    for (int64_t i = steps.first; i <= steps.last;) {
        int length = 0;
        do {
            ++length;
            error += twoB;
        } while (error < twoA && i + length <= steps.last);
        const int back = octant.majorSign > 0 ? 0 : length - 1;
        FillRun(walk.pixel + back * walk.majorStep, octant.xMajor, length, walk.scale, walk.line, walk.value);
        AddRun(runs, octant.xMajor, major - back, length, minorFirst + octant.minorSign * int(carries), walk.scale);
        carriesBeforeLast = carries;
        i += length;
        major += octant.majorSign * length;
        walk.pixel += length * walk.majorStep;
        if (error >= twoA) {
            error -= twoA;
            ++carries;
            walk.pixel += walk.minorStep;
        }
    }
    return carriesBeforeLast;
}

// The rectangle round the visible steps, in image pixels, in whole numbers
// throughout (QSize scales through floating point).
[[gnu::always_inline]] inline QRect StepsBounds(const Octant& octant, const VisibleSteps& steps, int64_t minorSteps, int scale)
{
    const int majorFirst = int(octant.major0 + octant.majorSign * steps.first);
    const int majorLast = int(octant.major0 + octant.majorSign * steps.last);
    const int minorFirst = int(octant.minor0 + octant.minorSign * steps.minor);
    const int minorLast = minorFirst + octant.minorSign * int(minorSteps);
    const int majorLow = std::min(majorFirst, majorLast), majorHigh = std::max(majorFirst, majorLast);
    const int minorLow = std::min(minorFirst, minorLast), minorHigh = std::max(minorFirst, minorLast);
    const int majorSize = (majorHigh - majorLow + 1) * scale, minorSize = (minorHigh - minorLow + 1) * scale;
    return octant.xMajor ? QRect(majorLow * scale, minorLow * scale, majorSize, minorSize)
                         : QRect(minorLow * scale, majorLow * scale, minorSize, majorSize);
}

// Whether every step of the line and the minor offset of its end lie in
// the image, as for most lines: its first step and its last, compared
// without a branch each.
[[gnu::always_inline]] inline bool WhollyInside(const Octant& octant, const RasterTarget& target)
{
    const uint64_t majorExtent = uint64_t(octant.xMajor ? target.width : target.height);
    const uint64_t minorExtent = uint64_t(octant.xMajor ? target.height : target.width);
    const int64_t majorLast = octant.major0 + octant.majorSign * (octant.a - 1);
    const int64_t minorLast = octant.minor0 + octant.minorSign * octant.b;
    return (uint64_t(octant.major0) < majorExtent) & (uint64_t(majorLast) < majorExtent)
        & (uint64_t(octant.minor0) < minorExtent) & (uint64_t(minorLast) < minorExtent);
}

template <bool withRuns>
[[gnu::always_inline]] inline QRect SetSteps(const RasterTarget& target, const Octant& octant,
                                             const VisibleSteps& steps, QRgb colour, RasterRuns* runs)
{
    const Walk walk = WalkFrom(target, octant, steps, colour);
    const int64_t minorSteps = withRuns ? SetRuns(walk, octant, steps, *runs) : StepPixels(walk, octant, steps);
    return StepsBounds(octant, steps, minorSteps, target.scale);
}

// Step i (0 <= i < a, a the length along the major axis, b along the other)
// sits at the minor offset nearest to i * b / a; an exact half goes to the
// side of `to`, whatever the octant, i.e. k(i) = floor((2ib + a) / 2a).
// Appends the runs to `runs` where it is given; returns the rectangle set.
// Inline into its one caller each, as a second call a line costs as much
// as the checks of a short one.
template <bool withRuns>
[[gnu::always_inline]] inline QRect Rasterise(const RasterTarget& target, RasterPoint from, RasterPoint to, QRgb colour,
                                               RasterRuns* runs)
{
    if (!InRange(from) || !InRange(to))
        return {};
    const Octant octant = OctantOf(from, to);
    if (octant.a == 0)
        return {};
    // A line wholly inside starts at its first step, k = 0 and error = a;
    // apart, so that its steps need not go through the optional.
    if (WhollyInside(octant, target))
        return SetSteps<withRuns>(target, octant, VisibleSteps{0, octant.a - 1, 0, octant.a}, colour, runs);
    const std::optional<VisibleSteps> steps = StepsInImage(octant, target);
    if (!steps)
        return {};
    return SetSteps<withRuns>(target, octant, *steps, colour, runs);
}

} // namespace

// A null image gives a target of no pixels, where no step is visible.
RasterTarget RasterTarget::Of(QImage& image)
{
    RasterTarget target;
    if (image.isNull())
        return target;
    target.scale = Scale(image);
    target.bits = Bits(image);
    target.pixelsPerLine = PixelsPerLine(image);
    // Without a division at scale 1, the usual one.
    target.width = target.scale == 1 ? image.width() : image.width() / target.scale;
    target.height = target.scale == 1 ? image.height() : image.height() / target.scale;
    return target;
}

void RasterLine(const RasterTarget& target, RasterPoint from, RasterPoint to, QRgb colour, RasterRuns& runs)
{
    Rasterise<true>(target, from, to, colour, &runs);
}

QRect RasterLine(const RasterTarget& target, RasterPoint from, RasterPoint to, QRgb colour)
{
    return Rasterise<false>(target, from, to, colour, nullptr);
}

void RasterLine(QImage& image, RasterPoint from, RasterPoint to, QRgb colour, RasterRuns& runs)
{
    RasterLine(RasterTarget::Of(image), from, to, colour, runs);
}

QRect RasterLine(QImage& image, RasterPoint from, RasterPoint to, QRgb colour)
{
    return RasterLine(RasterTarget::Of(image), from, to, colour);
}


namespace {

// A polygon's edge that crosses rows, from its upper end to its lower.
struct Edge {
    int64_t x0, y0, x1, y1; // y0 < y1
};

// The edges that cross rows of the image, sorted by their upper ends; none
// where the polygon lies wholly beside the image.
std::vector<Edge> EdgesOverImage(std::span<const RasterPoint> vertices, int64_t width, int64_t height)
{
    std::vector<Edge> edges;
    int64_t minX = vertices[0].x, maxX = vertices[0].x;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const RasterPoint p = vertices[i];
        const RasterPoint q = vertices[(i + 1) % vertices.size()];
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        if (p.y == q.y)
            continue;
        const Edge e = p.y < q.y ? Edge{p.x, p.y, q.x, q.y} : Edge{q.x, q.y, p.x, p.y};
        if (e.y1 > 0 && e.y0 < height)
            edges.push_back(e);
    }
    if (maxX <= 0 || minX >= width)
        edges.clear();
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.y0 < r.y0; });
    return edges;
}

// Where the active edges cross the centres of row y, as the first column
// whose centre is at or right of each crossing, clamped to [0, width] and
// sorted.
void RowCrossings(const std::vector<Edge>& active, int64_t y, int64_t width, std::vector<int64_t>& crossings)
{
    crossings.clear();
    for (const Edge& e : active) {
        // x0 + (y + 1/2 - y0) (x1 - x0) / (y1 - y0), exactly.
        const Int128 p = Int128(2 * (y - e.y0) + 1) * (e.x1 - e.x0);
        const Int128 q = Int128(2) * (e.y1 - e.y0);
        const Int128 column = e.x0 + CeilDiv<Int128>(2 * p - q, 2 * q);
        crossings.push_back(int64_t(std::clamp<Int128>(column, 0, width)));
    }
    std::sort(crossings.begin(), crossings.end());
}

// The logical pixels filled so far, as the first and last of each axis.
struct FilledBounds {
    int left, right = -1, top = -1, bottom = -1;

    QRect InImagePixels(int scale) const
    {
        if (top < 0)
            return {};
        return QRect(QPoint(left, top) * scale, QPoint(right + 1, bottom + 1) * scale - QPoint(1, 1));
    }
};

// Fills row y between each pair of crossings, odd-even.
void FillRow(QImage& image, int64_t y, const std::vector<int64_t>& crossings, QRgb value, int scale,
             FilledBounds& filled)
{
    QRgb* const bits = Bits(image);
    const qsizetype line = PixelsPerLine(image);
    for (size_t j = 0; j + 1 < crossings.size(); j += 2) {
        const int x0 = int(crossings[j]);
        const int x1 = int(crossings[j + 1]);
        if (x0 >= x1)
            continue;
        for (int64_t row = y * scale; row < (y + 1) * scale; ++row)
            std::fill(bits + row * line + x0 * scale, bits + row * line + x1 * scale, value);
        filled.left = std::min(filled.left, x0);
        filled.right = std::max(filled.right, x1 - 1);
        if (filled.top < 0)
            filled.top = int(y);
        filled.bottom = int(y);
    }
}

} // namespace

// A pixel is filled when its centre is: an odd number of edges cross the
// centre's row at or left of it. Vertices are integers and centres lie on
// half-integer rows, so no vertex ever sits on a scanline.
QRect RasterFillPolygon(QImage& image, std::span<const RasterPoint> vertices, QRgb colour)
{
    if (image.isNull() || vertices.size() < 3)
        return {};
    if (!std::all_of(vertices.begin(), vertices.end(), InRange))
        return {};
    const int scale = Scale(image);
    const int64_t width = image.width() / scale;
    const int64_t height = image.height() / scale;
    const std::vector<Edge> edges = EdgesOverImage(vertices, width, height);
    if (edges.empty())
        return {};
    int64_t yEnd = 0;
    for (const Edge& e : edges)
        yEnd = std::max(yEnd, e.y1);
    yEnd = std::min(yEnd, height);

    const QRgb value = colour | 0xff000000u;
    FilledBounds filled{int(width)};
    std::vector<Edge> active;
    std::vector<int64_t> crossings;
    size_t next = 0;
    for (int64_t y = std::max<int64_t>(0, edges.front().y0); y < yEnd; ++y) {
        while (next < edges.size() && edges[next].y0 <= y)
            active.push_back(edges[next++]);
        std::erase_if(active, [y](const Edge& e) { return e.y1 <= y; });
        RowCrossings(active, y, width, crossings);
        FillRow(image, y, crossings, value, scale, filled);
    }
    return filled.InImagePixels(scale);
}
