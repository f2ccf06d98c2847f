#include "keyhandover.h"

#include "platform/windowing/displaysystem.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

KeyHandover::KeyHandover(QWidget* dialog, QWidget* owner)
    : QObject(owner), owner_(owner), dialogWindow_(dialog->windowHandle())
{
    if (dialogWindow_)
        dialogWindow_->installEventFilter(this);
    // What the window system sent for the dialog came before the owner is
    // active again.
    owner->installEventFilter(this);
    QTimer::singleShot(longest, this, &KeyHandover::End);
    // What the system has sent for the dialog so far reaches the dialog's
    // window before the dialog hides (waylanddisplaysystem.cpp).
    DisplaySystem().DeliverPendingInput();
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
    // Sent, not posted: a key still queued behind this one must not
    // overtake it.
    const std::unique_ptr<QEvent> forwarded(event->clone());
    QCoreApplication::sendEvent(owner_->windowHandle(), forwarded.get());
    return true;
}
