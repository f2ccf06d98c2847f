#include "x11mirror.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Which image data an image shows: Qt numbers every image it makes (the
// upper half of the cache key; the lower counts its changes), so a new image
// of the same size, even at the same address, is another.
qint64 SerialOf(const QImage& image)
{
    return image.cacheKey() >> 32;
}

// The first of `count` pixels from `x` on where `drawn` and `held` differ,
// or `count`. Most rows of a part have no change, or a few.
int NextDifference(const uint32_t* drawn, const uint32_t* held, int x, int count)
{
#ifdef __SSE2__
    const auto load = [](const uint32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    for (; x + 16 <= count; x += 16) {
        const __m128i same = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi32(load(drawn + x), load(held + x)),
                          _mm_cmpeq_epi32(load(drawn + x + 4), load(held + x + 4))),
            _mm_and_si128(_mm_cmpeq_epi32(load(drawn + x + 8), load(held + x + 8)),
                          _mm_cmpeq_epi32(load(drawn + x + 12), load(held + x + 12))));
        if (_mm_movemask_epi8(same) != 0xffff)
            break;
    }
    for (; x + 4 <= count; x += 4) {
        const int same = _mm_movemask_epi8(_mm_cmpeq_epi32(load(drawn + x), load(held + x)));
        if (same != 0xffff)
            return x + __builtin_ctz(~same & 0xffff) / 4;
    }
#endif
    for (; x < count; ++x)
        if (drawn[x] != held[x])
            return x;
    return count;
}

} // namespace

bool X11Mirror::Holds(const QImage& image) const
{
    return holds_ && image.size() == size_ && SerialOf(image) == imageSerial_;
}

void X11Mirror::TakeWhole(const QImage& image)
{
    holds_ = false;
    size_ = image.size();
    imageSerial_ = SerialOf(image);
    pixels_.resize(size_t(size_.width()) * size_.height());
    const size_t rowBytes = size_t(size_.width()) * 4;
    for (int y = 0; y < size_.height(); ++y)
        std::memcpy(pixels_.data() + size_t(y) * size_.width(), image.constScanLine(y), rowBytes);
    holds_ = true;
}

void X11Mirror::Take(const QImage& image, const QRect& rect)
{
    if (!Holds(image))
        return;
    const QRect inside = rect & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        std::memcpy(pixels_.data() + size_t(y) * size_.width() + inside.left(),
                    image.constScanLine(y) + size_t(inside.left()) * 4, size_t(inside.width()) * 4);
}

void X11Mirror::ClearFills()
{
    for (size_t colour = 0; colour < colours_; ++colour) {
        fills_[colour].rectangles.clear();
        fills_[colour].points.clear();
    }
    colours_ = 0;
}

bool X11Mirror::AddChanges(const QImage& image, const QRect& part)
{
    constexpr int ahead = 2;
    runs_.clear();
    open_.clear();
    // Past this many runs the part carries fewer bytes as an image (a run
    // is a rectangle of 8 bytes, or a point of 4); the rest is only taken.
    const size_t mostRuns = size_t(part.width()) * part.height() / 4;
    bool asImage = false;
    const int width = part.width();
    const qsizetype imageStride = image.bytesPerLine() / 4;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const auto* drawn = reinterpret_cast<const uint32_t*>(image.constScanLine(y)) + part.left();
        uint32_t* held = pixels_.data() + size_t(y) * size_.width() + part.left();
        // The rows of a part are far apart, too far for the processor to
        // fetch them ahead by itself.
        if (y + ahead <= part.bottom())
            for (int x = 0; x < width; x += 16) {
                __builtin_prefetch(drawn + ahead * imageStride + x);
                __builtin_prefetch(held + ahead * size_.width() + x);
            }
        stillOpen_.clear();
        nextOpen_ = 0;
        for (int x = NextDifference(drawn, held, 0, width); x < width; x = NextDifference(drawn, held, x, width)) {
            const uint32_t colour = drawn[x];
            int end = x + 1;
            while (end < width && drawn[end] == colour && held[end] != colour)
                ++end;
            std::fill(held + x, held + end, colour);
            if (!asImage) {
                AddRun(part.left() + x, y, end - x, colour);
                asImage = runs_.size() > mostRuns;
            }
            x = end;
        }
        std::swap(open_, stillOpen_);
    }
    return !asImage && FillRuns();
}

// Grown down where the row above ended in the same run; the runs of a row
// come from the left, as do those that ended in the row above.
void X11Mirror::AddRun(int x, int y, int width, uint32_t colour)
{
    while (nextOpen_ < open_.size() && runs_[open_[nextOpen_]].x < x)
        ++nextOpen_;
    if (nextOpen_ < open_.size()) {
        Run& above = runs_[open_[nextOpen_]];
        if (above.x == x && above.width == width && above.colour == colour) {
            ++above.height;
            stillOpen_.push_back(open_[nextOpen_++]);
            return;
        }
    }
    runs_.push_back({x, y, width, 1, colour});
    stillOpen_.push_back(runs_.size() - 1);
}

// The runs into the fills of their colours; false, and none of them, where
// that would take more colours than a push fills.
bool X11Mirror::FillRuns()
{
    size_t colours = colours_;
    const auto find = [&](uint32_t colour) {
        size_t at = 0;
        while (at < colours && fills_[at].colour != colour)
            ++at;
        return at;
    };
    for (const Run& run : runs_) {
        if (find(run.colour) < colours)
            continue;
        if (colours == mostColours)
            return false;
        fills_[colours++].colour = run.colour;
    }
    colours_ = colours;
    size_t last = 0;
    for (const Run& run : runs_) {
        if (fills_[last].colour != run.colour)
            last = find(run.colour);
        Fill& fill = fills_[last];
        if (run.width == 1 && run.height == 1)
            fill.points.push_back({int16_t(run.x), int16_t(run.y)});
        else
            fill.rectangles.push_back({int16_t(run.x), int16_t(run.y), uint16_t(run.width), uint16_t(run.height)});
    }
    return true;
}
