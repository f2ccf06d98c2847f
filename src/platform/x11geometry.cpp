/*
 * Gives the window manager and the server the same rectangle: first in the window's size hints,
 * which are read, edited and written back, then in a configure request. Both go out on one
 * connection in that order, so the new hints already stand when the move is asked for. The change
 * is only requested here; no answer to it is awaited.
 */
#include "x11geometry.h"

#include "display.h"
#include "x11connection.h"

#include <QWindow>

#include <array>
#include <cstdint>

namespace {

// WM_NORMAL_HINTS as ICCCM lays it out: 18 words, flags first.
using SizeHints = std::array<uint32_t, 18>;
enum : uint32_t {
    UserPosition = 1u << 0,
    UserSize = 1u << 1,
    ResizeSteps = 1u << 6,
    BaseSize = 1u << 8,
    Gravity = 1u << 9,
};
enum HintWord { Flags = 0, X = 1, Y = 2, Width = 3, Height = 4, StepWidth = 9, StepHeight = 10, GravityWord = 17 };

// A property that is missing or not in 32-bit format gives all zeros, so no flag is set; a shorter
// one leaves the words past its end at zero.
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

bool SetClientDeviceRect(QWindow* window, const QRect& device)
{
    xcb_connection_t* connection = XConnection();
    if (!connection || !window)
        return false;
    const auto id = xcb_window_t(window->winId());
    // Qt's hints keep what else they say (minimum and maximum sizes); the
    // position is the client area's own (static gravity), as asked below.
    SizeHints hints = CurrentHints(connection, id);
    // Flags of 0x170, for example, become 0x233: steps and base size go, the size limits 0x30
    // stay.
    hints[Flags] = (hints[Flags] & ~(ResizeSteps | BaseSize)) | UserPosition | UserSize | Gravity;
    hints[X] = uint32_t(device.x());
    hints[Y] = uint32_t(device.y());
    hints[Width] = uint32_t(device.width());
    hints[Height] = uint32_t(device.height());
    hints[StepWidth] = hints[StepHeight] = 0;
    hints[GravityWord] = XCB_GRAVITY_STATIC;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        hints.size(), hints.data());
    // In the order of the mask bits below. A negative position wraps, -5 to 0xfffffffb, and the
    // server reads it back as -5.
    const std::array<uint32_t, 4> geometry{uint32_t(device.x()), uint32_t(device.y()), uint32_t(device.width()),
                                           uint32_t(device.height())};
    xcb_configure_window(connection, id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                             | XCB_CONFIG_WINDOW_HEIGHT,
                         geometry.data());
    FlushDisplay();
    return true;
}
