#include "x11segments.h"

#include "display.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>

std::unique_ptr<X11Segments> X11Segments::For(xcb_connection_t* connection, size_t bytes)
{
    if (!connection || bytes == 0)
        return nullptr;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!extension || !extension->present)
        return nullptr;
    std::unique_ptr<X11Segments> segments(new X11Segments(connection));
    // Whether the server can reach our memory shows only when it attaches.
    if (!segments->Attach(segments->ring_[0], bytes))
        return nullptr;
    return segments;
}

X11Segments::X11Segments(xcb_connection_t* connection) : connection_(connection) {}

X11Segments::~X11Segments()
{
    for (Segment& segment : ring_) {
        if (segment.busyUntil)
            xcb_discard_reply(connection_, *segment.busyUntil);
        Detach(segment);
    }
}

X11Segments::Segment* X11Segments::Free(size_t bytes)
{
    Segment& segment = ring_[next_];
    // The oldest of the ring: it is waited for only when the server lags a
    // whole ring of puts behind.
    AwaitServer(segment);
    if (segment.size < bytes) {
        Detach(segment);
        // A segment grows to the largest put so far, so that it is
        // replaced seldom.
        if (!Attach(segment, std::max(bytes, ring_[(next_ + ringSize - 1) % ringSize].size)))
            return nullptr;
    }
    next_ = (next_ + 1) % ringSize;
    return &segment;
}

void X11Segments::Sent(Segment& segment)
{
    // Any request with an answer does: its answer comes after the put.
    segment.busyUntil = xcb_get_input_focus(connection_).sequence;
}

void X11Segments::AwaitServer(Segment& segment)
{
    if (!segment.busyUntil)
        return;
    xcb_generic_error_t* error = nullptr;
    xcb_get_input_focus_reply_t* reply
        = xcb_get_input_focus_reply(connection_, xcb_get_input_focus_cookie_t{*segment.busyUntil}, &error);
    segment.busyUntil.reset();
    const bool answered = reply || error;
    std::free(reply);
    std::free(error);
    if (!answered)
        CheckDisplay();
}

bool X11Segments::Attach(Segment& segment, size_t bytes)
{
    const int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmid < 0)
        return false;
    void* data = shmat(shmid, nullptr, 0);
    if (data == reinterpret_cast<void*>(-1)) {
        shmctl(shmid, IPC_RMID, nullptr);
        return false;
    }
    const uint32_t id = xcb_generate_id(connection_);
    xcb_generic_error_t* error = xcb_request_check(connection_, xcb_shm_attach_checked(connection_, id, shmid, 1));
    // The segment goes once the server and we have let it go, even should
    // the program end without detaching.
    shmctl(shmid, IPC_RMID, nullptr);
    const bool attached = !error && !xcb_connection_has_error(connection_);
    std::free(error);
    if (!attached) {
        shmdt(data);
        return false;
    }
    segment = Segment{id, static_cast<uint8_t*>(data), bytes, std::nullopt};
    return true;
}

void X11Segments::Detach(Segment& segment)
{
    if (!segment.data)
        return;
    xcb_shm_detach(connection_, segment.id);
    shmdt(segment.data);
    segment = Segment{};
}
