#include "x11segments.h"

#include "x11display.h"
#include "platform/testhooks.h"
#include "x11connection.h"

#include <xcb/shm.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> fileDescriptorsRefused{false};

// Segments as file descriptors came with MIT-SHM 1.2.
bool TakesFiles(const xcb_shm_query_version_reply_t* version)
{
    return version && (version->major_version > 1 || version->minor_version >= 2);
}

} // namespace

bool X11Segments::ServerHasIt(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    return extension && extension->present;
}

std::unique_ptr<X11Segments> X11Segments::For(xcb_connection_t* connection, size_t bytes)
{
    if (!connection || !ServerHasIt(connection))
        return nullptr;
    const auto version = Owned(xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    return For(connection, bytes, version.get());
}

std::unique_ptr<X11Segments> X11Segments::For(xcb_connection_t* connection, size_t bytes,
                                              const xcb_shm_query_version_reply_t* version)
{
    if (!connection)
        return nullptr;
    std::unique_ptr<X11Segments> segments(new X11Segments(connection, TakesFiles(version)));
    // Whether the server can reach our memory shows only when it attaches.
    if (!segments->Attach(segments->ring_[0], bytes))
        return nullptr;
    return segments;
}

X11Segments::X11Segments(xcb_connection_t* connection, bool takesFiles)
    : connection_(connection), takesFiles_(takesFiles)
{
}

X11Segments::~X11Segments()
{
    // The server handles the detaches after the puts.
    for (Segment& segment : ring_)
        Detach(segment);
}

X11Segments::Segment* X11Segments::TakeNext(size_t bytes)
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

std::optional<X11Segments::Segment> X11Segments::AttachLoose(size_t bytes)
{
    Segment segment;
    if (!Attach(segment, bytes))
        return std::nullopt;
    return segment;
}

void X11Segments::DetachFromServer(const Segment& segment)
{
    xcb_shm_detach(connection_, segment.id);
}

void X11Segments::Unmap(const Segment& segment)
{
    if (segment.fromFile)
        munmap(segment.data, segment.size);
    else
        shmdt(segment.data);
}

bool X11Segments::Attach(Segment& segment, size_t bytes)
{
    if (takesFiles_ && !fileDescriptorsRefused)
        return AttachFile(segment, bytes);
    return AttachSegmentId(segment, bytes);
}

bool X11Segments::Attached(xcb_void_cookie_t request)
{
    const auto error = Owned(xcb_request_check(connection_, request));
    return !error && !Broken(connection_);
}

// The file goes once its last descriptor is closed and its last mapping
// undone: ours, and the server's at the detach or when the connection
// closes.
bool X11Segments::AttachFile(Segment& segment, size_t bytes)
{
    const int file = memfd_create("ptalvek-push", MFD_CLOEXEC);
    if (file < 0)
        return false;
    void* data = ftruncate(file, off_t(bytes)) == 0
        ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
        : MAP_FAILED;
    if (data == MAP_FAILED) {
        close(file);
        return false;
    }
    const uint32_t id = xcb_generate_id(connection_);
    // xcb closes our descriptor once it has passed it on.
    if (!Attached(xcb_shm_attach_fd_checked(connection_, id, file, 1))) {
        munmap(data, bytes);
        return false;
    }
    segment = Segment{id, static_cast<uint8_t*>(data), bytes, true, std::nullopt};
    return true;
}

bool X11Segments::AttachSegmentId(Segment& segment, size_t bytes)
{
    const int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmid < 0)
        return false;
    void* data = shmat(shmid, nullptr, 0);
    // Marked for removal as soon as we hold it, so that it goes once the
    // server and we have let it go, however the program ends from here on.
    shmctl(shmid, IPC_RMID, nullptr);
    if (data == reinterpret_cast<void*>(-1))
        return false;
    const uint32_t id = xcb_generate_id(connection_);
    if (!Attached(xcb_shm_attach_checked(connection_, id, shmid, 1))) {
        shmdt(data);
        return false;
    }
    segment = Segment{id, static_cast<uint8_t*>(data), bytes, false, std::nullopt};
    return true;
}

void X11Segments::Detach(Segment& segment)
{
    if (!segment.data)
        return;
    DetachFromServer(segment);
    Unmap(segment);
    segment = Segment{};
}

void RefuseSegmentFileDescriptors(bool refuse)
{
    fileDescriptorsRefused = refuse;
}
