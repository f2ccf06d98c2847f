#include "surface.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace {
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
    pending_ |= rect & image_.rect();
}

void TSurface::Flush()
{
    if (pending_.isEmpty() || !isVisible())
        return;
    QRegion region(pending_);
    pending_ = QRect();
    // The controls are windows of their own, which drawing never reaches:
    // what lies under them is neither shown nor repainted with them.
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible())
            region -= child->geometry();
    if (region.isEmpty())
        return;
    // repaint(), unlike update(), paints and pushes to the window system
    // before it returns: the program may block right afterwards.
    repaint(region);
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
    pending_ = QRect();
    repaint(region);
}

void TSurface::PaintBackground(const QRegion& region)
{
    if (image_.isNull() || !OnPaintBackground)
        return;
    QPainter painter(&image_);
    painter.setClipRegion(region);
    OnPaintBackground(painter, region);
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
    pending_ = QRect();
    PaintBackground(QRegion(image_.rect()));
}
