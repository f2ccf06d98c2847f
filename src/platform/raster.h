#pragma once

// The pixels of the canvas's primitives on an image. Qt's own line drawing
// covers both ends of a line (or, with a flat cap, drops the end with the
// larger coordinate whatever the direction); the platform's line leaves out
// exactly the point it goes to, so lines are rasterised here. Coordinates
// may lie anywhere a 32-bit logical point plus a 32-bit origin can reach;
// whatever falls outside the image is clipped without visiting it. A call
// with any coordinate beyond +-2^40 sets nothing and returns an empty rect.
//
// Nothing here knows about windows or the screen: it changes pixels of the
// image it is given and says which rectangle it touched.

#include <QImage>
#include <QRect>

#include <cstdint>
#include <span>

struct RasterPoint {
    int64_t x = 0;
    int64_t y = 0;
};

// Sets the pixels of the one-pixel line from `from` up to, but not including,
// `to`, that lie inside the image. The same pixels inside the image as the
// unclipped line would cover, so drawing a line again in the background
// colour erases it. Returns the bounding rectangle of the pixels set (empty
// when none was).
QRect RasterLine(QImage& image, RasterPoint from, RasterPoint to, QRgb colour);

// Fills the interior of the closed polygon through the vertices, alternate
// (odd-even) rule, inside the image: a pixel is filled when its centre is
// inside. Returns the rectangle it may have changed (empty when none).
QRect RasterFillPolygon(QImage& image, std::span<const RasterPoint> vertices, QRgb colour);
