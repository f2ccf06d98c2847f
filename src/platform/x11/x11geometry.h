#pragma once

// Places a top-level X window in the screen's device pixels. Qt sets a
// window's geometry in logical pixels, and at a ratio above 1 it also asks
// the window manager to size the window in steps of one logical pixel; a
// frame of an odd number of device pixels then leaves no client size that
// gives the outer size exactly.
//
// It does nothing off X11 and decides nothing about the frame: the caller
// says where the window goes and what its frame is.

#include <QMargins>
#include <QRect>

class QWindow;

// Takes the size steps and the base size out of the size hints that Qt gave
// `window` when it showed it. Done once, at once: mutter lets a write of the
// hints undo a configure request that follows it closely, so the request
// that places the window must not come with a write of its own.
void DropSizeSteps(QWindow* window);

// Asks for `window`'s frame at `outer` (screen device pixels), the client
// area within it by `frame`; false off X11, where nothing was asked.
bool SetOuterDeviceRect(QWindow* window, const QRect& outer, const QMargins& frame);
