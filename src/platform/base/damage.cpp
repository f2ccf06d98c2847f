#include "damage.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Beyond this a line's steps could overflow the products below; such a
// line, far outside the image, marks the rectangle it drew.
constexpr int64_t narrow = int64_t{1} << 30;

// The minor offset of step i, as the rasteriser places it: the nearest to
// i * b / a, an exact half to the side of the end.
int64_t MinorOffset(int64_t i, int64_t a, int64_t b)
{
    return (2 * i * b + a) / (2 * a);
}

} // namespace

void DamageTiles::Resize(QSize image)
{
    image_ = image;
    columns_ = (image.width() + tileSize - 1) / tileSize;
    rows_ = (image.height() + tileSize - 1) / tileSize;
    tiles_.assign(size_t(columns_) * rows_, 0);
    bounds_ = QRect();
    noted_.clear();
    overflowed_ = false;
}

void DamageTiles::Clear()
{
    noted_.clear();
    overflowed_ = false;
    if (bounds_.isEmpty())
        return;
    // Only the rows that were marked.
    const int top = bounds_.top() / tileSize, bottom = bounds_.bottom() / tileSize;
    std::fill(tiles_.begin() + qsizetype(top) * columns_, tiles_.begin() + qsizetype(bottom + 1) * columns_,
              uint8_t{0});
    bounds_ = QRect();
}

void DamageTiles::Add(const QRect& rect)
{
    const QRect inside = rect & QRect(QPoint(), image_);
    if (inside.isEmpty())
        return;
    const int left = inside.left() / tileSize, right = inside.right() / tileSize;
    for (int row = inside.top() / tileSize; row <= inside.bottom() / tileSize; ++row)
        std::fill_n(tiles_.begin() + qsizetype(row) * columns_ + left, right - left + 1, uint8_t{1});
    bounds_ |= inside;
}

// Along the line's major axis, tile by tile: the steps whose pixels fall in
// a tile's span lie at minor offsets from the first's to the last's, as
// the offsets never go back.
void DamageTiles::MarkLine(const NotedLine& line)
{
    const auto& [from, to, scale, drawn] = line;
    const int64_t dx = to.x - from.x, dy = to.y - from.y;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int64_t a = std::abs(xMajor ? dx : dy), b = std::abs(xMajor ? dy : dx);
    if (a >= narrow || b >= narrow) {
        Add(drawn);
        return;
    }
    const int64_t major0 = xMajor ? from.x : from.y, minor0 = xMajor ? from.y : from.x;
    const int majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1, minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int first = xMajor ? drawn.left() : drawn.top(), last = xMajor ? drawn.right() : drawn.bottom();
    const int minorLow = xMajor ? drawn.top() : drawn.left(), minorHigh = xMajor ? drawn.bottom() : drawn.right();
    for (int start = first / tileSize * tileSize; start <= last; start += tileSize) {
        const int low = std::max(start, first), high = std::min(start + tileSize - 1, last);
        int64_t i0 = (low / scale - major0) * majorSign, i1 = (high / scale - major0) * majorSign;
        if (i0 > i1)
            std::swap(i0, i1);
        i0 = std::max<int64_t>(i0, 0);
        i1 = std::min(i1, a - 1);
        if (i0 > i1)
            continue;
        const int64_t m0 = minor0 + minorSign * MinorOffset(i0, a, b);
        const int64_t m1 = minor0 + minorSign * MinorOffset(i1, a, b);
        const int top = int(std::max<int64_t>(std::min(m0, m1) * scale, minorLow));
        const int bottom = int(std::min<int64_t>(std::max(m0, m1) * scale + scale - 1, minorHigh));
        if (top > bottom)
            continue;
        Add(xMajor ? QRect(QPoint(low, top), QPoint(high, bottom)) : QRect(QPoint(top, low), QPoint(bottom, high)));
    }
}

std::vector<QRect> DamageTiles::Parts()
{
    std::vector<QRect> parts;
    if (bounds_.isEmpty())
        return parts;
    if (overflowed_) {
        parts.push_back(bounds_);
        return parts;
    }
    for (const NotedLine& line : noted_)
        MarkLine(line);
    noted_.clear();
    const QRect image(QPoint(), image_);
    for (int row = bounds_.top() / tileSize; row <= bounds_.bottom() / tileSize; ++row) {
        const uint8_t* line = tiles_.data() + qsizetype(row) * columns_;
        for (int column = bounds_.left() / tileSize; column <= bounds_.right() / tileSize;) {
            if (!line[column]) {
                ++column;
                continue;
            }
            const int firstColumn = column;
            while (column < columns_ && line[column])
                ++column;
            parts.push_back(
                QRect(firstColumn * tileSize, row * tileSize, (column - firstColumn) * tileSize, tileSize) & image);
        }
    }
    return parts;
}
