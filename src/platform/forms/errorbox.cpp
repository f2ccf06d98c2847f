#include "errorbox.h"

#include "closeshortcut.h"
#include "dialogtitlebar.h"
#include "keyhandover.h"
#include "platform/windowing/displaysystem.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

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
    if (!DisplaySystem().FramesDialogsAsAsked())
        DialogTitleBar::Give(this);
}

// The display system puts the box where it is to stand, each by its own
// rules (x11displaysystem.cpp, waylanddisplaysystem.cpp).
int ErrorBox::exec()
{
    if (parentWidget())
        DisplaySystem().PlaceDialog(this, [this] {
            destroy();
            CentreOnOwner();
        });
    const int result = QMessageBox::exec();
    // A compositor's request to close the box is handled while Qt reads
    // what the compositor sent (xdg_toplevel.close), and exec returns before
    // Qt has delivered the keys read with it or after it, which are the
    // box's and would go with its window: they reach the window first.
    QWindowSystemInterface::flushWindowSystemEvents();
    return result;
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
