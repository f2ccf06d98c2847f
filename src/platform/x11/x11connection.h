#pragma once

// What every user of a connection to the X server needs alike: whether it
// has broken, the ownership of what xcb hands out, an atom, and a round
// trip.

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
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

// The atom of `name`, made should the server not know it yet; none when
// the server did not answer.
inline xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    const auto reply = Owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Returns once the server has handled everything sent on `connection`.
inline void RoundTrip(xcb_connection_t* connection)
{
    Owned(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
