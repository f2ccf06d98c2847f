#include "raster.h"

#include <algorithm>
#include <vector>

namespace {

using Int128 = __int128;

// Every product below (a length times a length, doubled) stays far inside
// 128 bits at this bound, and it is 128 times what any caller can reach.
constexpr int64_t coordinateLimit = int64_t{1} << 40;

bool InRange(RasterPoint p)
{
    return p.x >= -coordinateLimit && p.x <= coordinateLimit && p.y >= -coordinateLimit
        && p.y <= coordinateLimit;
}

// Both for a positive divisor only.
Int128 FloorDiv(Int128 n, Int128 d)
{
    const Int128 q = n / d;
    return (n % d < 0) ? q - 1 : q;
}

Int128 CeilDiv(Int128 n, Int128 d)
{
    return -FloorDiv(-n, d);
}

// Writes straight into the bits: the caller's images are 32-bit, and a
// setPixel() per pixel would check and detach every time.
class PixelWriter {
public:
    PixelWriter(QImage& image, QRgb colour)
        : image(image)
        , direct(image.depth() == 32)
        , colour(colour)
    {
        switch (image.format()) {
        case QImage::Format_RGB32:
            value = colour | 0xff000000u;
            break;
        case QImage::Format_ARGB32_Premultiplied:
            value = qPremultiply(colour);
            break;
        case QImage::Format_ARGB32:
            value = colour;
            break;
        default:
            direct = false;
        }
        if (direct) {
            bits = image.bits();
            stride = image.bytesPerLine();
        }
    }

    void Pixel(int x, int y)
    {
        if (direct)
            reinterpret_cast<QRgb*>(bits + qsizetype(y) * stride)[x] = value;
        else
            image.setPixel(x, y, colour);
    }

    // Columns [x0, x1) of row y.
    void Span(int y, int x0, int x1)
    {
        if (direct) {
            QRgb* row = reinterpret_cast<QRgb*>(bits + qsizetype(y) * stride);
            std::fill(row + x0, row + x1, value);
        } else {
            for (int x = x0; x < x1; ++x)
                image.setPixel(x, y, colour);
        }
    }

private:
    QImage& image;
    bool direct;
    QRgb colour;
    QRgb value = 0;
    uchar* bits = nullptr;
    qsizetype stride = 0;
};

// The offsets t >= 0 for which start + sign * t lies in [0, extent).
void StepsInside(int64_t start, int sign, int64_t extent, int64_t& lo, int64_t& hi)
{
    if (sign > 0) {
        lo = std::max(lo, -start);
        hi = std::min(hi, extent - 1 - start);
    } else {
        lo = std::max(lo, start - extent + 1);
        hi = std::min(hi, start);
    }
}

} // namespace

// Step i (0 <= i < a, a the length along the major axis, b along the other)
// sits at the minor offset nearest to i * b / a; an exact half goes to the
// side of `to`, whatever the octant, i.e. k(i) = floor((2ib + a) / 2a).
// |dx| == |dy| counts as x-major, where no rounding happens anyway.
QRect RasterLine(QImage& image, RasterPoint from, RasterPoint to, QRgb colour)
{
    if (image.isNull() || !InRange(from) || !InRange(to))
        return {};

    const int64_t dx = to.x - from.x;
    const int64_t dy = to.y - from.y;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int64_t major0 = xMajor ? from.x : from.y;
    const int64_t minor0 = xMajor ? from.y : from.x;
    const int64_t dMajor = xMajor ? dx : dy;
    const int64_t dMinor = xMajor ? dy : dx;
    const int64_t a = std::abs(dMajor);
    const int64_t b = std::abs(dMinor);
    if (a == 0)
        return {};
    const int majorSign = dMajor < 0 ? -1 : 1;
    const int minorSign = dMinor < 0 ? -1 : 1;
    const int64_t majorExtent = xMajor ? image.width() : image.height();
    const int64_t minorExtent = xMajor ? image.height() : image.width();

    int64_t iLo = 0, iHi = a - 1;
    StepsInside(major0, majorSign, majorExtent, iLo, iHi);
    int64_t kLo = 0, kHi = b;
    StepsInside(minor0, minorSign, minorExtent, kLo, kHi);
    if (iLo > iHi || kLo > kHi)
        return {};
    if (b > 0) {
        // k(i) is monotone, so the minor range maps back to a range of steps.
        const Int128 a2 = Int128(2) * a, b2 = Int128(2) * b;
        iLo = std::max<Int128>(iLo, CeilDiv(a2 * kLo - a, b2));
        iHi = std::min<Int128>(iHi, CeilDiv(a2 * kHi + a, b2) - 1);
        if (iLo > iHi)
            return {};
    }

    const Int128 start = Int128(2) * iLo * b + a;
    int64_t k = int64_t(start / (Int128(2) * a));
    int64_t error = int64_t(start % (Int128(2) * a));
    PixelWriter writer(image, colour);
    QPoint first, last;
    for (int64_t i = iLo; i <= iHi; ++i) {
        const int major = int(major0 + majorSign * i);
        const int minor = int(minor0 + minorSign * k);
        last = xMajor ? QPoint(major, minor) : QPoint(minor, major);
        if (i == iLo)
            first = last;
        writer.Pixel(last.x(), last.y());
        error += 2 * b;
        if (error >= 2 * a) {
            error -= 2 * a;
            ++k;
        }
    }
    return QRect(QPoint(std::min(first.x(), last.x()), std::min(first.y(), last.y())),
                 QPoint(std::max(first.x(), last.x()), std::max(first.y(), last.y())));
}

// A pixel is filled when its centre is: an odd number of edges cross the
// centre's row at or left of it. Vertices are integers and centres lie on
// half-integer rows, so no vertex ever sits on a scanline.
QRect RasterFillPolygon(QImage& image, std::span<const RasterPoint> vertices, QRgb colour)
{
    if (image.isNull() || vertices.size() < 3)
        return {};
    if (!std::all_of(vertices.begin(), vertices.end(), InRange))
        return {};

    const int64_t width = image.width();
    const int64_t height = image.height();
    struct Edge {
        int64_t x0, y0, x1, y1; // y0 < y1
    };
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
    if (edges.empty() || maxX <= 0 || minX >= width)
        return {};
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.y0 < r.y0; });

    int64_t yEnd = 0;
    for (const Edge& e : edges)
        yEnd = std::max(yEnd, e.y1);
    yEnd = std::min(yEnd, height);

    PixelWriter writer(image, colour);
    int left = int(width), right = -1, top = -1, bottom = -1;
    std::vector<Edge> active;
    std::vector<int64_t> crossings;
    size_t next = 0;
    for (int64_t y = std::max<int64_t>(0, edges.front().y0); y < yEnd; ++y) {
        while (next < edges.size() && edges[next].y0 <= y)
            active.push_back(edges[next++]);
        std::erase_if(active, [y](const Edge& e) { return e.y1 <= y; });

        crossings.clear();
        for (const Edge& e : active) {
            // The first column whose centre is at or right of the crossing,
            // x0 + (y + 1/2 - y0) (x1 - x0) / (y1 - y0), exactly.
            const Int128 p = Int128(2 * (y - e.y0) + 1) * (e.x1 - e.x0);
            const Int128 q = Int128(2) * (e.y1 - e.y0);
            const Int128 column = e.x0 + CeilDiv(2 * p - q, 2 * q);
            crossings.push_back(int64_t(std::clamp<Int128>(column, 0, width)));
        }
        std::sort(crossings.begin(), crossings.end());

        for (size_t j = 0; j + 1 < crossings.size(); j += 2) {
            const int x0 = int(crossings[j]);
            const int x1 = int(crossings[j + 1]);
            if (x0 >= x1)
                continue;
            writer.Span(int(y), x0, x1);
            left = std::min(left, x0);
            right = std::max(right, x1 - 1);
            if (top < 0)
                top = int(y);
            bottom = int(y);
        }
    }
    if (top < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
