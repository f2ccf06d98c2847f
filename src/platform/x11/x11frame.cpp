/*
 * Turns a property change on one X window into a queued call on the GUI thread. The factory looks
 * up the atom and installs the watch as an application-wide event filter, which compares window
 * and atom of the property events passing through; destroying the watch takes the filter out
 * again.
 */
#include "x11frame.h"

#include "x11display.h"
#include "x11connection.h"

#include <QCoreApplication>
#include <QWidget>


std::unique_ptr<X11FrameWatch> X11FrameWatch::For(QWidget* window, std::function<void()> changed)
{
    xcb_connection_t* connection = XConnection();
    if (!connection || !window->windowHandle())
        return nullptr;
    const xcb_atom_t extents = InternAtom(connection, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE)
        return nullptr;
    std::unique_ptr<X11FrameWatch> watch(
        new X11FrameWatch(window, xcb_window_t(window->winId()), extents, std::move(changed)));
    QCoreApplication::instance()->installNativeEventFilter(watch.get());
    return watch;
}

X11FrameWatch::X11FrameWatch(QWidget* window, xcb_window_t id, xcb_atom_t extents, std::function<void()> changed)
    : window_(window), id_(id), extents_(extents), changed_(std::move(changed))
{
}

X11FrameWatch::~X11FrameWatch()
{
    // The application object may already be gone when a watch outlives it.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11FrameWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event another client sent with SendEvent; masking it makes 156 count as
    // 28, PropertyNotify, too.
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    // Qt handles the event after this filter; the call waits for that, so
    // that the frame margins it asks for are the new ones.
    if (notify->window == id_ && notify->atom == extents_)
        QMetaObject::invokeMethod(window_, changed_, Qt::QueuedConnection);
    // False even on a match, since Qt must still see the event to mark its margins as out of date.
    return false;
}

