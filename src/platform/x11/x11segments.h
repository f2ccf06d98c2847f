#pragma once

// MIT-SHM segments attached to one X server: loose ones, such as the one
// the canvas's image lives in (x11push.h), and a small ring from which the
// puts of an image outside a segment are sent: such a put copies the
// pixels into a segment first, so that the program can go on drawing at
// once while the server reads the copy.
//
// The server reads a segment while it handles the put and never after. A
// segment is given out again only once the server has handled a mark sent
// after its last put (x11display.h; the server handles a client's requests in
// order), so it never reads a pixel that the next put writes. One mark
// follows every few puts, not each.
//
// No segment outlives the program, however it ends: where the server takes
// memory as a file descriptor (MIT-SHM 1.2), a segment is an anonymous file
// that goes with the last process that maps it; elsewhere a System V
// segment is marked for removal before the server attaches it (Linux lets
// a segment so marked be attached until its last detach).

#include "x11display.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

class X11Segments {
public:
    // A ring whose first segment holds `bytes`, or null when the server has
    // no MIT-SHM or cannot attach a segment of ours (a remote display, one
    // that refuses it, a system out of shared memory). The first asks the
    // server for its MIT-SHM version and waits for the answer; the second
    // is given the answer, asked for beside other questions (null where
    // the server gave none: segment ids then, as before version 1.2).
    static std::unique_ptr<X11Segments> For(xcb_connection_t* connection, size_t bytes);
    static std::unique_ptr<X11Segments> For(xcb_connection_t* connection, size_t bytes,
                                            const xcb_shm_query_version_reply_t* version);
    // Whether the server has MIT-SHM, as the connection already knows
    // (Qt asks for it as it connects): no request.
    static bool ServerHasIt(xcb_connection_t* connection);
    ~X11Segments();
    X11Segments(const X11Segments&) = delete;
    X11Segments& operator=(const X11Segments&) = delete;

    struct Segment {
        uint32_t id = 0;
        uint8_t* data = nullptr;
        size_t size = 0;
        // Mapped from an anonymous file, not attached by a segment id.
        bool fromFile = false;
        // The mark whose handling frees the segment.
        std::optional<DisplayMark> busyUntil;
        // Sent, and no mark has been sent after it yet.
        bool unmarked = false;
    };

    // The next segment that holds `bytes`, once the server no longer reads
    // it (it waits should the server lag a whole ring of puts behind); null
    // when no segment of that size can be had.
    Segment* TakeNext(size_t bytes);
    // To be called right after the put from `segment` has been sent.
    void Sent(Segment& segment);

    // A segment of `bytes` outside the ring, for memory that lives as long
    // as its user wants: the server lets go of it at DetachFromServer, the
    // program at Unmap. Null when none can be had.
    std::optional<Segment> AttachLoose(size_t bytes);
    void DetachFromServer(const Segment& segment);
    static void Unmap(const Segment& segment);

private:
    X11Segments(xcb_connection_t* connection, bool takesFiles);
    bool Attach(Segment& segment, size_t bytes);
    bool AttachFile(Segment& segment, size_t bytes);
    bool AttachSegmentId(Segment& segment, size_t bytes);
    // Whether the server has attached what it was just asked to.
    bool Attached(xcb_void_cookie_t request);
    void Detach(Segment& segment);
    // Returns once the server has handled the segment's last put.
    void WaitUntilRead(Segment& segment);
    // Sends the mark that frees every segment sent so far.
    void Mark();

    // Enough that the client rarely waits for the server and the server
    // rarely for the client: a segment comes round again a whole ring of
    // puts after it was sent, at least half a ring after the request whose
    // answer frees it.
    static constexpr size_t ringSize = 8;
    static constexpr size_t putsPerMark = ringSize / 2;
    static constexpr size_t growth = 64 * 1024;

    xcb_connection_t* connection_;
    // The server's MIT-SHM is 1.2 or later.
    bool takesFiles_;
    std::array<Segment, ringSize> ring_{};
    size_t next_ = 0;
    size_t unmarkedPuts_ = 0;
};
