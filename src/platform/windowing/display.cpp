#include "display.h"

#include "displaysystem.h"

#include <QtGlobal>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The end of a pause is not watched: it is slept, and its very end spent
// awake, since a thread that sleeps to the end wakes a tenth of a
// millisecond or more after it.
constexpr std::chrono::milliseconds unwatchedEnd{2};
constexpr std::chrono::microseconds awakeEnd{200};

// What the message handler asks first; it may run on any thread.
std::atomic<void (*)()> endIfLostFirst{nullptr};
QtMessageHandler qtHandler = nullptr;

// Qt warns before it ends the program for a broken connection; whatever it
// says while the connection is broken is said in German instead.
void WarnUnlessLost(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (void (*endIfLost)() = endIfLostFirst.load())
        endIfLost();
    if (qtHandler)
        qtHandler(type, context, message);
}

} // namespace

[[noreturn]] void EndForLostDisplay(const char* message)
{
    // Qt's two Wayland reader threads can find the loss at once; the
    // sentence is said once, and the first to say it ends the process.
    static std::atomic<bool> said{false};
    while (said.exchange(true))
        std::this_thread::sleep_for(std::chrono::seconds(1));
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // No static destructors: Qt's and ours would talk to the dead server.
    std::_Exit(1);
}

void EndBeforeQtSpeaksOfLoss(void (*endIfLost)())
{
    std::signal(SIGPIPE, SIG_IGN);
    endIfLostFirst = endIfLost;
    qtHandler = qInstallMessageHandler(WarnUnlessLost);
}

void EndIfDisplayLost()
{
    DisplaySystem().EndIfLost();
}

void WatchDisplay()
{
    DisplaySystem().WatchConnection();
}

void PauseWatchingDisplayUntil(std::chrono::steady_clock::time_point end)
{
    using Clock = std::chrono::steady_clock;
    if (Clock::now() >= end)
        return;
    const TDisplaySystem& system = DisplaySystem();
    system.WatchUntil(end - unwatchedEnd);
    std::this_thread::sleep_until(end - awakeEnd);
    while (Clock::now() < end) {
    }
    system.EndIfLost();
}
