#include "windowsystem.h"

#include <QList>

#include <wayland-client.h>
#include <xcb/xcb.h>

const char* const NoDisplayMessage
    = "Keine grafische Anzeige gefunden; bitte eine in DISPLAY (X11, etwa :0) "
      "oder WAYLAND_DISPLAY (Wayland, etwa wayland-0) angeben.";

namespace {

bool XDisplayAnswers()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return answers;
}

bool WaylandDisplayAnswers()
{
    // A socket handed down by the compositor is good for one connection,
    // Qt's; trying it would use it up.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return true;
    // Without a runtime folder only a socket named by its full path can be
    // found; libwayland would complain of the folder in English.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && !qgetenv("WAYLAND_DISPLAY").startsWith('/'))
        return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    wl_display_disconnect(display);
    return true;
}

// Platforms other than these two (offscreen, vnc, ...) need no display of
// theirs, or Qt itself reports what they lack.
bool Answers(const QByteArray& platform)
{
    const QByteArray name = platform.split(':').first();
    if (name == "xcb")
        return XDisplayAnswers();
    if (name.startsWith("wayland"))
        return WaylandDisplayAnswers();
    return true;
}

} // namespace

QByteArray ChooseWindowSystem()
{
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    if (!asked.isEmpty()) {
        // A list is tried in its order, as Qt would.
        for (const QByteArray& platform : asked.split(';'))
            if (Answers(platform))
                return platform;
        return {};
    }
    for (const char* platform : {"xcb", "wayland"})
        if (Answers(platform))
            return platform;
    return {};
}
