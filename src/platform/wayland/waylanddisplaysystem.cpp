#include "waylanddisplaysystem.h"

#include "waylanddialog.h"
#include "waylanddisplay.h"
#include "waylandpush.h"

#include <QWidget>
#include <QWindow>

#include <wayland-client.h>

// Under weston and mutter Qt draws a native window's frame, with minimise
// and maximise buttons whatever the window asks for; KWin frames it itself
// (xdg-decoration) with a minimise button beside the close button, and
// xdg-shell has no way to ask it for less. A frameless window asks KWin for
// no frame, and gets none.
bool TWaylandDisplaySystem::FramesDialogsAsAsked() const
{
    return false;
}

// A Wayland compositor places the dialog; told that it is a modal dialog
// of its window before its first picture, mutter places it as GNOME's own
// dialogs. The modality is the one the dialog's exec gives it.
void TWaylandDisplaySystem::PlaceDialog(QWidget* dialog, const std::function<void()>& dropWindowOnOwner) const
{
    static_cast<void>(dropWindowOnOwner);
    // QMessageBox's modality makes it a plain dialog once more; it keeps
    // the title bar of its own (dialogtitlebar.h).
    const Qt::WindowFlags flags = dialog->windowFlags();
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowFlags(flags);
    dialog->show();
    MarkAsModalDialog(dialog->windowHandle());
}

// Qt drops keys for a surface it has destroyed, and a dialog's hiding
// destroys its surface: what the compositor has sent for it so far is
// handed to Qt first, to reach the dialog's window.
void TWaylandDisplaySystem::DeliverPendingInput() const
{
    if (wl_display* compositor = CompositorConnection())
        wl_display_roundtrip(compositor);
}

void TWaylandDisplaySystem::RepaintShown(QWidget* widget, const std::function<void()>& repaint) const
{
    ::RepaintShown(widget, repaint);
}

std::optional<bool> TWaylandDisplaySystem::FrameWanted(const QWidget* widget) const
{
    return ::FrameWanted(widget);
}

void TWaylandDisplaySystem::WaitUntilShown() const
{
    WaitForCompositor();
}

void TWaylandDisplaySystem::EndIfLost() const
{
    EndIfCompositorLost();
}

void TWaylandDisplaySystem::WatchConnection() const
{
    WatchCompositor();
}
