#pragma once

// A push of what changed in a surface's image straight to the surface's
// window in the display system, past Qt's repaint, made by the display
// system for a window that takes the image's pixels as they are
// (displaysystem.h). Where there is none, the surface repaints through Qt.
//
// Where the image lives in memory the display system shares, a push may
// leave the system reading it after it returns; the surface then waits
// (WaitUntilImageRead) before the image changes again, once after each
// push rather than at every line.

#include <QImage>
#include <QRect>
#include <QSize>

#include <span>

class TPush {
public:
    virtual ~TPush() = default;

    // Sends the pixels of `parts` as the image has them, and flushes. The
    // parts are banded as DamageTiles gives them: by rows of equal height
    // from the top, each row's from the left, none overlapping. `drawing`
    // tells lines and fills from an expose or a clear, which are rare and
    // large.
    virtual void Send(const QImage& image, std::span<const QRect> parts, bool drawing) = 0;

    // Whether pushes of drawing go through memory shared with the display
    // system; where none has been sent yet, it is tried to find out.
    virtual bool SharesMemory() = 0;

    // An image of `size` (RGB32) whose pixels the display system reads from
    // where they lie; null where it cannot have one. It stays usable when
    // the push goes.
    virtual QImage SharedImage(QSize size) = 0;

    // Returns once the display system has read what the last push took
    // straight from a shared image: until then the image must not change.
    virtual void WaitUntilImageRead() = 0;
};
