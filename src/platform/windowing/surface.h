#pragma once

// The drawing surface of a window: an image the window owns, on which the
// canvas draws at once and which the window shows. Nothing drawn is kept
// apart from the image, so whatever the window repaints (a clear, an expose,
// a resize) shows its background and its labels only.
//
// What has been drawn reaches the screen at each push (Flush), or, where
// nothing need stay on the screen, once the screen can show a new frame
// (FlushIfFrameDue): a screen shows one picture a refresh, and a push
// between two refreshes would only be copied to be overwritten. Nothing
// drawn is lost by a skipped push: the next one carries all that changed
// since the last. Where the
// display system keeps the controls as windows of its own (X11), the
// surface is one too, below them; when its window takes the image's pixels
// as they are, the display system gives it a push that sends the changed
// area of the image straight to it (push.h). Elsewhere (Wayland, Qt's
// offscreen platform, other X screens) a push repaints what changed through
// Qt. The way is chosen at the first push after the surface is shown, not
// while it is shown: its questions to the display would hold up the
// window's map.

#include "platform/base/damage.h"
#include "platform/base/raster.h"

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QExposeEvent;
class TPush;

class TSurface : public QWidget {
    Q_OBJECT

public:
    explicit TSurface(QWidget* parent);
    ~TSurface() override;

    // Paints the surface's own content (background and labels) with a
    // painter clipped to where it is needed; set by the owning window.
    std::function<void(QPainter&)> OnPaintBackground;

    // Its pixels may be changed in place; a copy kept of it must be a deep
    // one (copy()), as lines are drawn through a target that assumes the
    // pixels stay unshared where they are between pushes.
    QImage& Image() { return image_; }
    // The surface pixel at the client area's top-left corner. The surface
    // scrolls with the controls when the window is too small for them; the
    // client area, where drawing is placed, does not.
    // Asked for every line: a child's position is its geometry's, which is
    // inline, where pos() is a call.
    QPoint ClientOrigin() const { return isWindow() ? -pos() : -geometry().topLeft(); }

    // The line from `from` up to, not including, `to`, in surface pixels.
    // Every push, straight to the window or through Qt, shows the tiles the
    // lines since the last one fall in, which follow from their ends.
    // Inline into the canvas's every line, where its call and the ends'
    // copies for it cost as much as the checks; a wait for the push and a
    // new target are rare, and out of line.
    [[gnu::always_inline]] void Line(RasterPoint from, RasterPoint to, QRgb colour)
    {
        BeforeDrawing();
        const RasterTarget& target = Target();
        linesArea_.AddLine(from, to, target.scale, RasterLine(target, from, to, colour));
    }
    // The interior of the closed polygon, filled.
    void Fill(std::span<const RasterPoint> vertices, QRgb colour);
    // Shows what has changed at once, without running the event loop.
    void Flush();
    // Shows what has changed if the screen can show a new frame: on Wayland
    // once the compositor has asked for one, elsewhere once a refresh
    // interval of the window's screen has passed since the last push.
    void FlushIfFrameDue();

    // Restores the background in `region` and shows it.
    void Erase(const QRegion& region);
    // The same for what an expose of a window asks to be repainted, which
    // has lost its drawing there; `offset` is where the surface lies in
    // that window. It throws nothing, as it is called from Qt's events: a
    // push that fails for want of memory keeps what it did not show for
    // the next one.
    void EraseExposed(const QExposeEvent& event, QPoint offset = {});

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const RasterTarget& Target()
    {
        if (!target_.bits)
            TakeTarget();
        Q_ASSERT(image_.isNull()
                 || (image_.isDetached() && image_.constBits() == reinterpret_cast<const uchar*>(target_.bits)));
        return target_;
    }
    void TakeTarget();
    // For the tests (testhooks.h), which only look.
    friend bool PushesToX(TSurface& surface);
    friend bool PushesThroughSharedMemory(TSurface& surface);

    std::vector<QRect> ChangedParts();
    void ChoosePush();
    // The push straight to the surface's window, chosen at its first use;
    // null where pushes repaint through Qt. Asked for at every push, so the
    // chosen one is returned without a call.
    TPush* Push() { return pushChosen_ ? push_.get() : ChosenPush(); }
    TPush* ChosenPush();
    void Repaint();
    void DropChanges();
    bool HasLines() const;
    bool HasChanges() const;
    bool FrameDue();
    // Image pixels to a logical pixel along each axis.
    int ImageScale() const;
    void RestoreBackground(const QRegion& region);
    // Before the image changes: a push may still be reading it.
    void BeforeDrawing()
    {
        if (imageMayBeRead_)
            WaitUntilImageRead();
    }
    void WaitUntilImageRead();
    QImage NewImage(QSize size) const;
    void MoveImageIntoSharedMemory();

    QImage image_;
    // The image as the rasteriser reads it, kept from line to line: asking
    // the image for its geometry cost more than most lines.
    RasterTarget target_;
    // The tiles the lines since the last push fall in, which every push
    // shows.
    DamageTiles linesArea_;
    // What else has changed since then, shown as the image has it; in image
    // pixels, as the tiles are.
    QRegion changed_;
    // When the last push went out, and how long a refresh of the window's
    // screen lasts.
    std::chrono::steady_clock::time_point lastPush_;
    std::chrono::steady_clock::duration refreshInterval_{};
    std::unique_ptr<TPush> push_;
    bool pushChosen_ = false;
    // Whether the push may still be reading the image: set at each push
    // straight to the window, so that a line asks the push only once after
    // it.
    bool imageMayBeRead_ = false;
    // Whether the image has been offered the server's memory since the
    // push was chosen (with its first push of drawing).
    bool imageShareTried_ = false;
    QPointer<QWindow> watchedWindow_;
};
