#pragma once

// The connection to the X server: Qt's own, so that what the program sends
// and what Qt paints stay one ordered stream. Waits and pauses listen on a
// witness connection of their own beside it (x11witness.h), which sends
// nothing that is shown. Without Qt's X connection (Wayland, Qt's offscreen
// platform) every call here does nothing.
//
// A broken connection ends the program (platform/windowing/display.h);
// where xcb closed it because it could not allocate what it reads or
// writes, the sentence says that memory has run out.

#include "platform/windowing/display.h"

#include <chrono>
#include <cstdint>

struct xcb_connection_t;

// Qt's connection, or null off X11.
xcb_connection_t* XConnection();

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

// Holds the calling thread until `end` listening on the witness, so that a
// server that goes ends the program at once; false at once where there is
// no witness to listen on.
bool WatchOnWitnessUntil(std::chrono::steady_clock::time_point end);

// Ends the program, there and then, when Qt's connection has broken.
void EndIfXServerLost();

// From now on a broken connection that Qt finds ends the program in German,
// and waits and pauses listen on a witness.
void WatchXServer();
