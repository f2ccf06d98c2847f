#include "x11witness.h"

#include "x11connection.h"

#include <poll.h>

#include <algorithm>

namespace {

// How long a wait or a pause goes without looking at Qt's connection, which
// may break while the server stays.
constexpr std::chrono::milliseconds lookInterval{250};

} // namespace

std::unique_ptr<X11Witness> X11Witness::Open(xcb_connection_t* qt, LostHandler lost)
{
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    if (Broken(own)) {
        xcb_disconnect(own);
        return nullptr;
    }
    std::unique_ptr<X11Witness> witness(new X11Witness(qt, own, lost));
    if (!witness->Listen())
        return nullptr;
    return witness;
}

X11Witness::X11Witness(xcb_connection_t* qt, xcb_connection_t* own, LostHandler lost)
    : qt_(qt), own_(own), lost_(lost)
{
}

X11Witness::~X11Witness()
{
    xcb_disconnect(own_);
}

// The marker lives on a window of Qt's connection that nobody sees. Its
// first change must be heard within a second, or this connection does not
// reach the same server.
bool X11Witness::Listen()
{
    marker_ = InternAtom(qt_, "_TALVEK_SHOWN");
    if (marker_ == XCB_ATOM_NONE)
        return false;
    window_ = xcb_generate_id(qt_);
    xcb_create_window(qt_, XCB_COPY_FROM_PARENT, window_, xcb_setup_roots_iterator(xcb_get_setup(qt_)).data->root,
                      -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    RoundTrip(qt_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (Owned(xcb_request_check(own_,
                                xcb_change_window_attributes_checked(own_, window_, XCB_CW_EVENT_MASK, &events)))) {
        xcb_destroy_window(qt_, window_);
        return false;
    }
    const uint32_t first = Mark();
    xcb_flush(qt_);
    if (Heard(first, Clock::now() + std::chrono::seconds(1)))
        return true;
    xcb_destroy_window(qt_, window_);
    return false;
}

uint32_t X11Witness::Mark()
{
    ++marks_;
    xcb_change_property(qt_, XCB_PROP_MODE_REPLACE, window_, marker_, XCB_ATOM_INTEGER, 32, 1, &marks_);
    return marks_;
}

void X11Witness::Count(const xcb_generic_event_t& event)
{
    if ((event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY
        && reinterpret_cast<const xcb_property_notify_event_t&>(event).atom == marker_)
        ++heard_;
}

bool X11Witness::HasHandled(uint32_t mark)
{
    while (!Reached(mark)) {
        const auto event = Owned(xcb_poll_for_event(own_));
        if (!event) {
            if (Broken(own_) || Broken(qt_))
                lost_();
            return false;
        }
        Count(*event);
    }
    return true;
}

bool X11Witness::Heard(uint32_t mark, Clock::time_point end)
{
    while (!Reached(mark)) {
        const auto event = Owned(NextEvent(end));
        if (!event)
            return false;
        Count(*event);
    }
    return true;
}

// Without an end, hearing returns only once the mark has come, or the
// connection is lost.
void X11Witness::WaitFor(uint32_t mark)
{
    Heard(mark, Clock::time_point::max());
}

void X11Witness::WaitForQt()
{
    const uint32_t mark = Mark();
    xcb_flush(qt_);
    if (Broken(qt_))
        lost_();
    WaitFor(mark);
}

// Nothing comes here but marks.
void X11Witness::WatchUntil(Clock::time_point end)
{
    while (const auto event = Owned(NextEvent(end)))
        Count(*event);
}

xcb_generic_event_t* X11Witness::NextEvent(Clock::time_point end)
{
    pollfd socket{xcb_get_file_descriptor(own_), POLLIN, 0};
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(own_))
            return event;
        if (Broken(own_) || Broken(qt_))
            lost_();
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return nullptr;
        const auto wait = std::min<Clock::duration>(end - now, lookInterval);
        const timespec timeout{time_t(wait / std::chrono::seconds(1)),
                               long((wait % std::chrono::seconds(1)) / std::chrono::nanoseconds(1))};
        ppoll(&socket, 1, &timeout, nullptr);
    }
}
