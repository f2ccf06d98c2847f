#pragma once

// The pixels of the canvas's primitives on an image. Qt's own line drawing
// covers both ends of a line (or, with a flat cap, drops the end with the
// larger coordinate whatever the direction); the platform's line leaves out
// exactly the point it goes to, so lines are rasterised here. Coordinates
// may lie anywhere a 32-bit logical point plus a 32-bit origin can reach;
// whatever falls outside the image is clipped without visiting it. A call
// with any coordinate beyond +-2^40 sets nothing.
//
// Coordinates are logical pixels. An image with a device pixel ratio of n,
// a whole number, has n by n of its pixels to a logical pixel, so that a
// line looks the same at every density, only larger; whatever is reported
// back (runs, rectangles) is in the image's own pixels.
//
// Nothing here knows about windows or the screen: it changes pixels of the
// image it is given (always Format_RGB32, the surface's own format) and
// says which pixels those were.

#include <QImage>
#include <QRect>

#include <cstdint>
#include <span>
#include <vector>

struct RasterPoint {
    int64_t x = 0;
    int64_t y = 0;
};

// Pixels a line set one after the other in one row of logical pixels
// (height 1, in image pixels the scale) or in one column (width 1); a single
// logical pixel is a run of 1 by 1, or of the scale by the scale.
struct RasterRun {
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
    friend bool operator==(const RasterRun&, const RasterRun&) = default;
};
using RasterRuns = std::vector<RasterRun>;

// Runs of pixels set in one colour, in the order they were set.
struct ColouredRuns {
    QRgb colour = 0;
    RasterRuns runs;
};

// What a line needs of its image, read from it once: a caller drawing many
// lines keeps it while the image's pixels stay where they are, and takes it
// anew after anything that may move them (a new image, a copy of it that
// made the next change detach). Of() detaches the image, as bits() does.
struct RasterTarget {
    QRgb* bits = nullptr;
    qsizetype pixelsPerLine = 0;
    int64_t width = 0, height = 0; // logical pixels
    int scale = 1;

    static RasterTarget Of(QImage& image);
};

// Sets the pixels of the one-pixel line from `from` up to, but not including,
// `to`, that lie inside the image, and appends them to `runs` as the runs
// they form, in the order they were set: rows for a line that runs more
// across than down, columns otherwise. The same pixels inside the image as
// the unclipped line would cover, so drawing a line again in the background
// colour erases it.
void RasterLine(QImage& image, RasterPoint from, RasterPoint to, QRgb colour, RasterRuns& runs);
void RasterLine(const RasterTarget& target, RasterPoint from, RasterPoint to, QRgb colour, RasterRuns& runs);
// The same pixels set, and only the rectangle round them returned (empty
// when none), for a caller that needs no more.
QRect RasterLine(QImage& image, RasterPoint from, RasterPoint to, QRgb colour);
QRect RasterLine(const RasterTarget& target, RasterPoint from, RasterPoint to, QRgb colour);

// Fills the interior of the closed polygon through the vertices, alternate
// (odd-even) rule, inside the image: a pixel is filled when its centre is
// inside. Returns the rectangle it may have changed (empty when none).
QRect RasterFillPolygon(QImage& image, std::span<const RasterPoint> vertices, QRgb colour);
