#pragma once

// Places a top-level X window in the screen's device pixels. Qt sets a
// window's geometry in logical pixels, and at a ratio above 1 it also asks
// the window manager to size the window in steps of one logical pixel; a
// frame of an odd number of device pixels then leaves no client size that
// gives the outer size exactly. This sets the client rectangle as it
// stands, without those steps; Qt learns of it from the server as of any
// move the window manager makes.
//
// It does nothing off X11 and decides nothing about the frame: the caller
// says where the client area goes.

#include <QRect>

class QWindow;

// Asks for `window`'s client area at `device` (screen device pixels);
// false off X11, where nothing was asked.
bool SetClientDeviceRect(QWindow* window, const QRect& device);

