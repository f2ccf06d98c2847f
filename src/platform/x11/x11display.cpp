#include "x11display.h"

#include "platform/testhooks.h"
#include "x11connection.h"
#include "x11witness.h"

#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <atomic>
#include <memory>

namespace {

// What a broken connection leaves on standard error.
const char* const displayLostMessage = "Die Verbindung zum X-Server ist abgebrochen; das Programm wird beendet.";
// What a connection that failed for want of memory leaves there: the
// server is still there, but nothing more can be sent to it or heard.
const char* const displayOutOfMemoryMessage
    = "Der Arbeitsspeicher reicht für die Verbindung zum X-Server nicht mehr aus; das Programm wird beendet.";

// How often an idle program looks whether xcb has closed Qt's connection.
constexpr std::chrono::milliseconds connectionLookInterval{500};

// The connection the message handler looks at; it may run on any thread.
std::atomic<xcb_connection_t*> watched{nullptr};

// The witness once it is open (see Witness below); the loss may be heard on
// any thread.
std::atomic<X11Witness*> openWitness{nullptr};

// xcb closes a connection as well when it cannot allocate what it reads or
// writes; that is no lost server and is not reported as one.
[[noreturn]] void DisplayLost()
{
    xcb_connection_t* qt = watched.load() ? watched.load() : XConnection();
    int error = qt ? xcb_connection_has_error(qt) : 0;
    if (X11Witness* witness = openWitness.load(); error == 0 && witness)
        error = witness->ConnectionError();
    EndForLostDisplay(error == XCB_CONN_CLOSED_MEM_INSUFFICIENT ? displayOutOfMemoryMessage : displayLostMessage);
}

// What Qt's messages are checked by, on whichever thread says them.
void EndIfWatchedLost()
{
    if (Broken(watched.load()))
        DisplayLost();
}

std::atomic<bool> witnessRefused{false};

// Opened at the first wait or pause rather than at the start, which it
// would slow down by a millisecond or two. A mark made on it is looked at
// on it even once it is refused.
X11Witness* OpenedWitness()
{
    static bool opened = false;
    static std::unique_ptr<X11Witness> witness;
    xcb_connection_t* connection = XConnection();
    if (!opened && connection && watched.load() == connection) {
        witness = X11Witness::Open(connection, DisplayLost);
        openWitness = witness.get();
        opened = true;
    }
    return witness.get();
}

// The witness that new waits, marks and pauses use, if any.
X11Witness* Witness()
{
    X11Witness* witness = OpenedWitness();
    return witnessRefused ? nullptr : witness;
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

void EndIfXServerLost()
{
    if (Broken(XConnection()))
        DisplayLost();
}

void FlushToXServer()
{
    if (xcb_connection_t* connection = XConnection()) {
        xcb_flush(connection);
        EndIfXServerLost();
    }
}

void WaitForXServer()
{
    xcb_connection_t* connection = XConnection();
    if (!connection)
        return;
    if (X11Witness* witness = Witness()) {
        witness->WaitForQt();
        return;
    }
    RoundTrip(connection);
    EndIfXServerLost();
}

namespace {

// A mark is heard on the witness, or it is the sequence number of a
// request whose answer comes on Qt's connection; never 0.
constexpr DisplayMark onWitness = DisplayMark{1} << 32;
constexpr DisplayMark onQt = DisplayMark{1} << 33;

// The mark on Qt's connection whose answer was taken last. xcb tells of
// every earlier request that it has been handled, but of this one only once
// a later answer or event has come: it cannot know that no further answer
// to it follows. Asked again, as by the ring's segments that share a mark,
// it would wait for the next answer, as long as the server takes to get
// there.
std::atomic<DisplayMark> lastTakenOnQt{0};

} // namespace

DisplayMark MarkDisplay()
{
    xcb_connection_t* connection = XConnection();
    if (!connection)
        return 0;
    if (X11Witness* witness = Witness())
        return onWitness | witness->Mark();
    return onQt | xcb_get_input_focus(connection).sequence;
}

bool DisplayHasHandled(DisplayMark mark)
{
    xcb_connection_t* connection = XConnection();
    if (!connection || mark == 0)
        return true;
    if (mark & onWitness)
        return OpenedWitness()->HasHandled(uint32_t(mark));
    if (mark == lastTakenOnQt)
        return true;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Once one caller has taken the answer, xcb tells the others that it
    // has come, as soon as a later one has.
    const bool handled = xcb_poll_for_reply(connection, unsigned(mark), &reply, &error);
    Owned(reply);
    Owned(error);
    EndIfXServerLost();
    if (handled)
        lastTakenOnQt = mark;
    return handled;
}

void WaitForDisplayMark(DisplayMark mark)
{
    xcb_connection_t* connection = XConnection();
    if (!connection || mark == 0)
        return;
    FlushToXServer();
    if (mark & onWitness) {
        OpenedWitness()->WaitFor(uint32_t(mark));
        return;
    }
    if (mark == lastTakenOnQt)
        return;
    xcb_generic_error_t* error = nullptr;
    Owned(xcb_wait_for_reply(connection, unsigned(mark), &error));
    Owned(error);
    EndIfXServerLost();
    lastTakenOnQt = mark;
}

// Qt's own reader thread sits on its connection and marks it broken as
// soon as the server goes; without a witness, the pause looks at it.
bool WatchOnWitnessUntil(std::chrono::steady_clock::time_point end)
{
    X11Witness* witness = Witness();
    if (!witness)
        return false;
    witness->WatchUntil(end);
    return true;
}

void RefuseWitness(bool refuse)
{
    witnessRefused = refuse;
}

void WatchXServer()
{
    xcb_connection_t* connection = XConnection();
    if (!connection || watched.exchange(connection) != nullptr)
        return;
    EndBeforeQtSpeaksOfLoss(EndIfWatchedLost);
    // Where xcb closes Qt's connection for want of memory, Qt's reader
    // thread goes on waiting on its socket (libxcb 1.15) and never tells of
    // it: an idle program would wait for ever, deaf to the user. It looks
    // itself, now and then.
    auto* look = new QTimer(qGuiApp);
    QObject::connect(look, &QTimer::timeout, [] { EndIfXServerLost(); });
    look->start(connectionLookInterval);
}
