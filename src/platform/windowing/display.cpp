#include "display.h"

#include "platform/testhooks.h"
#include "platform/x11/x11connection.h"
#include "platform/x11/x11witness.h"

#include <QGuiApplication>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// What a broken connection leaves on standard error.
const char* const displayLostMessage = "Die Verbindung zum X-Server ist abgebrochen; das Programm wird beendet.";
const char* const compositorLostMessage
    = "Die Verbindung zum Wayland-Compositor ist abgebrochen; das Programm wird beendet.";
// What a connection that failed for want of memory leaves there: the
// server is still there, but nothing more can be sent to it or heard.
const char* const displayOutOfMemoryMessage
    = "Der Arbeitsspeicher reicht für die Verbindung zum X-Server nicht mehr aus; das Programm wird beendet.";
const char* const compositorOutOfMemoryMessage
    = "Der Arbeitsspeicher reicht für die Verbindung zum Wayland-Compositor nicht mehr aus; das Programm wird beendet.";

// How long a pause goes without looking at the connection when it has no
// witness to wake it.
constexpr std::chrono::milliseconds watchInterval{100};

// How often an idle program looks whether xcb has closed Qt's connection.
constexpr std::chrono::milliseconds connectionLookInterval{500};

// The end of a pause is not watched: it is slept, and its very end spent
// awake, since a thread that sleeps to the end wakes a tenth of a
// millisecond or more after it.
constexpr std::chrono::milliseconds unwatchedEnd{2};
constexpr std::chrono::microseconds awakeEnd{200};

// The connection the message handler looks at; it may run on any thread.
std::atomic<xcb_connection_t*> watched{nullptr};
std::atomic<wl_display*> watchedCompositor{nullptr};
QtMessageHandler qtHandler = nullptr;

[[noreturn]] void Lost(const char* message)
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
    Lost(error == XCB_CONN_CLOSED_MEM_INSUFFICIENT ? displayOutOfMemoryMessage : displayLostMessage);
}

[[noreturn]] void CompositorFailed()
{
    wl_display* display = watchedCompositor.load();
    Lost(display && wl_display_get_error(display) == ENOMEM ? compositorOutOfMemoryMessage : compositorLostMessage);
}

// Set once a read or a write on the connection has failed; Qt's reader
// thread reads all the time, also while the GUI thread pauses.
bool CompositorLost()
{
    wl_display* display = watchedCompositor.load();
    return display && wl_display_get_error(display) != 0;
}

// Qt warns before it ends the program for a broken connection; whatever it
// says while the connection is broken is said in German here.
void WarnUnlessLost(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (Broken(watched.load()))
        DisplayLost();
    if (CompositorLost())
        CompositorFailed();
    if (qtHandler)
        qtHandler(type, context, message);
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

wl_display* CompositorConnection()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    return static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
}

namespace {

// The name the window manager gives itself; empty without one.
QByteArray WindowManagerName()
{
    xcb_connection_t* connection = XConnection();
    if (!connection)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t checkAtom = InternAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto check = Owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, checkAtom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!check || xcb_get_property_value_length(check.get()) != sizeof(xcb_window_t))
        return {};
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    const xcb_atom_t nameAtom = InternAtom(connection, "_NET_WM_NAME");
    const auto name = Owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, nameAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr));
    if (!name)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(name.get())),
                      xcb_get_property_value_length(name.get()));
}

} // namespace

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool UnderWestonsWindowManager()
{
    return WindowManagerName() == "Weston WM";
}

bool UnderOpenbox()
{
    return WindowManagerName() == "Openbox";
}

bool UnderKWin()
{
    return WindowManagerName() == "KWin";
}

void EndIfDisplayLost()
{
    if (Broken(XConnection()))
        DisplayLost();
    if (CompositorLost())
        CompositorFailed();
}

void FlushToXServer()
{
    if (xcb_connection_t* connection = XConnection()) {
        xcb_flush(connection);
        EndIfDisplayLost();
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
    EndIfDisplayLost();
}

namespace {

// A mark is heard on the witness, or it is the sequence number of a
// request whose answer comes on Qt's connection; never 0.
constexpr DisplayMark onWitness = DisplayMark{1} << 32;
constexpr DisplayMark onQt = DisplayMark{1} << 33;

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
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Once one caller has taken the answer, xcb tells the others that it
    // has come.
    const bool handled = xcb_poll_for_reply(connection, unsigned(mark), &reply, &error);
    Owned(reply);
    Owned(error);
    EndIfDisplayLost();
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
    xcb_generic_error_t* error = nullptr;
    Owned(xcb_wait_for_reply(connection, unsigned(mark), &error));
    Owned(error);
    EndIfDisplayLost();
}

void PauseWatchingDisplayUntil(std::chrono::steady_clock::time_point end)
{
    if (X11Witness::Clock::now() >= end)
        return;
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

void RefuseWitness(bool refuse)
{
    witnessRefused = refuse;
}

void WatchDisplay()
{
    xcb_connection_t* connection = XConnection();
    wl_display* compositor = connection ? nullptr : CompositorConnection();
    if (connection ? watched.exchange(connection) != nullptr
                   : !compositor || watchedCompositor.exchange(compositor) != nullptr)
        return;
    // A write to a server that has gone must fail, not end the program on
    // its signal before it can say why.
    std::signal(SIGPIPE, SIG_IGN);
    qtHandler = qInstallMessageHandler(WarnUnlessLost);
    // Where xcb closes Qt's connection for want of memory, Qt's reader
    // thread goes on waiting on its socket (libxcb 1.15) and never tells of
    // it: an idle program would wait for ever, deaf to the user. It looks
    // itself, now and then.
    if (connection) {
        auto* look = new QTimer(qGuiApp);
        QObject::connect(look, &QTimer::timeout, [] { EndIfDisplayLost(); });
        look->start(connectionLookInterval);
    }
}
