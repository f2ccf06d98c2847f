#include "keyhandover.h"

#include "display.h"
#include "x11/x11keyboardhold.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <wayland-client.h>

KeyHandover::KeyHandover(QWidget* dialog, QWidget* owner)
    : QObject(owner),
      owner_(owner),
      dialogWindow_(dialog->windowHandle()),
      hold_(X11KeyboardHold::For(owner, longestHold))
{
    if (dialogWindow_)
        dialogWindow_->installEventFilter(this);
    if (hold_) {
        connect(hold_.get(), &X11KeyboardHold::Ended, this, &KeyHandover::End);
        return;
    }
    // Without a hold the handover ends once the owner is active again: what
    // the compositor sent for the dialog came before.
    owner->installEventFilter(this);
    QTimer::singleShot(longestHold, this, &KeyHandover::End);
    // Qt drops keys for a surface it has destroyed, and the dialog's hiding
    // destroys its surface on Wayland: what the compositor has sent for it
    // so far is handed to Qt first, to reach the dialog's window.
    if (wl_display* compositor = CompositorConnection())
        wl_display_roundtrip(compositor);
}

void KeyHandover::End()
{
    if (ended_)
        return;
    ended_ = true;
    if (dialogWindow_)
        dialogWindow_->removeEventFilter(this);
    if (owner_)
        owner_->removeEventFilter(this);
    hold_.reset();
    deleteLater();
}

bool KeyHandover::eventFilter(QObject* watched, QEvent* event)
{
    if (ended_)
        return false;
    if (watched == owner_ && event->type() == QEvent::WindowActivate)
        QMetaObject::invokeMethod(this, &KeyHandover::End, Qt::QueuedConnection);
    if (watched != dialogWindow_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    if (!owner_ || !owner_->windowHandle())
        return false;
    const std::unique_ptr<QEvent> forwarded(event->clone());
    QCoreApplication::sendEvent(owner_->windowHandle(), forwarded.get());
    return true;
}
