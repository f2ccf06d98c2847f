#pragma once

// Colours, pen, brush and the canvas on which the program draws, with its
// device context. The canvas draws straight onto its surface through a
// device context that it obtains at the first request within the handling
// of one window message and releases once that message has been handled.
//
// Drawing goes to the screen in batches, as a thread's GDI calls do: the
// batch goes out on GdiFlush, before a pause above 0, and when the message
// has been handled; before a pause of 0 only once the screen can show a
// new frame.

#include "platform/base/raster.h"

#include <QColor>
#include <QObject>
#include <QPoint>

#include <cstdint>
#include <memory>
#include <span>

class TSurface;

// A colour: 0x00BBGGRR, or a system colour when the top bit is set.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clWindow = 0x80000005;
constexpr TColor clWindowText = 0x80000008;

// The screen colour of a colour, system colours taken from the palette.
QColor ColorToQColor(TColor color);

// Pen width 1, solid, copy mode: only the colour can be changed.
class TPen {
public:
    TColor Color = clBlack;
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush {
public:
    TColor Color = clBtnFace;
    TBrushStyle Style = bsSolid;
};

// A canvas's hold on its drawing surface for the handling of one window
// message, with the viewport origin that maps logical to surface
// coordinates; an origin set on it ends with that message.
struct DeviceContext {
    QPoint viewportOrigin;
};
using HDC = DeviceContext*;

class TCanvas : public QObject {
    Q_OBJECT

public:
    explicit TCanvas(TSurface* surface);
    ~TCanvas() override;

    TPen* Pen() { return &pen_; }
    TBrush* Brush() { return &brush_; }

    // The device context, obtained now if this message has none yet.
    // EOutOfResources when the window has no surface to draw on.
    // Inline, as every line asks for it: the program's own units call it.
    HDC Handle() { return handle_ ? handle_.get() : NewHandle(); }

    void MoveTo(int32_t x, int32_t y)
    {
        Handle();
        penPosition_ = QPoint(x, y);
    }
    // A line with the pen from the current position up to, not including,
    // (x, y), which becomes the current position.
    void LineTo(int32_t x, int32_t y);
    // The closed outline through the points, every vertex drawn; the
    // interior filled with the brush unless its style is bsClear. The
    // current position is neither used nor changed.
    void Polygon(std::span<const QPoint> points);

    // Sends the drawing of the batch to the screen now.
    static void FlushBatch();
    // Sends it if the screen can show a new frame; else it goes with the
    // next push.
    static void FlushBatchIfFrameDue();

private:
    HDC NewHandle();
    void ReleaseHandle();
    void JoinBatch();
    // Where the canvas's (0, 0) lies on the surface, and a point of the
    // canvas there.
    QPoint SurfaceOrigin() const;
    static RasterPoint OnSurface(QPoint logical, QPoint origin)
    {
        return {int64_t{logical.x()} + origin.x(), int64_t{logical.y()} + origin.y()};
    }
    // Asked for every line, looked up only when the colour or the message
    // changed.
    QRgb PenColour() { return penColourKnown_ && penColourOf_ == pen_.Color ? penColour_ : LookUpPenColour(); }
    QRgb LookUpPenColour();

    TSurface* surface_;
    TPen pen_;
    TBrush brush_;
    std::unique_ptr<DeviceContext> handle_;
    QPoint penPosition_;
    // The pen's screen colour, looked up once for each colour and message.
    TColor penColourOf_ = 0;
    QRgb penColour_ = 0;
    bool penColourKnown_ = false;
};
