#include "display.h"

#include "x11connection.h"
#include "x11witness.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// What a broken connection leaves on standard error.
const char* const displayLostMessage = "Die Verbindung zum X-Server ist abgebrochen; das Programm wird beendet.";

// How long a pause goes without looking at the connection when it has no
// witness to wake it.
constexpr std::chrono::milliseconds watchInterval{100};

// The end of a pause is not watched: it is slept, and its very end spent
// awake, since a thread that sleeps to the end wakes a tenth of a
// millisecond or more after it.
constexpr std::chrono::milliseconds unwatchedEnd{2};
constexpr std::chrono::microseconds awakeEnd{200};

// The connection the message handler looks at; it may run on any thread.
std::atomic<xcb_connection_t*> watched{nullptr};
QtMessageHandler qtHandler = nullptr;

[[noreturn]] void DisplayLost()
{
    std::fputs(displayLostMessage, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    // No static destructors: Qt's and ours would talk to the dead server.
    std::_Exit(1);
}

// Qt warns before it ends the program for a broken connection; whatever it
// says while the connection is broken is said in German here.
void WarnUnlessLost(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (Broken(watched.load()))
        DisplayLost();
    if (qtHandler)
        qtHandler(type, context, message);
}

// Opened at the first wait or pause rather than at the start, which it
// would slow down by a millisecond or two.
X11Witness* Witness()
{
    static bool opened = false;
    static std::unique_ptr<X11Witness> witness;
    xcb_connection_t* connection = XConnection();
    if (!opened && connection && watched.load() == connection) {
        witness = X11Witness::Open(connection, DisplayLost);
        opened = true;
    }
    return witness.get();
}

} // namespace

xcb_connection_t* XConnection()
{
    static QGuiApplication* askedOf = nullptr;
    static xcb_connection_t* connection = nullptr;
    if (qGuiApp != askedOf) {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        connection = x11 ? x11->connection() : nullptr;
        askedOf = qGuiApp;
    }
    return connection;
}

void EndIfDisplayLost()
{
    if (Broken(XConnection()))
        DisplayLost();
}

void FlushDisplay()
{
    if (xcb_connection_t* connection = XConnection()) {
        xcb_flush(connection);
        EndIfDisplayLost();
    }
}

void WaitForDisplay()
{
    xcb_connection_t* connection = XConnection();
    if (!connection)
        return;
    if (X11Witness* witness = Witness()) {
        witness->WaitForQt();
        return;
    }
    RoundTrip(connection);
    EndIfDisplayLost();
}

void PauseWatchingDisplay(uint32_t milliseconds)
{
    if (milliseconds == 0)
        return;
    // On the witness's clock, which its watch ends by.
    const auto end = X11Witness::Clock::now() + std::chrono::milliseconds(milliseconds);
    const auto watchedUntil = end - unwatchedEnd;
    if (X11Witness* witness = Witness()) {
        witness->WatchUntil(watchedUntil);
    } else {
        // Qt's own reader thread sits on its connection and marks it broken
        // as soon as the server goes.
        for (auto now = X11Witness::Clock::now(); now < watchedUntil; now = X11Witness::Clock::now()) {
            std::this_thread::sleep_until(std::min(watchedUntil, now + watchInterval));
            EndIfDisplayLost();
        }
    }
    std::this_thread::sleep_until(end - awakeEnd);
    while (X11Witness::Clock::now() < end) {
    }
    EndIfDisplayLost();
}

void WatchDisplay()
{
    xcb_connection_t* connection = XConnection();
    if (!connection || watched.exchange(connection))
        return;
    // A write to a server that has gone must fail, not end the program on
    // its signal before it can say why.
    std::signal(SIGPIPE, SIG_IGN);
    qtHandler = qInstallMessageHandler(WarnUnlessLost);
}
