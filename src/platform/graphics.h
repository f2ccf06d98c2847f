#pragma once

// Colours, pen, brush and the canvas on which the program draws. The canvas
// draws straight onto its surface through a device context that it obtains
// at the first request within the handling of one window message and
// releases once that message has been handled.

#include "windows.h"

#include <QColor>
#include <QObject>

#include <cstdint>
#include <memory>
#include <span>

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

class TCanvas : public QObject {
    Q_OBJECT

public:
    explicit TCanvas(TSurface* surface);
    ~TCanvas() override;

    TPen* Pen() { return &pen_; }
    TBrush* Brush() { return &brush_; }

    // The device context, obtained now if this message has none yet.
    // EOutOfResources when the window has no surface to draw on.
    HDC Handle();

    void MoveTo(int32_t x, int32_t y);
    // A line with the pen from the current position up to, not including,
    // (x, y), which becomes the current position.
    void LineTo(int32_t x, int32_t y);
    // The closed outline through the points, every vertex drawn; the
    // interior filled with the brush unless its style is bsClear. The
    // current position is neither used nor changed.
    void Polygon(std::span<const QPoint> points);

private:
    void ReleaseHandle();

    TSurface* surface_;
    TPen pen_;
    TBrush brush_;
    std::unique_ptr<DeviceContext> handle_;
    QPoint penPosition_;
};
