#pragma once

// What differs between the display systems the program runs on, asked by
// the generic units in place of testing which one it is. One implementation
// a system, in its own folder (x11/, wayland/); the plain one here serves a
// system that needs nothing of its own (Qt's offscreen platform). The one
// in use is chosen once, beside the choice of the window system
// (windowsystem.cpp), from the platform Qt started on.

#include <QtGui/qwindowdefs.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QRect;
class QWidget;
class TPush;
struct TPixelGrid;

// Watches a window's frame for as long as it is held (WatchFrame below).
class TFrameWatch {
public:
    virtual ~TFrameWatch() = default;
};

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

    // Right after a top-level window has been shown: takes out what Qt
    // asked the system for that would keep the window from the outer
    // rectangle FitOuterRect gives it.
    virtual void LetSizeFreely(QWindow* window) const { static_cast<void>(window); }

    // A watch that calls `changed` on the GUI thread whenever the system
    // tells of a new frame round `window`, after Qt knows it too; null
    // where Qt's own events tell of it, or the window has none yet.
    virtual std::unique_ptr<TFrameWatch> WatchFrame(QWidget* window, std::function<void()> changed) const
    {
        static_cast<void>(window);
        static_cast<void>(changed);
        return nullptr;
    }

    // Called just before a dialog of an owner runs, so that the system
    // puts it where it is to stand. `dropWindowOnOwner` destroys the
    // dialog's native window and centres the dialog on its owner, for a
    // system that takes a window's place from its creation.
    virtual void PlaceDialog(QWidget* dialog, const std::function<void()>& dropWindowOnOwner) const
    {
        static_cast<void>(dialog);
        static_cast<void>(dropWindowOnOwner);
    }

    // Whether the controls on a surface are windows of the system's own,
    // which it keeps above the drawing; the surface is then made one too.
    virtual bool ControlsAreWindows() const { return false; }

    // A push straight to `window`, a surface's window of the system's own,
    // or null where it does not take the image's pixels as they are and
    // the surface repaints through Qt (push.h).
    virtual std::unique_ptr<TPush> PushTo(WId window) const;

    // Runs `repaint`, a synchronous repaint of part of `widget`, and has
    // the result sent on to the screen at once.
    virtual void RepaintShown(QWidget* widget, const std::function<void()>& repaint) const
    {
        static_cast<void>(widget);
        repaint();
    }

    // Whether the system wants the next frame of `widget`'s window; empty
    // where it tells nothing of its frames, and a push goes once a refresh
    // of the screen has passed.
    virtual std::optional<bool> FrameWanted(const QWidget* widget) const
    {
        static_cast<void>(widget);
        return std::nullopt;
    }

    // Sends on what is queued for the display, where anything waits.
    virtual void Flush() const {}

    // Returns once what has been pushed so far stands on the screen, or the
    // system's own timeout has passed; a pause counts this wait in.
    virtual void WaitUntilShown() const {}

    // Holds the calling thread until `end` without handling a message;
    // ends the program, within a fraction of a second, should the
    // connection break meanwhile. Here it looks every tenth of a second.
    virtual void WatchUntil(std::chrono::steady_clock::time_point end) const;

    // Ends the program, there and then, when the connection to the display
    // has broken (display.h).
    virtual void EndIfLost() const {}

    // From now on a broken connection that Qt finds while the message loop
    // runs ends the program in the same way, in place of Qt's own English
    // warning; waits and pauses watch the connection.
    virtual void WatchConnection() const {}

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
