#pragma once

// What every user of a connection to the X server needs alike: whether it
// has broken, the ownership of what xcb hands out, and a round trip.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// xcb hands every reply, error and event to the caller, who frees it.
struct XFree {
    void operator()(void* allocated) const { std::free(allocated); }
};
template <class Reply>
using XOwned = std::unique_ptr<Reply, XFree>;

template <class Reply>
XOwned<Reply> Owned(Reply* reply)
{
    return XOwned<Reply>(reply);
}

// Whether `connection` has broken; null is no connection, not a broken one.
inline bool Broken(xcb_connection_t* connection)
{
    return connection && xcb_connection_has_error(connection);
}

// Returns once the server has handled everything sent on `connection`.
inline void RoundTrip(xcb_connection_t* connection)
{
    Owned(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
