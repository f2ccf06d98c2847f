#pragma once

// The two system calls the program makes, and the device context they work
// on. A device context is the canvas's connection to one drawing surface,
// with the viewport origin that maps logical to surface coordinates; it is
// obtained for the handling of one window message and released afterwards,
// so an origin set on it ends with that message.

#include <QPoint>

#include <cstdint>

class TSurface;

struct DeviceContext {
    TSurface* surface = nullptr;
    QPoint viewportOrigin;
};
using HDC = DeviceContext*;

// Sets the viewport origin absolutely: logical (0, 0) is surface pixel
// (x, y) from now on. The previous origin goes to `previous` unless null.
bool SetViewportOrgEx(HDC dc, int x, int y, QPoint* previous);

// Suspends the calling thread without handling any window message. What has
// been drawn is pushed to the screen first, so it stays visible throughout.
void Sleep(uint32_t milliseconds);

// Pushes whatever has been drawn on any surface to the screen now.
void GdiFlush();
