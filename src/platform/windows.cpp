#include "windows.h"

#include "surface.h"

#include <chrono>
#include <thread>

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
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GdiFlush()
{
    TSurface::FlushAll();
}
