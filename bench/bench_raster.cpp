// The rasteriser's lines alone, without a window: the same random lines
// through the rasteriser, through the error-term walk its tests compare it
// with (the reference) and through a plain branching
// Bresenham loop that sets the same pixels for a line wholly inside the
// image and does nothing else (the floor: about what an X server's own
// line costs), given the image's pixels as the server has its own. All
// lines lie inside a 1600x1200 image, each drawn whole;
// a benchmark's lines all have one length along their major axis, their
// directions spread over every octant.
//
//   bench_raster [benchmark flags]
//
// Read "ns a line" at length 1 and "ns a pixel" at the long lengths.

#include "platform/base/raster.h"

#include "../tests/tst_raster/reference_line.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int imageWidth = 1600, imageHeight = 1200;
constexpr int lineCount = 1024;

struct Segment {
    RasterPoint from, to;
};

std::vector<Segment> Segments(int length, int scale)
{
    std::mt19937 random(uint32_t(length * 7 + scale));
    std::uniform_real_distribution<double> angle(0, 2 * M_PI);
    const int64_t width = imageWidth / scale, height = imageHeight / scale;
    std::vector<Segment> segments;
    while (segments.size() < lineCount) {
        const double a = angle(random);
        const double c = std::cos(a), s = std::sin(a);
        const double longer = std::max(std::abs(c), std::abs(s));
        const int64_t dx = std::llround(length * c / longer), dy = std::llround(length * s / longer);
        std::uniform_int_distribution<int64_t> x(std::max<int64_t>(0, -dx), width - 1 - std::max<int64_t>(0, dx));
        std::uniform_int_distribution<int64_t> y(std::max<int64_t>(0, -dy), height - 1 - std::max<int64_t>(0, dy));
        const RasterPoint from{x(random), y(random)};
        segments.push_back({from, {from.x + dx, from.y + dy}});
    }
    return segments;
}

// Bresenham as it is usually written, the error term halved so that an
// exact half goes towards the end: the same pixels as the rasteriser for
// an unclipped line at scale 1.
QRect PlainLine(const RasterTarget& target, RasterPoint from, RasterPoint to, QRgb colour)
{
    QRgb* bits = target.bits;
    const qsizetype line = target.pixelsPerLine;
    int64_t dx = to.x - from.x, dy = to.y - from.y;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int64_t a = std::abs(xMajor ? dx : dy), b = std::abs(xMajor ? dy : dx);
    const qsizetype major = (xMajor ? 1 : line) * ((xMajor ? dx : dy) < 0 ? -1 : 1);
    const qsizetype minor = (xMajor ? line : 1) * ((xMajor ? dy : dx) < 0 ? -1 : 1);
    QRgb* pixel = bits + from.y * line + from.x;
    int64_t error = a;
    for (int64_t i = 0; i < a; ++i) {
        *pixel = colour;
        pixel += major;
        error += 2 * b;
        if (error >= 2 * a) {
            error -= 2 * a;
            pixel += minor;
        }
    }
    return QRect(int(from.x), int(from.y), 1, 1);
}

template <class Draw>
void Lines(benchmark::State& state, Draw draw)
{
    const int length = int(state.range(0)), scale = int(state.range(1));
    QImage image(imageWidth, imageHeight, QImage::Format_RGB32);
    image.fill(0xffffffff);
    image.setDevicePixelRatio(scale);
    const std::vector<Segment> segments = Segments(length, scale);
    const RasterTarget target = RasterTarget::Of(image);
    QRgb colour = 0;
    int64_t lines = 0;
    for (auto _ : state) {
        colour ^= 0x00ffffff;
        for (const Segment& s : segments)
            benchmark::DoNotOptimize(draw(image, target, s.from, s.to, colour));
        lines += lineCount;
    }
    state.counters["ns a line"] =
        benchmark::Counter(double(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns a pixel"] = benchmark::Counter(double(lines) * std::max(1, length),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

QRect Floor(QImage&, const RasterTarget& target, RasterPoint from, RasterPoint to, QRgb colour)
{
    return PlainLine(target, from, to, colour);
}

QRect Rasteriser(QImage& image, const RasterTarget&, RasterPoint from, RasterPoint to, QRgb colour)
{
    return RasterLine(image, from, to, colour);
}

// As the surface draws: the image's geometry read once for all the lines.
QRect OnTarget(QImage&, const RasterTarget& target, RasterPoint from, RasterPoint to, QRgb colour)
{
    return RasterLine(target, from, to, colour);
}

QRect Reference(QImage& image, const RasterTarget&, RasterPoint from, RasterPoint to, QRgb colour)
{
    return ReferenceRaster::Line(image, from, to, colour);
}

void Lengths(benchmark::internal::Benchmark* b)
{
    for (int length : {1, 4, 16, 64, 256, 1024})
        b->Args({length, 1});
    for (int scale : {2, 3})
        b->Args({1, scale})->Args({256, scale});
}

} // namespace

BENCHMARK_CAPTURE(Lines, floor, Floor)->Args({1, 1})->Args({4, 1})->Args({16, 1})->Args({64, 1})
    ->Args({256, 1})->Args({1024, 1});
BENCHMARK_CAPTURE(Lines, rasteriser, Rasteriser)->Apply(Lengths);
BENCHMARK_CAPTURE(Lines, on_target, OnTarget)->Apply(Lengths);
BENCHMARK_CAPTURE(Lines, reference, Reference)->Apply(Lengths);

BENCHMARK_MAIN();
