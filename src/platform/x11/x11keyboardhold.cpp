#include "x11keyboardhold.h"

#include "platform/display.h"
#include "x11connection.h"

#include <QCoreApplication>
#include <QWidget>

std::unique_ptr<X11KeyboardHold> X11KeyboardHold::For(QWidget* window, QWidget* dialog,
                                                      std::chrono::milliseconds longest)
{
    xcb_connection_t* connection = XConnection();
    if (!connection || !window->windowHandle() || !dialog->windowHandle())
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
    std::unique_ptr<X11KeyboardHold> hold(
        new X11KeyboardHold(connection, id, xcb_window_t(dialog->winId()), longest));
    QCoreApplication::instance()->installNativeEventFilter(hold.get());
    return hold;
}

X11KeyboardHold::X11KeyboardHold(xcb_connection_t* connection, xcb_window_t window, xcb_window_t dialog,
                                 std::chrono::milliseconds longest)
    : connection_(connection), window_(window), dialog_(dialog)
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
    const uint8_t type = event->response_type & ~0x80;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
        Readdress(static_cast<xcb_key_press_event_t*>(message));
    if (type != XCB_FOCUS_IN)
        return false;
    const auto* focusIn = static_cast<const xcb_focus_in_event_t*>(message);
    // The grab itself moves the focus to the window (mode Grab), and the
    // pointer's moves tell of a focus elsewhere: neither is the desktop's.
    if (focusIn->event == window_ && focusIn->mode != XCB_NOTIFY_MODE_GRAB
        && focusIn->detail != XCB_NOTIFY_DETAIL_POINTER)
        QMetaObject::invokeMethod(this, &X11KeyboardHold::Release, Qt::QueuedConnection);
    return false;
}

// Qt hands the event on as the filter leaves it.
void X11KeyboardHold::Readdress(xcb_key_press_event_t* key) const
{
    if (key->event != dialog_)
        return;
    key->event = window_;
    key->child = XCB_WINDOW_NONE;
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
