// Tells what the X window manager of a display says about a window's frames
// (wm-spec's extended frame synchronisation): a plain X window with an
// extended sync counter beside its basic one is filled black and white by
// turns, each fill between the counter made odd and made even again, and
// every _NET_WM_FRAME_DRAWN, _NET_WM_FRAME_TIMINGS and _NET_WM_SYNC_REQUEST
// the window manager sends is printed with the time since the fill. The
// times are in the form WAYLAND_DEBUG prints, so that they can be set beside
// a compositor's trace of Xwayland's commits. Not a test.
//
//   scripts/private-display --server xwayland --compositor mutter build/tests/e2e/frame_drawn

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

xcb_connection_t* connection;

xcb_atom_t Atom(const char* name)
{
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                                        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Milliseconds as WAYLAND_DEBUG prints them: the wall clock's microseconds
// modulo 2^32.
double TraceTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(uint32_t(now.tv_sec * 1000000L + now.tv_nsec / 1000)) / 1000.0;
}

void SetCounter(xcb_sync_counter_t counter, int64_t value)
{
    xcb_sync_set_counter(connection, counter, xcb_sync_int64_t{int32_t(value >> 32), uint32_t(value)});
}

int64_t Value(uint32_t low, uint32_t high)
{
    return int64_t(uint64_t(high) << 32 | low);
}

} // namespace

int main()
{
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "frame_drawn: no X display\n");
        return 1;
    }
    std::free(xcb_sync_initialize_reply(connection, xcb_sync_initialize(connection, 3, 1), nullptr));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t attributes[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 300, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      attributes);
    const xcb_sync_counter_t basic = xcb_generate_id(connection);
    const xcb_sync_counter_t extended = xcb_generate_id(connection);
    xcb_sync_create_counter(connection, basic, {0, 0});
    xcb_sync_create_counter(connection, extended, {0, 0});
    const xcb_atom_t protocols = Atom("WM_PROTOCOLS");
    const xcb_atom_t syncRequest = Atom("_NET_WM_SYNC_REQUEST");
    const xcb_atom_t frameDrawn = Atom("_NET_WM_FRAME_DRAWN");
    const xcb_atom_t frameTimings = Atom("_NET_WM_FRAME_TIMINGS");
    const xcb_atom_t offered[] = {Atom("WM_DELETE_WINDOW"), syncRequest};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 2, offered);
    const uint32_t counters[] = {basic, extended};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_SYNC_REQUEST_COUNTER"),
                        XCB_ATOM_CARDINAL, 32, 2, counters);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 11,
                        "frame_drawn");
    xcb_map_window(connection, window);
    xcb_gcontext_t fills[2] = {xcb_generate_id(connection), xcb_generate_id(connection)};
    xcb_create_gc(connection, fills[0], window, XCB_GC_FOREGROUND, &screen->black_pixel);
    xcb_create_gc(connection, fills[1], window, XCB_GC_FOREGROUND, &screen->white_pixel);
    xcb_flush(connection);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(6);
    Clock::time_point nextFill = Clock::time_point::max();
    double filled = 0;
    int64_t frame = 0;
    int fillsDone = 0;
    pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (Clock::now() < end) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const int type = event->response_type & 0x7f;
            if (type == XCB_EXPOSE && nextFill == Clock::time_point::max())
                nextFill = Clock::now();
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                const uint32_t* data = message->data.data32;
                if (message->type == frameDrawn)
                    std::printf("%.3f _NET_WM_FRAME_DRAWN %lld, %.1f ms after the fill\n", TraceTime(),
                                static_cast<long long>(Value(data[0], data[1])), TraceTime() - filled);
                else if (message->type == frameTimings)
                    std::printf("%.3f _NET_WM_FRAME_TIMINGS, %.1f ms after the fill\n", TraceTime(),
                                TraceTime() - filled);
                else if (message->type == protocols && data[0] == syncRequest) {
                    // data[4] is 1 where the window manager asks for the
                    // extended counter.
                    const int64_t value = Value(data[2], data[3]);
                    std::printf("%.3f _NET_WM_SYNC_REQUEST %lld, extended %u\n", TraceTime(),
                                static_cast<long long>(value), data[4]);
                    if (data[4] != 0)
                        frame = value;
                    SetCounter(data[4] != 0 ? extended : basic, value);
                    xcb_flush(connection);
                }
            }
            std::free(event);
        }
        if (Clock::now() >= nextFill) {
            // Odd while the frame is drawn, even once it is done.
            frame += frame % 2 == 0 ? 1 : 2;
            SetCounter(extended, frame);
            const xcb_rectangle_t all{0, 0, 300, 300};
            xcb_poly_fill_rectangle(connection, window, fills[fillsDone++ % 2], 1, &all);
            SetCounter(extended, ++frame);
            xcb_flush(connection);
            filled = TraceTime();
            std::printf("%.3f filled, counter %lld\n", filled, static_cast<long long>(frame));
            nextFill = Clock::now() + std::chrono::milliseconds(400);
        }
        poll(&socket, 1, 5);
    }
    xcb_disconnect(connection);
    return 0;
}
