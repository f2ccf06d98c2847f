#include "waylandpush.h"

#include "waylanddisplay.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <vector>

namespace {

// Longer than any frame of a working compositor; a window it does not show
// at all costs one such wait, not one a push.
constexpr int frameTimeoutMs = 250;
// How often a question whether a frame is wanted looks for the report.
constexpr qint64 lookIntervalNs = 1'000'000;

class FrameWait;

// Every window's frame wait, so that a pause can wait for all of them.
std::vector<FrameWait*>& FrameWaits()
{
    static std::vector<FrameWait*> waits;
    return waits;
}

// The frame callbacks of one window, on a queue that nothing of Qt's
// dispatches, so that waiting for them runs none of Qt's handlers.
class FrameWait : public QObject {
    Q_OBJECT

public:
    FrameWait(QWidget* owner, wl_display* display)
        : QObject(owner), display_(display), queue_(wl_display_create_queue(display))
    {
        FrameWaits().push_back(this);
    }

    ~FrameWait() override
    {
        std::erase(FrameWaits(), this);
        if (pending_)
            wl_callback_destroy(pending_);
        wl_event_queue_destroy(queue_);
    }

    // Sends the repaint's commit with a request to hear when it is shown;
    // the wait for that comes only before a pause, since without one the
    // next drawing follows at once and a wait would only slow it.
    void Push(wl_surface* surface, const std::function<void()>& repaint)
    {
        wl_display_dispatch_queue_pending(display_, queue_);
        RequestFrame(surface);
        repaint();
        wl_display_flush(display_);
        HandQtItsEvents();
    }

    // Looks for the report without waiting for it; a frame the compositor
    // has not shown within the timeout is not waited for either. A command
    // without pauses asks at every position, a few hundred times a frame:
    // the socket is looked at once a millisecond, so a report is seen at
    // most that late, long before the compositor takes the next frame's
    // commit (weston: 7 ms before the screen's refresh), and the clock read
    // once a question.
    bool FrameWanted()
    {
        const qint64 now = QDeadlineTimer::current().deadlineNSecs();
        const bool timedOut = now >= requested_.deadlineNSecs();
        if (pending_ && !unshown_ && !timedOut && now >= nextLook_) {
            ReadFrameReports(QDeadlineTimer(0));
            nextLook_ = now + lookIntervalNs;
        }
        return !pending_ || unshown_ || timedOut;
    }

    void WaitForCompositor()
    {
        // A window that the compositor left unshown (minimised, for one) is
        // not waited for again until it shows a frame.
        if (pending_ && !unshown_)
            unshown_ = !ReadFrameReports(QDeadlineTimer(frameTimeoutMs));
        HandQtItsEvents();
    }

private:
    // The buffer releases, so that Qt paints into a free buffer next time
    // instead of making another; input only enters Qt's own queue.
    void HandQtItsEvents() { wl_display_dispatch_pending(display_); }

    // Applies to the next commit, the repaint's; the latest commit's is the
    // one to wait for.
    void RequestFrame(wl_surface* surface)
    {
        if (pending_)
            wl_callback_destroy(pending_);
        auto* wrapper = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue_);
        pending_ = wl_surface_frame(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
        wl_callback_add_listener(pending_, &listener, this);
        requested_.setRemainingTime(frameTimeoutMs);
    }

    // Whether the frame came by the deadline; one look at what the
    // compositor sent even where the deadline has passed.
    bool ReadFrameReports(const QDeadlineTimer& deadline)
    {
        for (bool first = true; pending_ && (first || !deadline.hasExpired()); first = false) {
            if (wl_display_prepare_read_queue(display_, queue_) != 0) {
                wl_display_dispatch_queue_pending(display_, queue_);
                continue;
            }
            pollfd socket{wl_display_get_fd(display_), POLLIN, 0};
            const int ready = poll(&socket, 1, int(deadline.remainingTime()));
            if (ready > 0) {
                // A compositor that has gone ends the program here.
                if (wl_display_read_events(display_) < 0)
                    EndIfDisplayLost();
            } else {
                wl_display_cancel_read(display_);
                if (ready < 0 && errno != EINTR)
                    return false;
            }
            wl_display_dispatch_queue_pending(display_, queue_);
        }
        return !pending_;
    }

    static void Done(void* data, wl_callback* callback, uint32_t)
    {
        auto* self = static_cast<FrameWait*>(data);
        wl_callback_destroy(callback);
        self->pending_ = nullptr;
        self->unshown_ = false;
    }

    static constexpr wl_callback_listener listener{&FrameWait::Done};

    wl_display* display_;
    wl_event_queue* queue_;
    wl_callback* pending_ = nullptr;
    // Until when the pending frame is waited for.
    QDeadlineTimer requested_;
    // When FrameWanted looks at the socket again, in the clock's nanoseconds.
    qint64 nextLook_ = 0;
    bool unshown_ = false;
};

} // namespace

void WaitForCompositor()
{
    for (FrameWait* wait : FrameWaits())
        wait->WaitForCompositor();
}

std::optional<bool> FrameWanted(const QWidget* widget)
{
    auto* wait = widget->window()->findChild<FrameWait*>(QString(), Qt::FindDirectChildrenOnly);
    if (!wait)
        return std::nullopt;
    return wait->FrameWanted();
}

void RepaintShown(QWidget* widget, const std::function<void()>& repaint)
{
    QWindow* window = widget->window()->windowHandle();
    wl_display* display = CompositorConnection();
    if (!window || !display) {
        repaint();
        return;
    }
    auto* surface = static_cast<wl_surface*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", window));
    if (!surface) {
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
