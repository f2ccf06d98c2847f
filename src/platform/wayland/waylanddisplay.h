#pragma once

// The connection to the Wayland compositor: Qt's own. Without it (X11, Qt's
// offscreen platform) every call here does nothing.
//
// A broken connection ends the program (platform/windowing/display.h) as
// soon as Qt's reader thread or a wait for a frame finds it broken; where
// libwayland failed for want of memory, the sentence says that memory has
// run out.

#include "platform/windowing/display.h"

struct wl_display;

// Qt's connection to the Wayland compositor, or null off Wayland.
wl_display* CompositorConnection();

// Ends the program, there and then, when the watched connection has broken.
void EndIfCompositorLost();

// From now on a broken connection that Qt finds ends the program in German.
void WatchCompositor();
