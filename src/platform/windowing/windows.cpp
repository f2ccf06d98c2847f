#include "windows.h"

#include "platform/base/classes.h"
#include "display.h"
#include "displaysystem.h"

bool SetViewportOrgEx(HDC dc, int x, int y, QPoint* previous)
{
    if (!dc)
        return false;
    if (previous)
        *previous = dc->viewportOrigin;
    dc->viewportOrigin = QPoint(x, y);
    return true;
}

void Sleep(uint32_t milliseconds)
{
    // Told before the first pause of a handler: from here on the GUI thread
    // is held until the handler is over.
    THandlerRun::Holding();
    // A pause of 0 asks nothing to stay on the screen, and the next drawing
    // follows at once: a push goes out only once the screen can show it as
    // a frame of its own, and the drawing meanwhile goes with the next.
    if (milliseconds == 0) {
        TCanvas::FlushBatchIfFrameDue();
        return;
    }
    GdiFlush();
    // The pause counts from the push, and the wait until the drawing is
    // shown is part of it: a pause of n ms ends n ms after the push, or
    // once it is shown where that takes longer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Sent is not yet shown: only once the server has handled the requests,
    // or the compositor has shown the frame, does the drawing stand on the
    // screen for the pause.
    DisplaySystem().WaitUntilShown();
    PauseWatchingDisplayUntil(end);
}

void GdiFlush()
{
    TCanvas::FlushBatch();
    DisplaySystem().Flush();
}
