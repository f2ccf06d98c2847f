#pragma once

// The display system on a Wayland compositor, natively.
//
// The compositor hands the keyboard back to a dialog's owner itself. There
// Qt 6.4 asks for an activation in the name of its focus window, and a
// compositor's report that the dialog is active can come after the key that
// closed it: the focus window is then the dialog, whose surface is gone,
// and the request crashed the program.
//
// The process ends with its main window on the screen, and the compositor
// takes it down when the connection closes. Qt 6.4 stops its two Wayland
// reader threads one after the other: the first can leave a read it was
// granted by the GUI thread neither done nor cancelled, when the stop
// overtakes its wake-up; the second, woken by anything the compositor still
// sends, then waits in wl_display_read_events for that read for ever, and
// the destructor of the QApplication with it. And a window hidden just as
// the compositor shows its last frame has that frame's callback destroyed
// both by the GUI thread and by the thread that heard the frame: libwayland
// then aborts on a reference count below zero. Nothing is left to save at
// the end.

#include "platform/windowing/displaysystem.h"

class TWaylandDisplaySystem : public TDisplaySystem
{
public:
    bool FramesDialogsAsAsked() const override;
    void RepaintShown(QWidget* widget, const std::function<void()>& repaint) const override;
    std::optional<bool> FrameWanted(const QWidget* widget) const override;
    void WaitUntilShown() const override;
    void EndIfLost() const override;
    void WatchConnection() const override;
    void PlaceDialog(QWidget* dialog, const std::function<void()>& dropWindowOnOwner) const override;
    void DeliverPendingInput() const override;
    bool HandsFocusBack() const override { return true; }
    bool EndsWithWindowsUp() const override { return true; }
};
