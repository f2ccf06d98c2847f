#pragma once

// The keyboard's way back from a closing dialog to the window it belongs
// to. What the user types from the moment the dialog closes is meant for
// the window, in order, though the desktop may take a while to give the
// window the focus (weston's Xwayland a second): keys that the X server
// still gave the dialog are sent on to the window, and keys typed until the
// window has the focus are held for it on X11 (x11keyboardhold.h). The
// handover ends once the window has the focus, or after two seconds, and
// then deletes itself.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class QWidget;
class QWindow;
class X11KeyboardHold;

class KeyHandover : public QObject {
    Q_OBJECT

public:
    // Begun as `dialog` closes and before it is hidden, so that no key can
    // fall between the two. A child of `owner`, so that a program that ends
    // before the handover does takes it down with the window.
    KeyHandover(QWidget* dialog, QWidget* owner);
    KeyHandover(const KeyHandover&) = delete;
    KeyHandover& operator=(const KeyHandover&) = delete;

    // The longest the handover lasts, and the keyboard is held for the owner.
    static constexpr std::chrono::milliseconds longestHold{2000};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void End();

    QPointer<QWidget> owner_;
    QPointer<QWindow> dialogWindow_;
    std::unique_ptr<X11KeyboardHold> hold_;
    bool ended_ = false;
};
