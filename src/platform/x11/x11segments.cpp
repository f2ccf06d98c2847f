#include "x11segments.h"

#include "platform/display.h"
#include "x11connection.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

std::unique_ptr<X11Segments> X11Segments::For(xcb_connection_t* connection, size_t bytes)
{
    if (!connection)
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
    // The server handles the detaches after the puts.
    for (Segment& segment : ring_)
        Detach(segment);
}

X11Segments::Segment* X11Segments::Free(size_t bytes)
{
    // The oldest of the ring. Should the server still lag a whole ring of
    // puts behind, waiting for it costs less than a put through the socket,
    // which both the client and the server would have to copy.
    Segment& segment = ring_[next_];
    WaitUntilRead(segment);
    if (segment.size < bytes) {
        Detach(segment);
        // Each segment grows to the largest put it has carried, rounded
        // up, so that it is seldom replaced.
        if (!Attach(segment, (bytes + growth - 1) / growth * growth))
            return nullptr;
    }
    next_ = (next_ + 1) % ringSize;
    return &segment;
}

void X11Segments::Sent(Segment& segment)
{
    segment.unmarked = true;
    if (++unmarkedPuts_ == putsPerMark)
        Mark();
}

void X11Segments::Mark()
{
    const DisplayMark mark = MarkDisplay();
    for (Segment& segment : ring_)
        if (segment.unmarked) {
            segment.busyUntil = mark;
            segment.unmarked = false;
        }
    unmarkedPuts_ = 0;
}

void X11Segments::WaitUntilRead(Segment& segment)
{
    // The ring does not come round faster than the marks as they are
    // counted; should it, the segment waits for a mark of its own.
    if (segment.unmarked)
        Mark();
    if (segment.busyUntil && !DisplayHasHandled(*segment.busyUntil))
        WaitForDisplayMark(*segment.busyUntil);
    segment.busyUntil.reset();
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
    const auto error = Owned(xcb_request_check(connection_, xcb_shm_attach_checked(connection_, id, shmid, 1)));
    // The segment goes once the server and we have let it go, even should
    // the program end without detaching.
    shmctl(shmid, IPC_RMID, nullptr);
    const bool attached = !error && !Broken(connection_);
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
