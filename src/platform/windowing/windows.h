#pragma once

// The system calls the program makes: the viewport origin of a device
// context, the pause, and the flush of the thread's drawing.

#include "graphics.h"

#include <QPoint>

#include <cstdint>

// Sets the viewport origin absolutely: logical (0, 0) is surface pixel
// (x, y) from now on. The previous origin goes to `previous` unless null.
bool SetViewportOrgEx(HDC dc, int x, int y, QPoint* previous);

// Suspends the calling thread without handling any window message. What has
// been drawn is on the screen first, so it stays visible throughout; before
// a pause of 0 it goes only once the screen can show a new frame, as
// nothing need stay visible. The first pause of a handler is told to the
// hold listener (THandlerRun::Holding) before it begins.
void Sleep(uint32_t milliseconds);

// Sends whatever has been drawn to the screen now.
void GdiFlush();
