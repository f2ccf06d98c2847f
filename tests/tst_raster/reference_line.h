#pragma once

// The rasteriser's lines as a plain error-term walk, kept as the reference
// the fast one must follow pixel for pixel, run for run and rectangle for
// rectangle: each step follows from the one before, easy to check against
// the rule written out in tst_raster, and slow.

#include "platform/base/raster.h"

#include <algorithm>
#include <optional>

namespace ReferenceRaster {

using Int128 = __int128;

// Every product below (a length times a length, doubled) stays far inside
// 128 bits at this bound, and it is 128 times what any caller can reach.
constexpr int64_t coordinateLimit = int64_t{1} << 40;

inline bool InRange(RasterPoint p)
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
inline QRgb* Bits(QImage& image)
{
    Q_ASSERT(image.format() == QImage::Format_RGB32);
    return reinterpret_cast<QRgb*>(image.bits());
}

inline qsizetype PixelsPerLine(const QImage& image)
{
    return image.bytesPerLine() / qsizetype(sizeof(QRgb));
}

// Image pixels to a logical pixel along each axis: the image's device pixel
// ratio where it is a whole number (the surface makes sure of that).
inline int Scale(const QImage& image)
{
    return std::max(1, qRound(image.devicePixelRatio()));
}

// The offsets t >= 0 for which start + sign * t lies in [0, extent).
inline void StepsInside(int64_t start, int sign, int64_t extent, int64_t& lo, int64_t& hi)
{
    if (sign > 0) {
        lo = std::max(lo, -start);
        hi = std::min(hi, extent - 1 - start);
    } else {
        lo = std::max(lo, start - extent + 1);
        hi = std::min(hi, start);
    }
}

// Which steps of the line fall inside the image, and the minor offset and
// error term of the first of them. `Wide` holds products of two lengths;
// short lines (the usual ones) get by with 64 bits.
template <class Wide>
inline bool ClipSteps(int64_t a, int64_t b, int64_t kLo, int64_t kHi, int64_t& iLo, int64_t& iHi, int64_t& k,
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

inline Octant OctantOf(RasterPoint from, RasterPoint to)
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

inline std::optional<VisibleSteps> StepsInImage(const Octant& line, const QImage& image, int scale)
{
    const int64_t majorExtent = (line.xMajor ? image.width() : image.height()) / scale;
    const int64_t minorExtent = (line.xMajor ? image.height() : image.width()) / scale;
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
    constexpr int64_t narrow = int64_t{1} << 30;
    int64_t k = 0, error = 0;
    const bool inside = line.a < narrow && line.b < narrow
        ? ClipSteps<int64_t>(line.a, line.b, kLo, kHi, iLo, iHi, k, error)
        : ClipSteps<Int128>(line.a, line.b, kLo, kHi, iLo, iHi, k, error);
    if (!inside)
        return std::nullopt;
    return VisibleSteps{iLo, iHi, k, error};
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

inline Walk WalkFrom(QImage& image, const Octant& octant, const VisibleSteps& steps, int scale, QRgb colour)
{
    const qsizetype line = PixelsPerLine(image);
    const int64_t major = octant.major0 + octant.majorSign * steps.first;
    const int64_t minor = octant.minor0 + octant.minorSign * steps.minor;
    const qsizetype at = octant.xMajor ? qsizetype(minor) * line + major : qsizetype(major) * line + minor;
    return {Bits(image) + at * scale,
            (octant.xMajor ? octant.majorSign : octant.majorSign * line) * scale,
            (octant.xMajor ? octant.minorSign * line : octant.minorSign) * scale,
            line,
            scale,
            colour | 0xff000000u};
}

// Sets the visible steps one by one, with a minor step wherever the error
// term carries, without a branch that depends on the line: the runs' ends
// would be mispredicted about once a run. Returns how many minor steps lie
// between the first pixel and the last.
template <bool unitScale>
inline int64_t StepPixelsAt(Walk walk, const Octant& octant, const VisibleSteps& steps)
{
    const int64_t twoA = 2 * octant.a, twoB = 2 * octant.b;
    int64_t error = steps.error, carries = 0, carry = 0;
    for (int64_t step = steps.first; step <= steps.last; ++step) {
        if constexpr (unitScale) {
            *walk.pixel = walk.value;
        } else {
            for (int row = 0; row < walk.scale; ++row)
                std::fill_n(walk.pixel + row * walk.line, walk.scale, walk.value);
        }
        error += twoB;
        carry = -int64_t(error >= twoA);
        error -= twoA & carry;
        walk.pixel += walk.majorStep + (walk.minorStep & carry);
        carries -= carry;
    }
    return carries + carry;
}

inline int64_t StepPixels(Walk walk, const Octant& octant, const VisibleSteps& steps)
{
    return walk.scale == 1 ? StepPixelsAt<true>(walk, octant, steps) : StepPixelsAt<false>(walk, octant, steps);
}

// Sets the visible steps run by run (the steps at one minor offset counted,
// then set whole) and appends the runs. Returns the same as StepPixels.
inline int64_t SetRuns(Walk walk, const Octant& octant, const VisibleSteps& steps, RasterRuns& runs)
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

// The rectangle round the visible steps, in image pixels. Not
// QRect::normalized(), which keeps a rectangle one pixel "wide" the wrong
// way round as it is.
inline QRect StepsBounds(const Octant& octant, const VisibleSteps& steps, int64_t minorSteps, int scale)
{
    const int majorFirst = int(octant.major0 + octant.majorSign * steps.first);
    const int majorLast = int(octant.major0 + octant.majorSign * steps.last);
    const int minorFirst = int(octant.minor0 + octant.minorSign * steps.minor);
    const int minorLast = minorFirst + octant.minorSign * int(minorSteps);
    const QPoint first = octant.xMajor ? QPoint(majorFirst, minorFirst) : QPoint(minorFirst, majorFirst);
    const QPoint last = octant.xMajor ? QPoint(majorLast, minorLast) : QPoint(minorLast, majorLast);
    const QRect logical(QPoint(std::min(first.x(), last.x()), std::min(first.y(), last.y())),
                        QPoint(std::max(first.x(), last.x()), std::max(first.y(), last.y())));
    return QRect(logical.topLeft() * scale, logical.size() * scale);
}

// Step i (0 <= i < a, a the length along the major axis, b along the other)
// sits at the minor offset nearest to i * b / a; an exact half goes to the
// side of `to`, whatever the octant, i.e. k(i) = floor((2ib + a) / 2a).
// Appends the runs to `runs` where it is given; returns the rectangle set.
inline QRect Rasterise(QImage& image, RasterPoint from, RasterPoint to, QRgb colour, RasterRuns* runs)
{
    if (image.isNull() || !InRange(from) || !InRange(to))
        return {};
    const Octant octant = OctantOf(from, to);
    if (octant.a == 0)
        return {};
    const int scale = Scale(image);
    const std::optional<VisibleSteps> steps = StepsInImage(octant, image, scale);
    if (!steps)
        return {};
    const Walk walk = WalkFrom(image, octant, *steps, scale, colour);
    const int64_t minorSteps = runs ? SetRuns(walk, octant, *steps, *runs) : StepPixels(walk, octant, *steps);
    return StepsBounds(octant, *steps, minorSteps, scale);
}


inline void Line(QImage& image, RasterPoint from, RasterPoint to, QRgb colour, RasterRuns& runs)
{
    Rasterise(image, from, to, colour, &runs);
}

inline QRect Line(QImage& image, RasterPoint from, RasterPoint to, QRgb colour)
{
    return Rasterise(image, from, to, colour, nullptr);
}

} // namespace ReferenceRaster
