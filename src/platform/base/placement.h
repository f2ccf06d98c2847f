#pragma once

// Where the window's outer rectangle goes on a screen, worked out on
// rectangles alone: it never moves a window and asks no screen.
//
// Qt places windows in logical pixels and the screen has device pixels, a
// whole or fractional number of them to each logical one. A free area whose
// size is no multiple of that ratio has no exact logical edge; the fit keeps
// to the logical pixels whose device pixels lie wholly inside it, so that no
// device row or column of the window falls off the screen.

#include <QPoint>
#include <QRect>

// How logical pixels lie on a screen's device pixels: Qt counts both from
// the screen's device origin, and each logical pixel is `ratio` device
// pixels wide and high.
struct TPixelGrid {
    qreal ratio = 1;
    QPoint origin;
};

// The device rectangle a logical one covers, each corner rounded as Qt
// rounds a window's geometry.
QRect DeviceRect(const QRect& logical, const TPixelGrid& grid);

// The stored outer rectangle `outer` (logical) where it fits the free area
// `area` (device pixels); where it does not, moved into that area, and made
// smaller only where it is larger. The result is logical, and its device
// rectangle lies within `area`.
QRect FittedInto(const QRect& outer, const QRect& area, const TPixelGrid& grid);
