#include "windows.h"

#include "display.h"
#include "waylandpush.h"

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
    GdiFlush();
    // Sent is not yet shown: only once the server has handled the requests
    // does the drawing stand on the screen for the whole pause. Without a
    // pause the next drawing follows at once, and a wait would only slow it.
    if (milliseconds > 0) {
        WaitForDisplay();
        WaitUntilShown();
    }
    PauseWatchingDisplay(milliseconds);
}

void GdiFlush()
{
    TCanvas::FlushBatch();
    FlushDisplay();
}
