#include "graphics.h"

#include "platform/base/runtime.h"
#include "surface.h"

#include <QGuiApplication>
#include <QPalette>

#include <new>
#include <vector>

QColor ColorToQColor(TColor color)
{
    const QPalette palette = QGuiApplication::palette();
    switch (color) {
    case clBtnFace: return palette.color(QPalette::Button);
    case clWindow: return palette.color(QPalette::Base);
    case clWindowText: return palette.color(QPalette::WindowText);
    default: return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
}

namespace {

// The canvas whose drawing is in the batch: the one that drew last.
TCanvas* batched = nullptr;

} // namespace

TCanvas::TCanvas(TSurface* surface) : QObject(surface), surface_(surface) {}

TCanvas::~TCanvas()
{
    if (batched == this)
        batched = nullptr;
}

HDC TCanvas::NewHandle()
{
    if (!surface_ || surface_->Image().isNull())
        throw EOutOfResources(ErrorMessages::WindowDeviceContext);
    handle_ = std::make_unique<DeviceContext>();
    // The palette may have changed since the last message.
    penColourKnown_ = false;
    // Queued, so it runs once the message being handled now is done.
    QMetaObject::invokeMethod(this, &TCanvas::ReleaseHandle, Qt::QueuedConnection);
    return handle_.get();
}

void TCanvas::ReleaseHandle()
{
    // Run from Qt's message loop, through which nothing may be thrown: a
    // push that fails for want of memory keeps what it did not show for the
    // next one, and the device context is released all the same.
    try {
        if (surface_)
            surface_->Flush();
    } catch (const std::bad_alloc&) {
    }
    handle_.reset();
}

void TCanvas::FlushBatch()
{
    if (batched)
        batched->surface_->Flush();
}

void TCanvas::FlushBatchIfFrameDue()
{
    if (batched)
        batched->surface_->FlushIfFrameDue();
}

// Inline into every line, as JoinBatch: out of line, the call costs more
// than what it does.
[[gnu::always_inline]] inline QPoint TCanvas::SurfaceOrigin() const
{
    return handle_->viewportOrigin + surface_->ClientOrigin();
}

QRgb TCanvas::LookUpPenColour()
{
    penColour_ = ColorToQColor(pen_.Color).rgb();
    penColourOf_ = pen_.Color;
    penColourKnown_ = true;
    return penColour_;
}

// Another canvas's drawing goes out first, so that the screen sees all
// drawing in its order.
[[gnu::always_inline]] inline void TCanvas::JoinBatch()
{
    if (batched != this)
        FlushBatch();
    batched = this;
}

void TCanvas::LineTo(int32_t x, int32_t y)
{
    Handle();
    JoinBatch();
    const QPoint to(x, y);
    // The origin once for both ends: the surface's position is asked of Qt.
    const QPoint origin = SurfaceOrigin();
    surface_->Line(OnSurface(penPosition_, origin), OnSurface(to, origin), PenColour());
    penPosition_ = to;
}

void TCanvas::Polygon(std::span<const QPoint> points)
{
    Handle();
    if (points.empty())
        return;
    JoinBatch();
    std::vector<RasterPoint> vertices;
    vertices.reserve(points.size());
    const QPoint origin = SurfaceOrigin();
    for (QPoint point : points)
        vertices.push_back(OnSurface(point, origin));
    if (brush_.Style == bsSolid)
        surface_->Fill(vertices, ColorToQColor(brush_.Color).rgb());
    const QRgb colour = PenColour();
    for (size_t i = 0; i < vertices.size(); ++i)
        surface_->Line(vertices[i], vertices[(i + 1) % vertices.size()], colour);
}
