#include "errorbox.h"

#include "closeshortcut.h"
#include "dialogtitlebar.h"
#include "platform/windowing/display.h"
#include "keyhandover.h"
#include "platform/wayland/waylanddialog.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWindow>

int PlainButtonsStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const
{
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

ErrorBox::ErrorBox(const QString& title, const QString& text, QWidget* owner)
    : QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, owner,
                  Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowCloseButtonHint)
{
    connect(this, &QMessageBox::buttonClicked, this, &ErrorBox::BeginHandover);
    CloseOnAltF4(this);
    if (OnWayland() && !CompositorFramesWindows())
        DialogTitleBar::Give(this);
}

// weston's window manager puts a dialog of another window anywhere,
// though a window of no owner where it asks to be, as it puts the owner
// itself: there the box has no owner in the window system (Qt keeps it
// above the window it blocks all the same), and it is created where it
// is to stand, since weston takes a window's place from its creation
// and ignores a move before it is mapped. Its size is known only once
// it has been shown, so it is shown off the screen first.
int ErrorBox::exec()
{
    if (parentWidget() && UnderWestonsWindowManager()) {
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
        hide();
        setAttribute(Qt::WA_DontShowOnScreen, false);
        destroy();
        CentreOnOwner();
        winId();
        windowHandle()->setTransientParent(nullptr);
    }
    // A Wayland compositor places the box; told that it is a modal
    // dialog of its window before its first picture, mutter places it
    // as GNOME's own dialogs. The modality is the one exec gives it.
    if (parentWidget() && OnWayland()) {
        // QMessageBox's modality makes it a plain dialog once more, which
        // KWin frames with a close button only; where Qt frames it, it
        // keeps a title bar of its own (dialogtitlebar.h).
        const Qt::WindowFlags flags = windowFlags();
        setWindowModality(Qt::ApplicationModal);
        if (!CompositorFramesWindows())
            setWindowFlags(flags);
        show();
        MarkAsModalDialog(windowHandle());
    }
    return QMessageBox::exec();
}

void ErrorBox::done(int result)
{
    BeginHandover();
    QMessageBox::done(result);
}

void ErrorBox::showEvent(QShowEvent* event)
{
    QMessageBox::showEvent(event);
    CentreOnOwner();
}

void ErrorBox::changeEvent(QEvent* event)
{
    QMessageBox::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            activateWindow();
        });
}

void ErrorBox::CentreOnOwner()
{
    if (const QWidget* owner = parentWidget())
        move(owner->geometry().center() - QPoint(width() / 2, height() / 2));
}

void ErrorBox::BeginHandover()
{
    if (parentWidget() && !handover_)
        handover_ = new KeyHandover(this, parentWidget());
}
