#include "x11displaysystem.h"

#include "platform/base/placement.h"
#include "x11connection.h"
#include "x11display.h"
#include "x11frame.h"
#include "x11geometry.h"
#include "x11push.h"

#include <QByteArray>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <array>
#include <cstdint>

namespace {

// The name the window manager gives itself (the _NET_WM_NAME of its check
// window); empty without one.
QByteArray WindowManagerName()
{
    xcb_connection_t* connection = XConnection();
    if (!connection)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t checkAtom = InternAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto check = Owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, checkAtom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!check || xcb_get_property_value_length(check.get()) != sizeof(xcb_window_t))
        return {};
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    const xcb_atom_t nameAtom = InternAtom(connection, "_NET_WM_NAME");
    const auto name = Owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, nameAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
    if (!name)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(name.get())),
                      xcb_get_property_value_length(name.get()));
}

// weston's window manager frames and places windows unlike the others.
bool UnderWestonsWindowManager()
{
    return WindowManagerName() == "Weston WM";
}

// openbox's and KWin's, by the same name.
bool UnderOpenbox()
{
    return WindowManagerName() == "Openbox";
}

bool UnderKWin()
{
    return WindowManagerName() == "KWin";
}

} // namespace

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

void TX11DisplaySystem::LetSizeFreely(QWindow* window) const
{
    DropSizeSteps(window);
}

// Qt's xcb platform only marks its frame margins as out of date when the
// window manager sets the frame, and tells the widget nothing.
std::unique_ptr<TFrameWatch> TX11DisplaySystem::WatchFrame(QWidget* window, std::function<void()> changed) const
{
    return X11FrameWatch::For(window, std::move(changed));
}

std::unique_ptr<TPush> TX11DisplaySystem::PushTo(WId window) const
{
    return X11Push::For(XConnection(), uint32_t(window));
}

void TX11DisplaySystem::Flush() const
{
    FlushToXServer();
}

void TX11DisplaySystem::WaitUntilShown() const
{
    WaitForXServer();
}

void TX11DisplaySystem::WatchUntil(std::chrono::steady_clock::time_point end) const
{
    if (!WatchOnWitnessUntil(end))
        TDisplaySystem::WatchUntil(end);
}

void TX11DisplaySystem::EndIfLost() const
{
    EndIfXServerLost();
}

void TX11DisplaySystem::WatchConnection() const
{
    WatchXServer();
}
