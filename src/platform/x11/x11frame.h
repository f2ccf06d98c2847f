#pragma once

// Tells a window when the window manager sets or changes its frame on X11
// (_NET_FRAME_EXTENTS). Qt's xcb platform only marks its frame margins as
// out of date when that property changes and sends the widget no event, so
// a frame that arrives after the window's last move or resize would go
// unnoticed. It does not read the frame itself: Qt's frame margins have it
// once Qt has seen the change too, which is when the call comes. Nor does
// it place the window: the window asks for its place and size itself.

#include "platform/windowing/displaysystem.h"

#include <QAbstractNativeEventFilter>

#include <functional>
#include <memory>

#include <xcb/xcb.h>

class QWidget;

class X11FrameWatch : public QAbstractNativeEventFilter, public TFrameWatch {
public:
    // A watch of `window`'s frame that calls `changed` on the GUI thread,
    // after Qt has handled the change; null off X11 or for a window that
    // has no X window yet.
    static std::unique_ptr<X11FrameWatch> For(QWidget* window, std::function<void()> changed);
    ~X11FrameWatch() override;
    X11FrameWatch(const X11FrameWatch&) = delete;
    X11FrameWatch& operator=(const X11FrameWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    X11FrameWatch(QWidget* window, xcb_window_t id, xcb_atom_t extents, std::function<void()> changed);

    QWidget* window_;
    xcb_window_t id_;
    xcb_atom_t extents_;
    std::function<void()> changed_;
};
