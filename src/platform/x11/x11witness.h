#pragma once

// A connection of the program's own to the X server, beside Qt's, that only
// listens. The program changes a marker property on Qt's connection after
// what it has sent there, and the server tells this connection of the
// change; the server handles one client's requests in order, so by then it
// has handled all that came before. No other thread reads this connection,
// so a wait costs one wake-up: on Qt's own, its event reader thread takes
// the answer first and then wakes the program, which costs about twice as
// much and now and then a few milliseconds. Its socket also wakes a pause
// at once when the server goes.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>

class X11Witness {
public:
    using Clock = std::chrono::steady_clock;
    // Called when either connection breaks; it does not return.
    using LostHandler = void (*)();

    // A witness of `qt`'s server, or null when none can be opened there.
    static std::unique_ptr<X11Witness> Open(xcb_connection_t* qt, LostHandler lost);
    ~X11Witness();
    X11Witness(const X11Witness&) = delete;
    X11Witness& operator=(const X11Witness&) = delete;

    // Returns once the server has handled what was sent on Qt's connection.
    void WaitForQt();
    // A mark after what has been sent on Qt's connection so far, sent but
    // not flushed; and whether the server has handled it, looked at without
    // waiting, or waited for.
    uint32_t Mark();
    bool HasHandled(uint32_t mark);
    void WaitFor(uint32_t mark);
    // Returns at `end` or a little later (a poll may end late by a
    // thousandth of its length), or not at all if the server goes meanwhile.
    void WatchUntil(Clock::time_point end);
    // xcb's error code of its own connection (0 while it holds).
    int ConnectionError() const { return xcb_connection_has_error(own_); }

private:
    X11Witness(xcb_connection_t* qt, xcb_connection_t* own, LostHandler lost);

    bool Listen();
    bool Reached(uint32_t mark) const { return int32_t(heard_ - mark) >= 0; }
    void Count(const xcb_generic_event_t& event);
    // Whether `mark` has been heard by `end`.
    bool Heard(uint32_t mark, Clock::time_point end);
    // The next event before `end`; null once `end` has passed.
    xcb_generic_event_t* NextEvent(Clock::time_point end);

    xcb_connection_t* qt_;
    xcb_connection_t* own_;
    LostHandler lost_;
    xcb_window_t window_ = 0;
    xcb_atom_t marker_ = 0;
    // Marks sent, and marks the server has told of: it tells of them in
    // the order they were sent.
    uint32_t marks_ = 0;
    uint32_t heard_ = 0;
};
