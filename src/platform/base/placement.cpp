#include "placement.h"

#include <algorithm>
#include <cmath>

namespace {

QPoint ToDevice(QPoint logical, const TPixelGrid& grid)
{
    return (logical - grid.origin) * grid.ratio + grid.origin;
}

// The largest logical rectangle whose device pixels all lie inside `area`:
// its edges rounded inwards.
QRect LogicalInside(const QRect& area, const TPixelGrid& grid)
{
    const auto inward = [&](int device, int origin, bool fromBelow) {
        const qreal logical = (device - origin) / grid.ratio;
        return origin + int(fromBelow ? std::ceil(logical) : std::floor(logical));
    };
    const QPoint end = area.bottomRight() + QPoint(1, 1);
    const int left = inward(area.left(), grid.origin.x(), true);
    const int top = inward(area.top(), grid.origin.y(), true);
    const int right = inward(end.x(), grid.origin.x(), false);
    const int bottom = inward(end.y(), grid.origin.y(), false);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Moves `span` (start, length) into [low, high), shortened only where longer.
void Clamp(int& start, int& length, int low, int high)
{
    length = std::min(length, high - low);
    start = std::clamp(start, low, high - length);
}

} // namespace

QRect DeviceRect(const QRect& logical, const TPixelGrid& grid)
{
    return QRect(ToDevice(logical.topLeft(), grid), logical.size() * grid.ratio);
}

QRect FittedInto(const QRect& outer, const QRect& area, const TPixelGrid& grid)
{
    const QRect inside = LogicalInside(area, grid);
    if (inside.isEmpty())
        return outer;
    int left = outer.left(), width = outer.width(), top = outer.top(), height = outer.height();
    Clamp(left, width, inside.left(), inside.right() + 1);
    Clamp(top, height, inside.top(), inside.bottom() + 1);
    // At a fractional ratio corner and size are rounded apart, and may
    // together reach one device pixel further than the edge they came from.
    for (int step = 0; step < 2; ++step) {
        const QRect device = DeviceRect(QRect(left, top, width, height), grid);
        if (device.right() > area.right())
            left > inside.left() ? --left : --width;
        if (device.bottom() > area.bottom())
            top > inside.top() ? --top : --height;
    }
    return QRect(left, top, width, height);
}
