#pragma once

// A copy of the pixels that plain puts have left in an X window, so that a
// push through the socket sends only the pixels that changed since, not the
// tiles they fall in, of which a pass's lines are a small part. The changes go as the server's own fills, one colour at a time:
// a rectangle for each run of a colour in a row, grown down over the same
// run in the rows below (a scaled line's blocks, a steep line's columns),
// and a point for a single pixel. A fill sets exactly the pixels it names
// on every server, as an image put does (its zero-width lines do not).
// A part whose changes would carry more than half the bytes of its pixels
// (runs of one pixel in many colours, as text has) goes as an image.
//
// It holds what the server has only as long as the pushes all go through
// it: the first push of an image, one through shared memory, a push that
// fails and a new image (a resize, which Qt paints itself) start it anew
// with the whole image.

#include <QImage>
#include <QRect>
#include <QSize>

#include <xcb/xcb.h>

#include <cstdint>
#include <span>
#include <vector>

class X11Mirror {
public:
    // The changes of one colour, as the server fills them.
    struct Fill {
        uint32_t colour;
        std::vector<xcb_rectangle_t> rectangles;
        std::vector<xcb_point_t> points;
    };

    // Whether it holds what the server was last sent of this image.
    bool Holds(const QImage& image) const;
    // The whole of `image` was sent.
    void TakeWhole(const QImage& image);
    // `rect` of the image was sent as it is; nothing where it holds nothing.
    void Take(const QImage& image, const QRect& rect);
    // The server may hold anything now.
    void Forget() { holds_ = false; }

    // Takes `part` (inside the image) as the server is about to have it, and
    // adds to the fills what differs from what it held; or returns false
    // where the part carries fewer bytes as an image, which must then be
    // sent as one.
    bool AddChanges(const QImage& image, const QRect& part);
    // The fills added since ClearFills, in the order their colours came;
    // no pixel is in two of them.
    std::span<const Fill> Fills() const { return {fills_.data(), colours_}; }
    void ClearFills();

    // The colours a push fills at most; beyond them a part goes as an image.
    static constexpr size_t mostColours = 16;

private:
    // A run of one colour in a row, grown down over the same run below.
    struct Run {
        int x, y, width, height;
        uint32_t colour;
    };
    void AddRun(int x, int y, int width, uint32_t colour);
    bool FillRuns();

    bool holds_ = false;
    QSize size_;
    qint64 imageSerial_ = 0;
    std::vector<uint32_t> pixels_;
    // Kept from push to push with what they hold, so that a push allocates
    // next to nothing; the first colours_ are in use.
    std::vector<Fill> fills_ = std::vector<Fill>(mostColours);
    size_t colours_ = 0;
    std::vector<Run> runs_;
    // The runs that end in the row above, and those that end in this row,
    // by where they start.
    std::vector<size_t> open_, stillOpen_;
    size_t nextOpen_ = 0;
};
