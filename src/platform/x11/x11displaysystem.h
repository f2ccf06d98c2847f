/*
 * Carries the program's windowing requests to the X11 helpers and keeps no state of its own.
 * Decisions that hang on the window manager ask for its name anew at each call, which costs round
 * trips to the server.
 */
#pragma once

// The display system on an X server (through XWayland too).

#include "platform/windowing/displaysystem.h"

class TX11DisplaySystem : public TDisplaySystem
{
public:
    bool FramesDialogsAsAsked() const override;
    bool FitOuterRect(QWidget* form, const QRect& placed, const TPixelGrid& grid) const override;
    void LetSizeFreely(QWindow* window) const override;
    std::unique_ptr<TFrameWatch> WatchFrame(QWidget* window, std::function<void()> changed) const override;
    void PlaceDialog(QWidget* dialog, const std::function<void()>& dropWindowOnOwner) const override;
    bool ControlsAreWindows() const override { return true; }
    std::unique_ptr<TPush> PushTo(WId window) const override;
    void Flush() const override;
    void WaitUntilShown() const override;
    // Falls back to the base class's wait where the witness cannot be listened on.
    void WatchUntil(std::chrono::steady_clock::time_point end) const override;
    void EndIfLost() const override;
    void WatchConnection() const override;
};
