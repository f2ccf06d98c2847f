#include "waylandprobe.h"

#include <QByteArray>
#include <QtGlobal>

#include <wayland-client.h>

bool CompositorAnswers()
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
