#include "x11keyboardhold.h"

#include "platform/display.h"
#include "x11connection.h"

#include <QCoreApplication>
#include <QWidget>

std::unique_ptr<X11KeyboardHold> X11KeyboardHold::For(QWidget* window, std::chrono::milliseconds longest)
{
    xcb_connection_t* connection = XConnection();
    if (!connection || !window->windowHandle())
        return nullptr;
    const auto id = xcb_window_t(window->winId());
    // Every key to the window, whichever window the server would give it to
    // (owner_events off): the closing dialog is one of the program's own.
    const auto grabbed = Owned(xcb_grab_keyboard_reply(
        connection,
        xcb_grab_keyboard(connection, 0, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr));
    if (!grabbed || grabbed->status != XCB_GRAB_STATUS_SUCCESS)
        return nullptr;
    std::unique_ptr<X11KeyboardHold> hold(new X11KeyboardHold(connection, id, longest));
    QCoreApplication::instance()->installNativeEventFilter(hold.get());
    return hold;
}

X11KeyboardHold::X11KeyboardHold(xcb_connection_t* connection, xcb_window_t window,
                                 std::chrono::milliseconds longest)
    : connection_(connection), window_(window)
{
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, &X11KeyboardHold::Release);
    limit_.start(longest);
}

X11KeyboardHold::~X11KeyboardHold()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (holding_ && !Broken(connection_)) {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
}

bool X11KeyboardHold::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!holding_ || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_FOCUS_IN)
        return false;
    const auto* focusIn = static_cast<const xcb_focus_in_event_t*>(message);
    // The grab itself moves the focus to the window (mode Grab), and the
    // pointer's moves tell of a focus elsewhere: neither is the desktop's.
    if (focusIn->event == window_ && focusIn->mode != XCB_NOTIFY_MODE_GRAB
        && focusIn->detail != XCB_NOTIFY_DETAIL_POINTER)
        QMetaObject::invokeMethod(this, &X11KeyboardHold::Release, Qt::QueuedConnection);
    return false;
}

void X11KeyboardHold::Release()
{
    if (!holding_)
        return;
    holding_ = false;
    limit_.stop();
    if (!Broken(connection_)) {
        xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }
    emit Ended();
}
