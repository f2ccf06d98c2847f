#pragma once

// Holds the X keyboard for one window while the focus has nowhere to be:
// from the moment a dialog of it closes until the window manager gives the
// window the focus. weston's window manager does that a second after the
// dialog has gone (Xwayland keeps the closed window's surface that long)
// and undoes a client's own SetInputFocus meanwhile; with the focus on no
// window, the X server throws away whatever is typed. While the hold lasts
// the server reports every key to the window. It ends once the window has
// the focus, or after a bounded time, so that a desktop that never gives it
// the focus keeps its keys. It does not move the focus itself, nor does it
// see the keys: Qt's event handling receives them as ever.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

#include <xcb/xcb.h>

class QWidget;

class X11KeyboardHold : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Grabs the keyboard for `window` on Qt's connection; null off X11, for
    // a window without an X window, or where the server refuses (another
    // client holds the keyboard).
    static std::unique_ptr<X11KeyboardHold> For(QWidget* window, std::chrono::milliseconds longest);
    ~X11KeyboardHold() override;
    X11KeyboardHold(const X11KeyboardHold&) = delete;
    X11KeyboardHold& operator=(const X11KeyboardHold&) = delete;

    bool Holding() const { return holding_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // The keyboard is the desktop's again: the window has the focus, or the
    // hold has lasted as long as it may.
    void Ended();

private:
    X11KeyboardHold(xcb_connection_t* connection, xcb_window_t window, std::chrono::milliseconds longest);
    void Release();

    xcb_connection_t* connection_;
    xcb_window_t window_;
    QTimer limit_;
    bool holding_ = true;
};
