#pragma once

// Drawing sent straight to an X window: the rasteriser's runs as filled
// rectangles and points, whose pixels the X protocol defines exactly (unlike
// its zero-width lines, whose pixels each server picks for itself), and what
// else has changed as image puts from the surface's image. Only for a window
// that takes the image's pixels as they are: 24 bits deep, true colour with
// 8 bits a channel, 32 bits a pixel, least significant byte first.
//
// It sends on the connection it is given and keeps nothing of what it sent.

#include "raster.h"

#include <QImage>
#include <QRegion>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class X11Push {
public:
    // A push to `window`, or null when the window does not take the image's
    // pixels as they are.
    static std::unique_ptr<X11Push> For(xcb_connection_t* connection, uint32_t window);
    ~X11Push();
    X11Push(const X11Push&) = delete;
    X11Push& operator=(const X11Push&) = delete;

    // Sends the runs of each batch in its colour, one batch after the other,
    // then the pixels of `changed` as the image has them, and flushes.
    void Send(std::span<const ColouredRuns> batches, const QImage& image, const QRegion& changed);

private:
    X11Push(xcb_connection_t* connection, uint32_t window, uint32_t gc);

    void SendRuns(const ColouredRuns& batch);
    void Put(const QImage& image, const QRect& rect);

    xcb_connection_t* connection_;
    uint32_t window_;
    uint32_t gc_;
    // The largest request the server takes, in bytes.
    size_t requestLimit_;
    // Kept from push to push, so that a push allocates nothing.
    std::vector<xcb_rectangle_t> rectangles_;
    std::vector<xcb_point_t> points_;
    std::vector<uint32_t> putRows_;
};
