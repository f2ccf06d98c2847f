#pragma once

// The drawing surface of a window: an image the window owns, on which the
// canvas draws at once and which the window shows. Nothing drawn is kept
// apart from the image, so whatever the window repaints (a clear, an expose,
// a resize) shows its background and its labels only.

#include "raster.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class TSurface : public QWidget {
    Q_OBJECT

public:
    explicit TSurface(QWidget* parent);
    ~TSurface() override;

    // Paints the surface's own content (background and labels) with a
    // painter clipped to where it is needed; set by the owning window.
    std::function<void(QPainter&)> OnPaintBackground;

    // Told after every push of drawing to the screen, with what the screen
    // now shows; a recorder of the window's animation hangs in here.
    std::function<void(const QImage&)> OnFlushed;

    QImage& Image() { return image_; }
    // The surface pixel at the client area's top-left corner. The surface
    // scrolls with the controls when the window is too small for them; the
    // client area, where drawing is placed, does not.
    QPoint ClientOrigin() const { return -pos(); }
    // The pixels of `rect` have changed and are to be shown.
    void Invalidate(const QRect& rect);
    // The line from `from` to `to` has changed the pixels within `touched`:
    // only the tiles along it are shown again, not its whole bounding box.
    void InvalidateLine(RasterPoint from, RasterPoint to, const QRect& touched);
    // Shows what has changed at once, without running the event loop.
    void Flush();
    // Restores the background in `region` and shows it.
    void Erase(const QRegion& region);

    static void FlushAll();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PaintBackground(const QRegion& region);

    void ClearTiles();

    QImage image_;
    // Changed pixels are tracked in tiles, so that a push copies little
    // more than the lines themselves.
    std::vector<uint8_t> changedTiles_;
    int tileColumns_ = 0;
    int firstChangedRow_ = 0;
    int lastChangedRow_ = -1;
};
