#pragma once

// The display system on a Wayland compositor, natively.

#include "platform/windowing/displaysystem.h"

class TWaylandDisplaySystem : public TDisplaySystem
{
public:
    bool FramesWindows() const override;
    void PlaceDialog(QWidget* dialog, const std::function<void()>& dropWindowOnOwner) const override;
    void DeliverPendingInput() const override;
};
