#include "waylandpush.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cerrno>
#include <poll.h>

namespace {

// Longer than any frame of a working compositor; a window it does not show
// at all costs one such wait, not one a push.
constexpr int frameTimeoutMs = 250;

// The frame callbacks of one window, on a queue that nothing of Qt's
// dispatches, so that waiting for them runs none of Qt's handlers.
class FrameWait : public QObject {
    Q_OBJECT

public:
    FrameWait(QWidget* owner, wl_display* display)
        : QObject(owner), display_(display), queue_(wl_display_create_queue(display))
    {
    }

    ~FrameWait() override
    {
        if (pending_)
            wl_callback_destroy(pending_);
        wl_event_queue_destroy(queue_);
    }

    void Push(wl_surface* surface, const std::function<void()>& repaint)
    {
        wl_display_dispatch_queue_pending(display_, queue_);
        // A window left unshown since an earlier push is not waited for
        // again until the compositor shows it.
        const bool waits = !pending_;
        if (waits)
            RequestFrame(surface);
        repaint();
        wl_display_flush(display_);
        if (waits)
            WaitForFrame();
        // Hands Qt the buffer releases, so it paints into a free buffer
        // next time instead of making another; input stays queued in Qt.
        wl_display_dispatch_pending(display_);
    }

private:
    // Applies to the next commit, the repaint's.
    void RequestFrame(wl_surface* surface)
    {
        auto* wrapper = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
        pending_ = wl_surface_frame(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_callback_add_listener(pending_, &listener, this);
    }

    void WaitForFrame()
    {
        const QDeadlineTimer deadline(frameTimeoutMs);
        while (pending_ && !deadline.hasExpired()) {
            if (wl_display_prepare_read_queue(display_, queue_) != 0) {
                wl_display_dispatch_queue_pending(display_, queue_);
                continue;
            }
            pollfd socket{wl_display_get_fd(display_), POLLIN, 0};
            const int ready = poll(&socket, 1, int(deadline.remainingTime()));
            if (ready > 0) {
                wl_display_read_events(display_);
            } else {
                wl_display_cancel_read(display_);
                if (ready < 0 && errno != EINTR)
                    return;
            }
            wl_display_dispatch_queue_pending(display_, queue_);
        }
    }

    static void Done(void* data, wl_callback* callback, uint32_t)
    {
        auto* self = static_cast<FrameWait*>(data);
        wl_callback_destroy(callback);
        self->pending_ = nullptr;
    }

    static constexpr wl_callback_listener listener{&FrameWait::Done};

    wl_display* display_;
    wl_event_queue* queue_;
    wl_callback* pending_ = nullptr;
};

} // namespace

void RepaintShown(QWidget* widget, const std::function<void()>& repaint)
{
    QWindow* window = widget->window()->windowHandle();
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!window || !native || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        repaint();
        return;
    }
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window));
    if (!display || !surface) {
        repaint();
        return;
    }
    QWidget* owner = widget->window();
    auto* wait = owner->findChild<FrameWait*>(QString(), Qt::FindDirectChildrenOnly);
    if (!wait)
        wait = new FrameWait(owner, display);
    wait->Push(surface, repaint);
}

#include "waylandpush.moc"
