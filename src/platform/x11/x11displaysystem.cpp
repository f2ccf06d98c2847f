#include "x11displaysystem.h"

#include "platform/base/placement.h"
#include "platform/windowing/display.h"
#include "x11connection.h"
#include "x11geometry.h"

#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <array>
#include <cstdint>

// Of the window managers at hand, mutter's and weston's leave a dialog the
// buttons it asks for in the hints Qt sets (_MOTIF_WM_HINTS). openbox never
// lets those hints take a button away, offers minimise for every dialog and
// then also shows maximise, disabled; KWin ignores their minimise and
// maximise for every window. There the dialog is frameless to the window
// manager and draws its own frame.
bool TX11DisplaySystem::FramesDialogsAsAsked() const
{
    return !UnderOpenbox() && !UnderKWin();
}

// The outer rectangle is set in device pixels, as the frame's margins are
// whole device pixels and need not be whole logical ones.
//
// weston's window manager names no frame extents, and the window it frames
// the client area with is larger than the frame it draws, by a shadow. Its
// frame stands at the stored place, and the client area keeps the stored
// size: resized once mapped, the window would learn its new place while
// weston's frame window is still at the corner of the screen, and Qt would
// place the error box and menus from there.
bool TX11DisplaySystem::FitOuterRect(QWidget* form, const QRect& placed, const TPixelGrid& grid) const
{
    const QMargins frame = form->windowHandle()->handle()->frameMargins();
    if (frame.isNull())
        return false;
    if (!UnderWestonsWindowManager())
        SetOuterDeviceRect(form->windowHandle(), DeviceRect(placed, grid), frame);
    return true;
}

namespace {

// _MOTIF_WM_HINTS as Motif lays it out: flags, functions, decorations,
// input mode, status.
enum : uint32_t {
    FunctionsGiven = 1u << 0,
    DecorationsGiven = 1u << 1,
    MoveFunction = 1u << 2,
    CloseFunction = 1u << 5,
};

// Qt asks for every function for a window it keeps frameless; the dialog
// still asks for no more than to be moved and closed.
void AskForMoveAndCloseOnly(QWidget* dialog)
{
    xcb_connection_t* connection = XConnection();
    if (!connection)
        return;
    const xcb_atom_t hintsAtom = InternAtom(connection, "_MOTIF_WM_HINTS");
    const std::array<uint32_t, 5> hints{FunctionsGiven | DecorationsGiven, MoveFunction | CloseFunction, 0, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(dialog->winId()), hintsAtom, hintsAtom, 32,
                        uint32_t(hints.size()), hints.data());
}

} // namespace

// weston's window manager puts a dialog of another window anywhere,
// though a window of no owner where it asks to be, as it puts the owner
// itself: there the dialog has no owner in the window system (Qt keeps it
// above the window it blocks all the same), and it is created where it
// is to stand, since weston takes a window's place from its creation
// and ignores a move before it is mapped. Its size is known only once
// it has been shown, so it is shown off the screen first.
void TX11DisplaySystem::PlaceDialog(QWidget* dialog, const std::function<void()>& dropWindowOnOwner) const
{
    if (!FramesDialogsAsAsked())
        AskForMoveAndCloseOnly(dialog);
    if (!UnderWestonsWindowManager())
        return;
    dialog->setAttribute(Qt::WA_DontShowOnScreen);
    dialog->show();
    dialog->hide();
    dialog->setAttribute(Qt::WA_DontShowOnScreen, false);
    dropWindowOnOwner();
    dialog->winId();
    dialog->windowHandle()->setTransientParent(nullptr);
}

void TX11DisplaySystem::WaitUntilShown() const
{
    WaitForXServer();
}
