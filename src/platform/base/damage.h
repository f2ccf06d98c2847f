#pragma once

// What changed on an image since it was last shown, in tiles: the lines of
// the emblem cover a small part of the rectangle round them (a tenth at
// factor 2.5), and a push of that rectangle would copy the rest for
// nothing. A line marks only the tiles its pixels fall in, found from the
// rasteriser's own rule step range by step range, without visiting its
// pixels; the parts come out as rectangles banded by rows of tiles, as an
// X server takes clip rectangles and Qt a region. It is the surface's one
// record of what changed, which every push asks for its parts.
//
// The lines are only noted as they come and their tiles found when the
// parts are asked for; past a few passes' worth they cover most of the
// rectangle round them anyway, and the rest are left unnoted: the parts
// are then that rectangle.
//
// Rectangles are in the image's own pixels.

#include "raster.h"

#include <QRect>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <vector>

class DamageTiles {
public:
    static constexpr int tileSize = 16;
    // About four passes of the emblem.
    static constexpr size_t mostNotedLines = 256;

    // A bare image of this size; what was marked is dropped.
    void Resize(QSize image);
    // The line RasterLine drew from `from` to `to` (logical pixels) at
    // `scale` image pixels a logical pixel; `drawn` is the rectangle it
    // returned.
    // Inline, as it runs for every line; the union by hand, as QRect's is
    // out of line.
    void AddLine(RasterPoint from, RasterPoint to, int scale, const QRect& drawn)
    {
        if (drawn.isEmpty())
            return;
        bounds_ = bounds_.isEmpty() ? drawn
                                    : QRect(QPoint(std::min(bounds_.left(), drawn.left()), std::min(bounds_.top(), drawn.top())),
                                            QPoint(std::max(bounds_.right(), drawn.right()),
                                                   std::max(bounds_.bottom(), drawn.bottom())));
        if (noted_.size() < mostNotedLines)
            noted_.push_back({from, to, scale, drawn});
        else
            overflowed_ = true;
    }
    void Add(const QRect& rect);
    void Clear();

    bool IsEmpty() const { return bounds_.isEmpty(); }
    // The rectangle round all that was marked.
    QRect Bounds() const { return bounds_; }
    // The marked tiles as rectangles inside the image, row of tiles by row
    // of tiles from the top, each row's from the left, no two overlapping.
    std::vector<QRect> Parts();

private:
    struct NotedLine {
        RasterPoint from, to;
        int scale;
        QRect drawn;
    };
    void MarkLine(const NotedLine& line);

    std::vector<NotedLine> noted_;
    // More lines came than were noted: all of the bounds changed.
    bool overflowed_ = false;
    QSize image_;
    int columns_ = 0, rows_ = 0;
    std::vector<uint8_t> tiles_;
    QRect bounds_;
};
