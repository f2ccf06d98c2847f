#pragma once

// The display as every display system has it: the pause that watches its
// connection, and the end of the program when that connection breaks.
// What a system does about its connection (Qt's X connection and its
// witness, Qt's Wayland connection) is its own (x11/x11display.h,
// wayland/waylanddisplay.h), asked through displaysystem.h.
//
// A connection that breaks, to the X server or to a Wayland compositor,
// ends the program at once, with exit code 1 and a German sentence on
// standard error: nothing can be shown any more, and a program left to
// draw or to pause would run on unseen, for weeks with the longest delay.
// Where the connection was closed for want of memory, the sentence says
// that memory has run out instead: the server is still there.

#include <chrono>

// Holds the calling thread until `end` without handling a message; ends
// the program at once, or within a fraction of a second, should the
// connection break meanwhile. Returns at once where `end` has passed.
void PauseWatchingDisplayUntil(std::chrono::steady_clock::time_point end);

// Ends the program, there and then, when the connection to the display
// has broken.
void EndIfDisplayLost();

// From now on a broken connection that Qt finds while the message loop runs
// ends the program in the same way, in place of Qt's own English warning,
// and waits and pauses watch the connection.
void WatchDisplay();

// For the display systems: ends the process at once with `message` on
// standard error, said once however many threads find the loss.
[[noreturn]] void EndForLostDisplay(const char* message);

// For the display systems: from now on, whatever Qt says goes through
// `endIfLost` first, which ends the program where the connection has
// broken; it may be called on any thread. A write to a server that has
// gone then fails rather than ending the program on its signal.
void EndBeforeQtSpeaksOfLoss(void (*endIfLost)());
