#include "surface.h"

#include "waylandpush.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr int tileSize = 16;

// Every live surface, so that a pause can push all of them first.
std::vector<TSurface*>& Surfaces()
{
    static std::vector<TSurface*> surfaces;
    return surfaces;
}
} // namespace

TSurface::TSurface(QWidget* parent) : QWidget(parent)
{
    // The image is the whole content: Qt need not clear behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Surfaces().push_back(this);
}

TSurface::~TSurface()
{
    std::erase(Surfaces(), this);
}

void TSurface::Invalidate(const QRect& rect)
{
    const QRect changed = rect & image_.rect();
    if (changed.isEmpty())
        return;
    const int top = changed.top() / tileSize;
    const int bottom = changed.bottom() / tileSize;
    for (int row = top; row <= bottom; ++row) {
        uint8_t* tiles = changedTiles_.data() + qsizetype(row) * tileColumns_;
        std::fill(tiles + changed.left() / tileSize, tiles + changed.right() / tileSize + 1, uint8_t{1});
    }
    firstChangedRow_ = lastChangedRow_ < 0 ? top : std::min(firstChangedRow_, top);
    lastChangedRow_ = std::max(lastChangedRow_, bottom);
}

void TSurface::InvalidateLine(RasterPoint from, RasterPoint to, const QRect& touched)
{
    if (touched.isEmpty())
        return;
    const bool xMajor = std::abs(to.x - from.x) >= std::abs(to.y - from.y);
    const double major0 = double(xMajor ? from.x : from.y);
    const double minor0 = double(xMajor ? from.y : from.x);
    const double slope = xMajor ? double(to.y - from.y) / double(to.x - from.x)
                                : double(to.x - from.x) / double(to.y - from.y);
    const int first = xMajor ? touched.left() : touched.top();
    const int last = xMajor ? touched.right() : touched.bottom();
    // Every pixel of the line lies within half a pixel of the exact line.
    for (int start = first; start <= last; start += tileSize) {
        const int end = std::min(start + tileSize - 1, last);
        const double a = minor0 + (start - major0) * slope;
        const double b = minor0 + (end - major0) * slope;
        const int low = int(std::clamp(std::floor(std::min(a, b)) - 1, -1e9, 1e9));
        const int high = int(std::clamp(std::ceil(std::max(a, b)) + 1, -1e9, 1e9));
        const QRect piece = xMajor ? QRect(QPoint(start, low), QPoint(end, high))
                                   : QRect(QPoint(low, start), QPoint(high, end));
        Invalidate(piece & touched);
    }
}

void TSurface::ClearTiles()
{
    std::fill(changedTiles_.begin(), changedTiles_.end(), uint8_t{0});
    lastChangedRow_ = -1;
}

void TSurface::Flush()
{
    if (lastChangedRow_ < 0 || !isVisible())
        return;
    // One band of rectangles a row of tiles, each a run of changed tiles.
    std::vector<QRect> rects;
    for (int row = firstChangedRow_; row <= lastChangedRow_; ++row) {
        uint8_t* tiles = changedTiles_.data() + qsizetype(row) * tileColumns_;
        for (int column = 0; column < tileColumns_;) {
            if (!tiles[column]) {
                ++column;
                continue;
            }
            const int run = column;
            while (column < tileColumns_ && tiles[column])
                tiles[column++] = 0;
            rects.push_back(QRect(run * tileSize, row * tileSize, (column - run) * tileSize, tileSize) & image_.rect());
        }
    }
    lastChangedRow_ = -1;
    QRegion region;
    region.setRects(rects.data(), int(rects.size()));
    // The controls are windows of their own, which drawing never reaches:
    // what lies under them is neither shown nor repainted with them.
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            region -= child->geometry();
    if (region.isEmpty())
        return;
    // repaint(), unlike update(), paints and pushes to the window system
    // before it returns: the program may block right afterwards.
    RepaintShown(this, [&] { repaint(region); });
    if (OnFlushed)
        OnFlushed(image_);
}

void TSurface::FlushAll()
{
    for (TSurface* surface : Surfaces())
        surface->Flush();
}

void TSurface::Erase(const QRegion& region)
{
    PaintBackground(region);
    repaint(region);
}

void TSurface::PaintBackground(const QRegion& region)
{
    if (image_.isNull() || !OnPaintBackground)
        return;
    QPainter painter(&image_);
    painter.setClipRegion(region);
    OnPaintBackground(painter);
}

void TSurface::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    for (const QRect& rect : event->region())
        painter.drawImage(rect, image_, rect);
}

void TSurface::resizeEvent(QResizeEvent*)
{
    // A new size starts from a bare surface: what was drawn is not kept.
    image_ = QImage(size(), QImage::Format_RGB32);
    tileColumns_ = (image_.width() + tileSize - 1) / tileSize;
    changedTiles_.assign(qsizetype(tileColumns_) * ((image_.height() + tileSize - 1) / tileSize), 0);
    ClearTiles();
    PaintBackground(QRegion(image_.rect()));
}
