#pragma once

// For the tests and the benchmarks only; the program never calls any of
// this. Each switch puts the program on a path that the machines they run
// on would not take by themselves, and says why neither a real server nor
// a preloaded library can stand in for it; the rest lets a test see what
// the surface's push does.

#include <QImage>

#include <chrono>
#include <functional>

class TSurface;

// Plain image puts from now on, as where the X server has no MIT-SHM, or
// shared memory again. The same window is pushed both ways in one run, so
// that a test compares them on one server and a benchmark measures them in
// turns beside one floor; a server started without the extension would
// take a run of its own for each way, and a new window.
void RefuseSharedMemory(bool refuse);

// Every push throws std::bad_alloc from now on, as where memory has run
// out, or none again. Only the push fails: an allocator that failed would
// fail the error box too, which must still say so.
void FailPushAllocations(bool fail);

// System V segment ids from now on, even where the X server takes file
// descriptors, or file descriptors again: every server at hand has MIT-SHM
// 1.2, which leaves the ids untried.
void RefuseSegmentFileDescriptors(bool refuse);

// Waits, marks and pauses on Qt's connection from now on, as where no
// witness can be opened, or on the witness again: every server at hand
// lets one be opened.
void RefuseWitness(bool refuse);

// The clock the surfaces pace their pushes by, steady_clock::now unless a
// test slows a command down through it (tests/slowedclock.h): a command of
// a few milliseconds then lasts as many refresh intervals as the test
// needs, the same on every run, a loaded machine's included.
using PacingClock = std::chrono::steady_clock::time_point (*)();
void SetPacingClock(PacingClock clock);

// Told after every push of drawing to the screen, with what the screen now
// shows; a recorder of the window's animation hangs in here. None when
// empty.
void WatchPushes(std::function<void(const QImage&)> watcher);

// Whether the surface's pushes go straight to its X window, and whether
// through shared memory.
bool PushesToX(TSurface& surface);
bool PushesThroughSharedMemory(TSurface& surface);
