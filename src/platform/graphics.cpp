/*
 * Turns canvas calls into pixels on the surface's image. Each drawing call first obtains the
 * device context, shifts its logical points by the context's origins, has the rasteriser set the
 * pixels and passes the touched rectangle to the surface for invalidation. The first call creates
 * the context and queues its release, so later calls share it until the event loop runs that
 * release.
 */
#include "graphics.h"

#include "raster.h"
#include "runtime.h"
#include "surface.h"

#include <QGuiApplication>
#include <QPalette>

#include <vector>

QColor ColorToQColor(TColor color)
{
    const QPalette palette = QGuiApplication::palette();
    switch (color) {
    case clBtnFace: return palette.color(QPalette::Button);
    case clWindow: return palette.color(QPalette::Base);
    case clWindowText: return palette.color(QPalette::WindowText);
    // Red is the low byte: 0x000080FF gives red 255, green 128, blue 0.
    default: return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    }
}

namespace {

RasterPoint OnSurface(HDC dc, QPoint logical)
{
    const QPoint origin = dc->viewportOrigin + dc->surface->ClientOrigin();
    // Widened before adding, so two large 32-bit values cannot overflow.
    return {int64_t{logical.x()} + origin.x(), int64_t{logical.y()} + origin.y()};
}

} // namespace

TCanvas::TCanvas(TSurface* surface) : QObject(surface), surface_(surface) {}

TCanvas::~TCanvas() = default;

HDC TCanvas::Handle()
{
    if (handle_)
        return handle_.get();
    if (!surface_ || surface_->Image().isNull())
        throw EOutOfResources(ErrorMessages::WindowDeviceContext);
    handle_ = std::make_unique<DeviceContext>(DeviceContext{surface_, {}});
    // Queued, so it runs once the message being handled now is done.
    QMetaObject::invokeMethod(this, &TCanvas::ReleaseHandle, Qt::QueuedConnection);
    return handle_.get();
}

void TCanvas::ReleaseHandle()
{
    if (surface_)
        surface_->Flush();
    handle_.reset();
}

void TCanvas::MoveTo(int32_t x, int32_t y)
{
    // Draws nothing, but throws without a surface image, leaving the position unchanged.
    Handle();
    penPosition_ = QPoint(x, y);
}

void TCanvas::LineTo(int32_t x, int32_t y)
{
    HDC dc = Handle();
    const QPoint to(x, y);
    const QRgb colour = ColorToQColor(pen_.Color).rgb();
    const RasterPoint from = OnSurface(dc, penPosition_);
    const RasterPoint end = OnSurface(dc, to);
    surface_->InvalidateLine(from, end, RasterLine(surface_->Image(), from, end, colour));
    // Kept in logical coordinates, so the next line applies the origins afresh.
    penPosition_ = to;
}

void TCanvas::Polygon(std::span<const QPoint> points)
{
    HDC dc = Handle();
    if (points.empty())
        return;
    QImage& image = surface_->Image();
    std::vector<RasterPoint> vertices;
    vertices.reserve(points.size());
    for (QPoint point : points)
        vertices.push_back(OnSurface(dc, point));
    // Filled before the outline, which would otherwise be partly painted over.
    if (brush_.Style == bsSolid)
        surface_->Invalidate(RasterFillPolygon(image, vertices, ColorToQColor(brush_.Color).rgb()));
    const QRgb colour = ColorToQColor(pen_.Color).rgb();
    for (size_t i = 0; i < vertices.size(); ++i) {
        const RasterPoint& from = vertices[i];
        // The modulo closes the outline: three points give 0-1, 1-2, 2-0. Each line omits its end,
        // which the next one draws as its start.
        const RasterPoint& to = vertices[(i + 1) % vertices.size()];
        surface_->InvalidateLine(from, to, RasterLine(image, from, to, colour));
    }
}
