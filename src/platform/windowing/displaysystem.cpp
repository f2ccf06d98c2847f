/*
 * Relies on Qt alone for frames and pushes, and cuts a pause into short sleeps, each followed by
 * the virtual EndIfLost, so overriding that check is enough to have pauses watched.
 */
#include "displaysystem.h"

#include "push.h"

#include <QRect>
#include <QWidget>

#include <algorithm>
#include <thread>

namespace {

// How long a pause goes without looking at the connection where nothing
// wakes it when the connection breaks.
constexpr std::chrono::milliseconds watchInterval{100};

} // namespace

bool TDisplaySystem::FitOuterRect(QWidget* form, const QRect& placed, const TPixelGrid& grid) const
{
    static_cast<void>(grid);
    const QSize frame = form->frameGeometry().size() - form->geometry().size();
    if (frame == QSize(0, 0))
        return false;
    // resize() takes the client size but move() the frame's corner: 400x300 with a frame of 8x30
    // leaves a client of 392x270.
    form->resize(placed.size() - frame);
    form->move(placed.topLeft());
    return true;
}

std::unique_ptr<TPush> TDisplaySystem::PushTo(WId window) const
{
    static_cast<void>(window);
    return nullptr;
}

void TDisplaySystem::WatchUntil(std::chrono::steady_clock::time_point end) const
{
    using Clock = std::chrono::steady_clock;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        // The last sleep is cut short at `end`: 250 ms go as about 100, 100 and 50.
        std::this_thread::sleep_until(std::min(end, now + watchInterval));
        EndIfLost();
    }
}
