#pragma once

// Drawing sent straight to an X window as images: the tiles that changed in
// a push go as one put of the image's pixels clipped to them, so that the
// server does one clipped copy rather than fill the hundreds of rectangles
// a pass's lines are made of, and the pixels are the program's on every
// server. Where the server takes MIT-SHM segments (x11segments.h) the image
// itself can live in one (SharedImage), and a put takes its pixels from
// where they lie; an image outside a segment is copied into one of a ring.
// Elsewhere (a remote display, a server without the extension or one that
// refuses ours) a push of drawing sends through the socket only what
// differs from what the server holds (x11mirror.h), and an expose or a
// clear goes as plain image puts, each as large as a request may be. Only
// for a window that takes the image's pixels as they are: 24 bits deep,
// true colour with 8 bits a channel, 32 bits a pixel, least significant
// byte first.
//
// It sends on the connection it is given, after what Qt has sent on it.

#include "platform/windowing/push.h"
#include "x11connection.h"
#include "x11mirror.h"
#include "x11segments.h"

#include <QImage>
#include <QRect>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class X11Push : public TPush {
public:
    // A push to `window`, or null when the window does not take the image's
    // pixels as they are. What it needs to know of the window and of the
    // server's MIT-SHM is asked at once, in one wait for the server; the
    // first segment is attached with the first push of drawing, so that a
    // program that never draws never waits for it.
    static std::unique_ptr<X11Push> For(xcb_connection_t* connection, uint32_t window);
    ~X11Push() override;
    X11Push(const X11Push&) = delete;
    X11Push& operator=(const X11Push&) = delete;

    // Sends the pixels of `parts` as the image has them, and flushes. The
    // parts are banded as DamageTiles gives them: by rows of equal height
    // from the top, each row's from the left, none overlapping. An image
    // from SharedImage must not change until WaitUntilImageRead; any other
    // may change as soon as this returns. Only a push of `drawing` from
    // another image goes through a ring segment: an expose or a clear is
    // rare and large, and a segment of its size would only take memory.
    // The image must not have changed outside `parts` since the last push:
    // a push of drawing through the socket compares only the parts.
    void Send(const QImage& image, std::span<const QRect> parts, bool drawing) override;

    // Whether pushes of drawing go through shared memory; where none has
    // been sent yet, the first segment is attached to find out.
    bool SharesMemory() override;

    // An image of `size` (RGB32) whose pixels lie in a segment the server
    // has attached, so that a push puts them from where they are, without a
    // copy; null where no segment can be had or pushes go as plain puts.
    // It stays usable when the push goes: its pushes are then copied as any
    // other image's.
    QImage SharedImage(QSize size) override;
    // Returns once the server has read what the last push took straight
    // from a shared image: until then the image must not change.
    void WaitUntilImageRead() override
    {
        if (imageReadUntil_)
            WaitForImageMark();
    }

private:
    X11Push(xcb_connection_t* connection, uint32_t window, uint32_t gc, uint32_t clippedGc, bool sharedMemory,
            XOwned<xcb_shm_query_version_reply_t> sharedMemoryVersion);

    // The ring of segments, attached at the first call with a first
    // segment of `bytes`; null where the server cannot take ours.
    X11Segments* Segments(size_t bytes);
    bool PutShared(const QImage& image, std::span<const QRect> parts, const QRect& bounds);
    bool PutFromImage(const QImage& image, std::span<const QRect> parts, const QRect& bounds);
    // The clip of the parts, or false where one put of the rectangle round
    // them costs less.
    bool ClipTo(std::span<const QRect> parts, const QRect& bounds);
    void WaitForImageMark();
    void PutParts(const QImage& image, std::span<const QRect> parts, const QRect& bounds);
    void PutChanges(const QImage& image, std::span<const QRect> parts);
    void PutFill(const X11Mirror::Fill& fill);
    void Put(const QImage& image, const QRect& area);

    xcb_connection_t* connection_;
    uint32_t window_;
    uint32_t gc_;
    // Clipped at each shared put to the parts it carries.
    uint32_t clippedGc_;
    // Whether the server has MIT-SHM and what it said of its version, until
    // the ring has been tried.
    bool sharedMemory_;
    XOwned<xcb_shm_query_version_reply_t> sharedMemoryVersion_;
    bool segmentsTried_ = false;
    std::unique_ptr<X11Segments> segments_;
    // The largest request the server takes, in bytes.
    size_t requestLimit_;
    // Kept from push to push, so that a push allocates nothing.
    std::vector<uint32_t> putRows_;
    std::vector<xcb_rectangle_t> clip_;
    // The segment of the image SharedImage gave last, and the mark after the
    // last put from it.
    std::optional<X11Segments::Segment> imageSegment_;
    std::optional<DisplayMark> imageReadUntil_;
    // What plain puts have left in the window, for pushes of drawing
    // through the socket.
    X11Mirror mirror_;
};
