#include "keyhandover.h"

#include "x11/x11keyboardhold.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

KeyHandover::KeyHandover(QWidget* dialog, QWidget* owner)
    : QObject(owner),
      owner_(owner),
      dialogWindow_(dialog->windowHandle()),
      hold_(X11KeyboardHold::For(owner, dialog, longestHold))
{
    if (dialogWindow_)
        dialogWindow_->installEventFilter(this);
    if (hold_)
        connect(hold_.get(), &X11KeyboardHold::Ended, this, &KeyHandover::End);
}

KeyHandover::~KeyHandover()
{
    delete dialog_;
}

void KeyHandover::DialogHidden()
{
    if (!hold_) {
        // Nothing is held, and nothing more can come for the dialog than
        // what is queued already.
        QMetaObject::invokeMethod(this, &KeyHandover::End, Qt::QueuedConnection);
    }
    if (owner_ && owner_->windowHandle())
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(
            owner_->windowHandle(), Qt::ActiveWindowFocusReason);
}

void KeyHandover::Keep(std::unique_ptr<QWidget> dialog)
{
    dialog_ = dialog.release();
    if (ended_)
        deleteLater();
}

void KeyHandover::End()
{
    if (ended_)
        return;
    ended_ = true;
    if (dialogWindow_)
        dialogWindow_->removeEventFilter(this);
    hold_.reset();
    if (dialog_)
        deleteLater();
}

bool KeyHandover::eventFilter(QObject* watched, QEvent* event)
{
    if (ended_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    if (!owner_ || !owner_->windowHandle())
        return false;
    const std::unique_ptr<QEvent> forwarded(event->clone());
    QCoreApplication::sendEvent(owner_->windowHandle(), forwarded.get());
    return true;
}
