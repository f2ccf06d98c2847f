#pragma once

// The display system on an X server (through XWayland too).

#include "platform/windowing/displaysystem.h"

class TX11DisplaySystem : public TDisplaySystem
{
public:
    bool FramesDialogsAsAsked() const override;
    bool FitOuterRect(QWidget* form, const QRect& placed, const TPixelGrid& grid) const override;
    void WaitUntilShown() const override;
    void PlaceDialog(QWidget* dialog, const std::function<void()>& dropWindowOnOwner) const override;
};
