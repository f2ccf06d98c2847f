#pragma once

// The connection to the X server, when the program runs on one: Qt's own,
// so that what the program sends and what Qt paints stay one ordered
// stream. Waits and pauses listen on a witness connection of their own
// beside it (x11witness.h), which sends nothing that is shown. Off X11
// (Wayland, Qt's offscreen platform) there is no connection, and every call
// here but the pause does nothing.
//
// A connection that breaks, to the X server or to a Wayland compositor,
// ends the program at once, with exit code 1 and
// a German sentence on standard error: nothing can be shown any more, and a
// program left to draw or to pause would run on unseen, for weeks with the
// longest delay. Where xcb closes a connection because it cannot allocate
// what it reads or writes, or libwayland for want of memory, the sentence
// says that memory has run out instead: the server is still there.

#include <QByteArray>

#include <chrono>
#include <cstdint>

struct wl_display;
struct xcb_connection_t;

// Qt's connection, or null off X11.
xcb_connection_t* XConnection();

// Qt's connection to the Wayland compositor, or null off Wayland.
wl_display* CompositorConnection();

// Sends what is queued on the connection.
void FlushToXServer();

// Flushes, and waits until the server has handled everything sent so far.
void WaitForXServer();

// A mark after what has been sent to the X server so far, sent with what
// follows (it is not flushed). Whether the server has handled it is looked
// at without waiting for it; a wait ends the program should the connection
// break. Looked at on the witness where there is one, so that it wakes no
// other thread of the program.
using DisplayMark = uint64_t;
DisplayMark MarkDisplay();
bool DisplayHasHandled(DisplayMark mark);
void WaitForDisplayMark(DisplayMark mark);

// Holds the calling thread until `end` without handling a message; ends
// the program at once, or within a fraction of a second, should the
// connection break meanwhile. Returns at once where `end` has passed.
void PauseWatchingDisplayUntil(std::chrono::steady_clock::time_point end);

// Whether Qt runs on a Wayland compositor, natively.
bool OnWayland();

// Whether the X server's window manager is weston's, which frames and
// places windows unlike the others (by the name it gives itself, the
// _NET_WM_NAME of its check window); false without one, or off X11.
bool UnderWestonsWindowManager();

// Whether it is openbox's, or KWin's, by the same name.
bool UnderOpenbox();
bool UnderKWin();

// Ends the program, there and then, when the connection to the X server,
// or to the Wayland compositor, has broken.
void EndIfDisplayLost();

// From now on a broken connection that Qt finds while the message loop runs
// ends the program in the same way, in place of Qt's own English warning,
// and waits and pauses listen on a witness.
void WatchDisplay();
