#include "waylanddisplay.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <atomic>
#include <cerrno>

namespace {

// What a broken connection leaves on standard error.
const char* const compositorLostMessage
    = "Die Verbindung zum Wayland-Compositor ist abgebrochen; das Programm wird beendet.";
// What a connection that failed for want of memory leaves there: the
// compositor is still there, but nothing more can be sent to it or heard.
const char* const compositorOutOfMemoryMessage
    = "Der Arbeitsspeicher reicht für die Verbindung zum Wayland-Compositor nicht mehr aus; das Programm wird beendet.";

// The connection the message handler looks at; it may run on any thread.
std::atomic<wl_display*> watchedCompositor{nullptr};

} // namespace

wl_display* CompositorConnection()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    return static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
}

// Set once a read or a write on the connection has failed; Qt's reader
// thread reads all the time, also while the GUI thread pauses.
void EndIfCompositorLost()
{
    wl_display* display = watchedCompositor.load();
    if (!display || wl_display_get_error(display) == 0)
        return;
    EndForLostDisplay(wl_display_get_error(display) == ENOMEM ? compositorOutOfMemoryMessage : compositorLostMessage);
}

void WatchCompositor()
{
    wl_display* compositor = CompositorConnection();
    if (!compositor || watchedCompositor.exchange(compositor) != nullptr)
        return;
    EndBeforeQtSpeaksOfLoss(EndIfCompositorLost);
}
