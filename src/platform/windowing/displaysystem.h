#pragma once

// What differs between the display systems the program runs on, asked by
// the generic units in place of testing which one it is. One implementation
// a system, in its own folder (x11/, wayland/); the plain one here serves a
// system that needs nothing of its own (Qt's offscreen platform). The one
// in use is chosen once, beside the choice of the window system
// (windowsystem.cpp), from the platform Qt started on.

#include <functional>

class QRect;
class QWidget;
struct TPixelGrid;

class TDisplaySystem
{
public:
    virtual ~TDisplaySystem() = default;

    // Whether the system frames a dialog with no more title bar buttons
    // than the dialog asks for; where it does not frame it, or adds buttons
    // of its own, the program's dialogs draw a title bar of their own.
    virtual bool FramesDialogsAsAsked() const { return true; }

    // Gives the form, shown and exposed, the outer rectangle `placed`
    // (logical pixels, on `grid`). False while the frame is not known yet:
    // asked again at the next expose. Here the frame is what Qt reports
    // around the client area, and the form is resized and moved by it.
    virtual bool FitOuterRect(QWidget* form, const QRect& placed, const TPixelGrid& grid) const;

    // Called just before a dialog of an owner runs, so that the system
    // puts it where it is to stand. `dropWindowOnOwner` destroys the
    // dialog's native window and centres the dialog on its owner, for a
    // system that takes a window's place from its creation.
    virtual void PlaceDialog(QWidget* dialog, const std::function<void()>& dropWindowOnOwner) const
    {
        static_cast<void>(dialog);
        static_cast<void>(dropWindowOnOwner);
    }

    // Returns once what has been pushed so far stands on the screen, or the
    // system's own timeout has passed; a pause counts this wait in.
    virtual void WaitUntilShown() const {}

    // Before a dialog hands the keyboard back to its owner: hands Qt what
    // the system has sent for the dialog so far.
    virtual void DeliverPendingInput() const {}

    // Whether the system hands the keyboard back to a dialog's owner
    // itself when the dialog closes.
    virtual bool HandsFocusBack() const { return false; }

    // Whether the process ends with its main window still on the screen,
    // at once and without Qt's ending, leaving the system to take the
    // window down when the connection closes.
    virtual bool EndsWithWindowsUp() const { return false; }
};

// The display system Qt runs on; valid once QGuiApplication exists.
const TDisplaySystem& DisplaySystem();
