#include "waylanddialog.h"

#include "waylanddisplay.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

namespace {

// gtk_shell1 and gtk_surface1 of GTK's protocol at version 1, with the
// requests used here and every event, which a compositor may send.
extern const wl_interface gtkSurfaceInterface;
const wl_interface* const getGtkSurfaceTypes[] = {&gtkSurfaceInterface, &wl_surface_interface};
const wl_interface* const noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message gtkShellRequests[] = {{"get_gtk_surface", "no", const_cast<const wl_interface**>(getGtkSurfaceTypes)}};
const wl_message gtkShellEvents[] = {{"capabilities", "u", const_cast<const wl_interface**>(noTypes)}};
const wl_interface gtkShellInterface = {"gtk_shell1", 1, 1, gtkShellRequests, 1, gtkShellEvents};
const wl_message gtkSurfaceRequests[] = {
    {"set_dbus_properties", "?s?s?s?s?s?s", const_cast<const wl_interface**>(noTypes)},
    {"set_modal", "", const_cast<const wl_interface**>(noTypes)},
};
const wl_message gtkSurfaceEvents[] = {
    {"configure", "a", const_cast<const wl_interface**>(noTypes)},
    {"configure_edges", "2a", const_cast<const wl_interface**>(noTypes)},
};
const wl_interface gtkSurfaceInterface = {"gtk_surface1", 1, 2, gtkSurfaceRequests, 2, gtkSurfaceEvents};
enum { GetGtkSurface = 0, SetModal = 1 };

// The compositor's gtk_shell1, bound on a queue of its own, whose events
// nobody needs: they are dropped whenever the queue is dispatched; and
// whether it offers to frame windows itself (xdg-decoration).
struct GtkShell {
    wl_event_queue* queue = nullptr;
    wl_proxy* shell = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* found = static_cast<GtkShell*>(data);
    if (!found->shell && std::strcmp(interface, gtkShellInterface.name) == 0)
        found->shell = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &gtkShellInterface, 1));
}

void OnGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemoved};

// Asked once; no shell where the compositor offers none.
GtkShell& ShellOf(wl_display* display)
{
    static GtkShell found = [display] {
        GtkShell shell;
        shell.queue = wl_display_create_queue(display);
        auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), shell.queue);
        wl_registry* registry = wl_display_get_registry(wrapped);
        wl_proxy_wrapper_destroy(wrapped);
        wl_registry_add_listener(registry, &registryListener, &shell);
        wl_display_roundtrip_queue(display, shell.queue);
        wl_registry_destroy(registry);
        return shell;
    }();
    return found;
}

} // namespace

void MarkAsModalDialog(QWindow* window)
{
    wl_display* display = CompositorConnection();
    if (!display || !window)
        return;
    auto* surface = static_cast<wl_surface*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window));
    if (!surface)
        return;
    GtkShell& shell = ShellOf(display);
    if (!shell.shell)
        return;
    // The gtk_surface1 lives as long as the connection; version 1 has no
    // request to end it, and the compositor ends it with the surface.
    wl_proxy* gtkSurface = wl_proxy_marshal_constructor(shell.shell, GetGtkSurface, &gtkSurfaceInterface, nullptr, surface);
    wl_proxy_marshal(gtkSurface, SetModal);
    wl_display_flush(display);
    wl_display_dispatch_queue_pending(display, shell.queue);
}

