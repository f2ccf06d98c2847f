/*
 * Edits a window's size hints and sends its geometry straight to the X server, past Qt's logical
 * pixels. Both entry points first read the hints back from the server, which blocks for a reply:
 * one to clear the step and base size flags, the other to learn which corner a position refers to.
 * Each flushes what it sent.
 */
#include "x11geometry.h"

#include "x11display.h"
#include "x11connection.h"

#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// WM_NORMAL_HINTS as ICCCM lays it out: 18 words, flags first.
using SizeHints = std::array<uint32_t, 18>;
enum : uint32_t {
    ResizeSteps = 1u << 6,
    BaseSize = 1u << 8,
    Gravity = 1u << 9,
};
enum HintWord { Flags = 0, StepWidth = 9, StepHeight = 10, GravityWord = 17 };

// Words the server does not deliver stay zero, so a missing property or a failed request reads as
// hints with no flag set.
SizeHints CurrentHints(xcb_connection_t* connection, xcb_window_t window)
{
    SizeHints hints{};
    const auto reply = Owned(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, hints.size()),
        nullptr));
    if (reply && reply->format == 32) {
        const auto* words = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        for (uint32_t i = 0; i < reply->value_len && i < hints.size(); ++i)
            hints[i] = words[i];
    }
    return hints;
}

} // namespace

void DropSizeSteps(QWindow* window)
{
    xcb_connection_t* connection = XConnection();
    if (!connection || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    // Qt's hints keep what else they say (minimum and maximum sizes, the
    // gravity that says whose position a request gives).
    SizeHints hints = CurrentHints(connection, id);
    // With neither flag set nothing is written, so a second call leaves the property untouched.
    if (!(hints[Flags] & (ResizeSteps | BaseSize)))
        return;
    hints[Flags] &= ~(ResizeSteps | BaseSize);
    hints[StepWidth] = hints[StepHeight] = 0;
    // The property is replaced as a whole, which is why the words read above go back with it.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        hints.size(), hints.data());
    FlushToXServer();
}

bool SetOuterDeviceRect(QWindow* window, const QRect& outer, const QMargins& frame)
{
    xcb_connection_t* connection = XConnection();
    if (!connection || !window)
        return false;
    const auto id = xcb_window_t(window->winId());
    // An outer rectangle of 800x600 at (100, 50) with margins 4 left, 30 top, 4 right and 4 bottom
    // gives a client area of 792x566 at (104, 80). Static gravity sends (104, 80), any other (100,
    // 50); the size sent is the client's either way.
    const QRect client = outer.marginsRemoved(frame);
    // Under static gravity a request names the client area's position,
    // under any other (Qt's north-west) the frame's.
    const SizeHints hints = CurrentHints(connection, id);
    const bool staticGravity = (hints[Flags] & Gravity) && hints[GravityWord] == XCB_GRAVITY_STATIC;
    const QPoint position = staticGravity ? client.topLeft() : outer.topLeft();
    // X rejects a width or height of zero, hence at least 1. A negative position keeps its bits
    // through the cast, and the server reads them as signed.
    const std::array<uint32_t, 4> geometry{uint32_t(position.x()), uint32_t(position.y()),
                                           uint32_t(std::max(1, client.width())),
                                           uint32_t(std::max(1, client.height()))};
    xcb_configure_window(connection, id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT,
                         geometry.data());
    FlushToXServer();
    return true;
}
