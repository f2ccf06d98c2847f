// The system calls around the drawing, reached as the draw command reaches
// them, and what the window system does to a drawing: Sleep has the server
// draw everything sent before it pauses, a pause never ends before its
// time nor lasts a frame longer, every pause above 0 shows its position
// while a command without pauses pushes once a refresh, and an expose
// erases the drawing where it uncovers the surface. On the X server in DISPLAY (a private Xvfb), on a
// private weston natively, and on Qt's offscreen platform, where there is
// no server to wait for.

#include "platform/application/application.h"
#include "platform/x11/x11display.h"
#include "platform/forms/formreader.h"
#include "platform/windowing/surface.h"
#include "platform/testhooks.h"
#include "platform/windowing/windows.h"
#include "platform/x11/x11connection.h"
#include "utalvek.h"
#include "../slowedclock.h"
#include "../x11flood.h"

#include <QApplication>
#include <QExposeEvent>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSocketNotifier>
#include <QTest>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <qpa/qwindowsysteminterface.h>

#include <sys/socket.h>
#include <wayland-client.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The colour of the pixmap's pixel (10, 10), as a client of its own sees it.
uint32_t PixelSeenBy(xcb_connection_t* other, xcb_pixmap_t pixmap)
{
    const auto reply = Owned(xcb_get_image_reply(
        other, xcb_get_image(other, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 10, 10, 1, 1, ~0u), nullptr));
    return reply ? *reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply.get())) & 0xffffff : 0u;
}

// Uncovers `rect` of the surface as another window would that lay over it
// and went away: on X a window of another client, elsewhere the expose the
// window system would send.
void Uncover(const QRect& rect)
{
    if (!XConnection()) {
        QWindow* window = ftalvek->windowHandle();
        QExposeEvent expose(QRegion(rect.translated(ftalvek->Surface()->mapTo(ftalvek, QPoint(0, 0)))));
        QCoreApplication::sendEvent(window, &expose);
        return;
    }
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const QPoint at = ftalvek->Surface()->mapToGlobal(rect.topLeft());
    const xcb_window_t cover = xcb_generate_id(other);
    const uint32_t values[] = {0xff0000, 1};
    xcb_create_window(other, XCB_COPY_FROM_PARENT, cover, screen->root, int16_t(at.x()), int16_t(at.y()),
                      uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(other, cover);
    RoundTrip(other);
    xcb_destroy_window(other, cover);
    RoundTrip(other);
    xcb_disconnect(other);
}

// How long a refresh of the window's screen lasts, 60 Hz where none is
// reported.
std::chrono::duration<double> RefreshInterval()
{
    const qreal rate = ftalvek->screen()->refreshRate();
    return std::chrono::duration<double>(1 / (rate >= 1 ? rate : 60));
}

// How many pixels of `image` are black: the labels' texts at rest, more
// where a position of the emblem is drawn.
int BlackPixels(const QImage& image)
{
    int black = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        black += int(std::count(line, line + image.width(), qRgb(0, 0, 0)));
    }
    return black;
}

// Runs this test program as a child that does what `argument` names, and
// checks that it ends by itself, normally, with `said` on standard error
// and nothing else, and with `exitCode`.
void ExpectChildEnds(const QString& argument, const QString& said, int exitCode,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {argument});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(child.readAllStandardError()), said);
    QCOMPARE(child.exitCode(), exitCode);
}

const QString compositorLost =
    QStringLiteral("Die Verbindung zum Wayland-Compositor ist abgebrochen; das Programm wird beendet.\n");

// The child of compositorLostIsSaid: shows the window, then cuts its
// connection as a compositor that went would, and runs the message loop
// until the program ends itself.
int LoseCompositor()
{
    ftalvek->ShowDesigned();
    if (!QTest::qWaitForWindowExposed(ftalvek))
        return 3;
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    if (!display)
        return 3;
    shutdown(wl_display_get_fd(display), SHUT_RDWR);
    QTest::qWait(10000);
    return 2;
}

// The child of compositorLostInAPauseIsSaid: a reader thread of Qt's that
// finds the loss first is held where it reports it, so that it is the
// pause that finds it, as it would where the GUI thread gets there first.
// Qt 6.4 reports it with a warning and ends the process right after it: the
// warning is held before it reaches the program's handler, which would say
// the sentence itself, and everything else still goes to that handler.
int LoseCompositorInAPause()
{
    static const Qt::HANDLE guiThread = QThread::currentThreadId();
    static std::atomic<wl_display*> cut{nullptr};
    static std::atomic<QtMessageHandler> programs{nullptr};
    programs = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        wl_display* display = cut.load();
        while (display && wl_display_get_error(display) != 0 && QThread::currentThreadId() != guiThread)
            std::this_thread::sleep_for(std::chrono::hours(1));
        if (QtMessageHandler handler = programs.load())
            handler(type, context, message);
    });
    ftalvek->ShowDesigned();
    if (!QTest::qWaitForWindowExposed(ftalvek))
        return 3;
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    if (!display)
        return 3;
    cut = display;
    shutdown(wl_display_get_fd(display), SHUT_RDWR);
    Sleep(10000);
    return 2;
}

// The child of compositorOutOfMemoryIsNoLostCompositor, with failalloc
// preloaded to fail the allocations of libwayland-client on every thread
// but this one: the answer to a sync it asks for cannot be read.
int RunOutOfMemoryForTheCompositor()
{
    ftalvek->ShowDesigned();
    if (!QTest::qWaitForWindowExposed(ftalvek))
        return 3;
    auto* display = static_cast<wl_display*>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    if (!display)
        return 3;
    raise(SIGUSR1);
    wl_display_sync(display);
    wl_display_flush(display);
    QTest::qWait(10000);
    return 2;
}

// The child of closeEndsWithTheWindowUp: closes its window as a user
// would and says on standard error whether the window was hidden or the
// program torn down before the process ended.
int CloseOnWayland()
{
    std::atexit([] { std::fputs("torn down\n", stderr); });
    class HideWatch : public QObject {
    public:
        using QObject::QObject;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Hide)
                std::fputs("hidden\n", stderr);
            return false;
        }
    };
    ftalvek->installEventFilter(new HideWatch(ftalvek));
    QTimer::singleShot(0, [] {
        if (!QTest::qWaitForWindowExposed(ftalvek))
            std::_Exit(3);
        ftalvek->close();
    });
    Application->Run();
    return 0;
}

} // namespace

class tst_windows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sleepHasTheServerDrawFirst_data();
    void sleepHasTheServerDrawFirst();
    void sleepWaitsUntilTheCompositorShows();
    void pauseNeverEndsEarly_data();
    void pauseNeverEndsEarly();
    void pauseCountsFromThePush_data();
    void pauseCountsFromThePush();
    void everyPauseAboveZeroShowsItsPosition_data();
    void everyPauseAboveZeroShowsItsPosition();
    void commandWithoutPausesPushesOnceARefresh();
    void exposeErasesTheDrawing();
    void compositorLostIsSaid();
    void compositorLostInAPauseIsSaid();
    void compositorOutOfMemoryIsNoLostCompositor();
    void outerSizeDropsAHalfPixel();
    void closeEndsWithTheWindowUp();
    void frameThatComesLateIsFitted();
    void startStateIsKept_data();
    void startStateIsKept();
    void errorBoxGoneBeforeItsActivation();
};

void tst_windows::initTestCase()
{
    ftalvek->ShowDesigned();
    QVERIFY(QTest::qWaitForWindowExposed(ftalvek));
    // Whatever Qt still has to paint after the window appeared.
    QTest::qWait(200);
}

void tst_windows::sleepHasTheServerDrawFirst_data()
{
    QTest::addColumn<bool>("witness");
    QTest::newRow("on the witness") << true;
    QTest::newRow("without a witness") << false;
}

// Sent is not drawn: after Sleep a client of its own sees the last of many
// slow fills sent on Qt's connection, not one before it; also where no
// witness can be opened and the wait is on Qt's connection.
void tst_windows::sleepHasTheServerDrawFirst()
{
    QFETCH(bool, witness);
    xcb_connection_t* connection = XConnection();
    if (!connection)
        QSKIP("no X server to wait for");
    RefuseWitness(!witness);
    const auto restore = qScopeGuard([] { RefuseWitness(false); });
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 24, pixmap, root, 1000, 1000);
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    const QStringList wrong = RoundsSeenLate(
        connection, pixmap, xcb_rectangle_t{0, 0, 1000, 1000}, [] { Sleep(1); },
        [&] { return PixelSeenBy(other, pixmap); });
    xcb_disconnect(other);
    xcb_free_pixmap(connection, pixmap);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

namespace {

// A frame callback of the test's own: set once the compositor has shown
// the commit it was asked for with.
void FrameShown(void* shown, wl_callback*, uint32_t)
{
    *static_cast<bool*>(shown) = true;
}

const wl_callback_listener frameListener{&FrameShown};

} // namespace

// Sent is not shown on Wayland either: a frame callback of the test's own,
// asked for with the commit of the push that Sleep makes, has come by the
// time Sleep returns, round after round.
void tst_windows::sleepWaitsUntilTheCompositorShows()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("no Wayland compositor to wait for");
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display = static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow("surface", ftalvek->windowHandle()));
    QVERIFY(display && surface);
    // On a queue that only this test dispatches, and only without reading:
    // the callback can have come only through the wait's own reads.
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* onQueue = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(onQueue), queue);
    TCanvas* canvas = ftalvek->Canvas();
    QStringList unshown;
    for (int round = 1; round <= 10; ++round) {
        canvas->Pen()->Color = round % 2 ? clBlack : clBtnFace;
        canvas->MoveTo(20, 80);
        canvas->LineTo(420, 80);
        bool shown = false;
        // Applies to the surface's next commit, which is the push's.
        wl_callback* frame = wl_surface_frame(onQueue);
        wl_callback_add_listener(frame, &frameListener, &shown);
        Sleep(1);
        wl_display_dispatch_queue_pending(display, queue);
        if (!shown)
            unshown << QString::number(round);
        wl_callback_destroy(frame);
    }
    wl_proxy_wrapper_destroy(onQueue);
    wl_event_queue_destroy(queue);
    QVERIFY2(unshown.isEmpty(), qPrintable(QStringLiteral("not shown after rounds ") + unshown.join(u' ')));
}

void tst_windows::pauseNeverEndsEarly_data()
{
    QTest::addColumn<uint32_t>("milliseconds");
    QTest::newRow("1 ms") << 1u;
    QTest::newRow("2 ms, all of it in the unwatched end") << 2u;
    QTest::newRow("3 ms") << 3u;
    QTest::newRow("20 ms") << 20u;
    QTest::newRow("300 ms, more than one look at the server") << 300u;
}

// A lower bound only, which a loaded machine cannot break: however late the
// thread wakes, the pause lasts at least as long as asked.
void tst_windows::pauseNeverEndsEarly()
{
    QFETCH(uint32_t, milliseconds);
    using Clock = std::chrono::steady_clock;
    const auto asked = std::chrono::milliseconds(milliseconds);
    for (int run = 1; run <= 5; ++run) {
        const Clock::time_point start = Clock::now();
        Sleep(milliseconds);
        const auto lasted = Clock::now() - start;
        QVERIFY2(lasted >= asked, qPrintable(QStringLiteral("run %1 lasted %2 µs")
                                                 .arg(run)
                                                 .arg(std::chrono::duration_cast<std::chrono::microseconds>(lasted).count())));
    }
}

void tst_windows::pauseCountsFromThePush_data()
{
    QTest::addColumn<uint32_t>("milliseconds");
    QTest::newRow("20 ms") << 20u;
    QTest::newRow("50 ms") << 50u;
}

// The wait until the drawing is shown is part of the pause: one of n ms
// after a drawing ends about n ms after the push, not a frame later. Beside
// each pause the thread sleeps n ms on its own, the floor: a loaded machine
// wakes both late alike, so only what the pause adds to the floor counts,
// in the median of several, and less than three quarters of a refresh at
// 60 Hz: a frame late is more, while the pause's own look at the display
// on a loaded machine under the sanitizers came to 4 to 9.5 ms.
void tst_windows::pauseCountsFromThePush()
{
    QFETCH(uint32_t, milliseconds);
    using Clock = std::chrono::steady_clock;
    const auto asked = std::chrono::milliseconds(milliseconds);
    const auto median = [](std::vector<Clock::duration>& lasted) {
        std::sort(lasted.begin(), lasted.end());
        return std::chrono::duration_cast<std::chrono::microseconds>(lasted[lasted.size() / 2]);
    };
    TCanvas* canvas = ftalvek->Canvas();
    std::vector<Clock::duration> paused;
    std::vector<Clock::duration> slept;
    for (int run = 0; run < 9; ++run) {
        canvas->Pen()->Color = run % 2 ? clBtnFace : clBlack;
        canvas->MoveTo(20, 60);
        canvas->LineTo(420, 60);
        Clock::time_point start = Clock::now();
        Sleep(milliseconds);
        paused.push_back(Clock::now() - start);
        start = Clock::now();
        std::this_thread::sleep_for(asked);
        slept.push_back(Clock::now() - start);
    }
    const auto pause = median(paused);
    const auto floor = median(slept);
    QVERIFY2(pause < floor + std::chrono::milliseconds(12),
             qPrintable(QStringLiteral("a pause of %1 ms lasted %2 µs, a sleep as long %3 µs (medians)")
                            .arg(milliseconds)
                            .arg(pause.count())
                            .arg(floor.count())));
}

void tst_windows::everyPauseAboveZeroShowsItsPosition_data()
{
    QTest::addColumn<QString>("zeit");
    QTest::newRow("1 ms") << QStringLiteral("1");
    QTest::newRow("10 ms, under a refresh at 60 Hz") << QStringLiteral("10");
}

// However short, a pause above 0 is a promise that its position is on the
// screen: each of the eight positions is pushed before its pause, even
// when the last push was less than a refresh before.
void tst_windows::everyPauseAboveZeroShowsItsPosition()
{
    QFETCH(QString, zeit);
    TSurface* surface = ftalvek->Surface();
    ftalvek->efaktor->setText(QStringLiteral("1"));
    ftalvek->ewinkel->setText(QStringLiteral("45"));
    ftalvek->ezeit->setText(zeit);
    const int blackAtRest = BlackPixels(surface->Image());
    QList<QImage> positions;
    WatchPushes([&](const QImage& image) {
        if (BlackPixels(image) > blackAtRest + 100 && (positions.isEmpty() || positions.last() != image))
            positions << image.copy();
    });
    ftalvek->bzeichnen->click();
    // The command's device context, with its origin, ends with its message.
    QCoreApplication::processEvents();
    WatchPushes({});
    QCOMPARE(positions.size(), 8);
    ftalvek->Refresh();
}

// A command without pauses that lasts thirty refreshes: the screen sees it
// on the way, not more than once a refresh, and its last state when it
// ends. On X11 and offscreen the pushes are paced by the clock, which a
// slowed one (a quarter refresh a reading) makes the same on every run, a
// loaded machine included; on Wayland the compositor's frames pace them.
void tst_windows::commandWithoutPausesPushesOnceARefresh()
{
    using Clock = std::chrono::steady_clock;
    const bool byFrames = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    const auto interval = RefreshInterval();
    std::optional<SlowedClock> slowed;
    if (!byFrames)
        slowed.emplace(std::chrono::duration_cast<Clock::duration>(interval / 4));
    const auto read = [&] { return byFrames ? Clock::now() : SlowedClock::Read(); };
    TSurface* surface = ftalvek->Surface();
    std::vector<Clock::time_point> pushedAt;
    QImage lastPushed;
    WatchPushes([&](const QImage& image) {
        pushedAt.push_back(byFrames ? Clock::now() : SlowedClock::Now());
        lastPushed = image.copy();
    });
    const Clock::time_point start = read();
    const auto goOn = [&](int pass) { return byFrames ? read() - start < 30 * interval : pass < 120; };
    Application->Dispatch(
        [&](TObject*) {
            TCanvas* canvas = ftalvek->Canvas();
            for (int pass = 0; goOn(pass); ++pass) {
                canvas->Pen()->Color = pass % 2 ? clBtnFace : clBlack;
                canvas->MoveTo(20, 60 + pass / 2 % 100);
                canvas->LineTo(420, 60 + pass / 2 % 100);
                Sleep(0);
                for (const auto until = Clock::now() + std::chrono::microseconds(100); Clock::now() < until;) {
                }
            }
            canvas->Pen()->Color = clBlack;
            canvas->MoveTo(20, 200);
            canvas->LineTo(420, 200);
        },
        nullptr);
    const std::chrono::duration<double> lasted = read() - start;
    WatchPushes({});
    const QImage atTheEnd = surface->Image().copy();
    QCoreApplication::processEvents();
    ftalvek->Refresh();
    QVERIFY2(pushedAt.size() >= 4, qPrintable(QStringLiteral("%1 pushes").arg(pushedAt.size())));
    // One a refresh, and the one at the end.
    QVERIFY2(double(pushedAt.size()) <= lasted / interval + 2,
             qPrintable(QStringLiteral("%1 pushes in %2 ms").arg(pushedAt.size()).arg(lasted.count() * 1000)));
    QVERIFY(lastPushed == atTheEnd);
}

// What another window uncovers has lost its drawing, and only that: a line
// across the surface, half of it uncovered, keeps the other half.
void tst_windows::exposeErasesTheDrawing()
{
    TCanvas* canvas = ftalvek->Canvas();
    TSurface* surface = ftalvek->Surface();
    const QRgb background = surface->Image().pixel(5, 40);
    canvas->Pen()->Color = clBlack;
    canvas->MoveTo(20, 40);
    canvas->LineTo(420, 40);
    GdiFlush();
    QCOMPARE(surface->Image().pixel(100, 40), qRgb(0, 0, 0));
    QCOMPARE(surface->Image().pixel(300, 40), qRgb(0, 0, 0));
    Uncover(QRect(10, 20, 200, 50));
    QTRY_COMPARE(surface->Image().pixel(100, 40), background);
    QCOMPARE(surface->Image().pixel(300, 40), qRgb(0, 0, 0));
    ftalvek->Refresh();
}

// A compositor that goes ends the program with its own sentence, not the X
// server's, and nothing else on standard error: in a child of this test, so
// that the loss is the child's alone. Qt's reader thread is the first to
// find it, and its warning is what ends the child.
void tst_windows::compositorLostIsSaid()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("no Wayland compositor to lose");
    ExpectChildEnds(QStringLiteral("--lose-compositor"), compositorLost, 1);
}

// The pause that finds the compositor gone says the compositor's sentence
// too, not the X server's.
void tst_windows::compositorLostInAPauseIsSaid()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("no Wayland compositor to lose");
    ExpectChildEnds(QStringLiteral("--lose-compositor-in-a-pause"), compositorLost, 1);
}

// libwayland closes the connection when it cannot allocate what it reads:
// the compositor is still there, and the program says what did happen.
void tst_windows::compositorOutOfMemoryIsNoLostCompositor()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("no Wayland connection to run out of memory for");
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizers' allocator cannot be preloaded over");
#endif
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAILALLOC));
    env.insert(QStringLiteral("FAILALLOC_LIBRARY"), QStringLiteral("/libwayland-client.so"));
    env.insert(QStringLiteral("FAILALLOC_OTHER_THREADS"), QStringLiteral("1"));
    ExpectChildEnds(QStringLiteral("--run-out-of-memory-for-the-compositor"),
                    QStringLiteral("Der Arbeitsspeicher reicht für die Verbindung zum Wayland-Compositor nicht mehr "
                                   "aus; das Programm wird beendet.\n"),
                    1, env);
}

// Where the window system makes the window an odd number of device pixels
// at scale 2 (a user's resize, a maximised window on an odd screen), its
// outer size in logical pixels drops the half pixel, as the window's place
// does: the emblem's centre is half of it.
void tst_windows::outerSizeDropsAHalfPixel()
{
    if (!XConnection() || ftalvek->devicePixelRatio() != 2)
        QSKIP("an X window of odd device size at scale 2");
    QPlatformWindow* platform = ftalvek->windowHandle()->handle();
    const QSize before = platform->geometry().size();
    const QSize odd(before.width() | 1, before.height() | 1);
    const auto resize = [](QSize size) {
        const uint32_t values[] = {uint32_t(size.width()), uint32_t(size.height())};
        xcb_configure_window(XConnection(), xcb_window_t(ftalvek->winId()),
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(XConnection());
    };
    const auto restore = qScopeGuard([&] {
        resize(before);
        QTRY_COMPARE(platform->geometry().size(), before);
    });
    resize(odd);
    QTRY_COMPARE(platform->geometry().size(), odd);
    const QSize outer = platform->geometry().marginsAdded(platform->frameMargins()).size();
    QCOMPARE(QSize(ftalvek->Width(), ftalvek->Height()), QSize(outer.width() / 2, outer.height() / 2));
}

// On Wayland a close ends the process with the window still up and nothing
// torn down (Qt 6.4's teardown there can hang or abort): exit code 0, as
// Qt's teardown would give too, is not enough to tell.
void tst_windows::closeEndsWithTheWindowUp()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        QSKIP("the end with the window up is Wayland's");
    ExpectChildEnds(QStringLiteral("--close-on-wayland"), QString(), 0);
}

namespace {

xcb_atom_t AtomOf(xcb_connection_t* connection, const char* name)
{
    const auto reply = Owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

// A frame that the window manager sets only after the window has settled
// still makes the window fit its stored outer rectangle: the client area
// shrinks by the frame. Without a window manager, a client of the test's
// own says that frames are named and then names one, late.
void tst_windows::frameThatComesLateIsFitted()
{
    if (!XConnection())
        QSKIP("needs an X server");
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    const auto disconnect = qScopeGuard([other] { xcb_disconnect(other); });
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const auto rootAttributes
        = Owned(xcb_get_window_attributes_reply(other, xcb_get_window_attributes(other, root), nullptr));
    QVERIFY(rootAttributes);
    if (rootAttributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT)
        QSKIP("needs an X server without a window manager");
    const xcb_window_t window = xcb_window_t(ftalvek->winId());
    const xcb_atom_t supported = AtomOf(other, "_NET_SUPPORTED");
    const xcb_atom_t extents = AtomOf(other, "_NET_FRAME_EXTENTS");
    const auto clientSize = [&] {
        const auto geometry = Owned(xcb_get_geometry_reply(other, xcb_get_geometry(other, window), nullptr));
        return geometry ? QSize(geometry->width, geometry->height) : QSize();
    };
    const QSize stored = ftalvek->size();
    QCOMPARE(clientSize(), stored);
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, root, supported, XCB_ATOM_ATOM, 32, 1, &extents);
    const auto unsupported = qScopeGuard([&] {
        xcb_delete_property(other, root, supported);
        RoundTrip(other);
    });
    // The window's last move, as a window manager's before it frames the
    // window: Qt has taken the list by then, and asks for the frame, which
    // is not named yet.
    const uint32_t movedTo[2] = {200, 100};
    xcb_configure_window(other, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, movedTo);
    RoundTrip(other);
    QTRY_COMPARE(ftalvek->pos(), QPoint(200, 100));
    QTest::qWait(50);
    QCOMPARE(clientSize(), stored);
    // Left, right, top, bottom.
    const uint32_t frame[4] = {3, 5, 21, 7};
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, window, extents, XCB_ATOM_CARDINAL, 32, 4, frame);
    RoundTrip(other);
    QTRY_COMPARE(clientSize(), stored - QSize(3 + 5, 21 + 7));
}

namespace {

// A window manager of the test's own, on the GUI thread, that opens every
// window it is asked to map maximised (to the whole screen, with a thin
// frame) or minimised (iconic, in a frame left unmapped), obeys every
// configure request as it comes, and brings a window forward whose
// activation is asked for: what openbox does not do for a maximised window.
class ObedientWindowManager {
public:
    enum class Opening { maximised, minimised };

    ObedientWindowManager(Opening opening) : opening_(opening), connection_(xcb_connect(nullptr, nullptr))
    {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        running_ = !xcb_request_check(connection_, xcb_change_window_attributes_checked(
                                                       connection_, screen_->root, XCB_CW_EVENT_MASK, &events));
        for (const char* name : {"_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                 "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW"})
            supported_.push_back(AtomOf(connection_, name));
        wmState_ = AtomOf(connection_, "WM_STATE");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, screen_->root, AtomOf(connection_, "_NET_SUPPORTED"),
                            XCB_ATOM_ATOM, 32, uint32_t(supported_.size()), supported_.data());
        xcb_flush(connection_);
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { HandleEvents(); });
    }

    ~ObedientWindowManager()
    {
        notifier_.reset();
        xcb_delete_property(connection_, screen_->root, AtomOf(connection_, "_NET_SUPPORTED"));
        RoundTrip(connection_);
        xcb_disconnect(connection_);
    }

    bool Running() const { return running_; }
    QRect Maximised() const { return QRect(0, 0, screen_->width_in_pixels, screen_->height_in_pixels); }
    static constexpr uint32_t frame = 2;

private:
    void HandleEvents()
    {
        while (auto event = Owned(xcb_poll_for_event(connection_))) {
            switch (event->response_type & ~0x80) {
            case XCB_MAP_REQUEST:
                Open(reinterpret_cast<const xcb_map_request_event_t*>(event.get())->window);
                break;
            case XCB_CONFIGURE_REQUEST: {
                Obey(*reinterpret_cast<const xcb_configure_request_event_t*>(event.get()));
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
                if (message->type == supported_[5]) {
                    SetState(message->window, 1, {});
                    xcb_map_window(connection_, message->window);
                    if (frames_.contains(message->window))
                        xcb_map_window(connection_, frames_[message->window]);
                }
                break;
            }
            }
        }
        xcb_flush(connection_);
    }

    // A request's values go in the order of their bits, only those it sets.
    void Obey(const xcb_configure_request_event_t& request)
    {
        std::vector<uint32_t> values;
        const uint16_t mask = request.value_mask
                              & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT);
        if (mask & XCB_CONFIG_WINDOW_X)
            values.push_back(uint32_t(request.x));
        if (mask & XCB_CONFIG_WINDOW_Y)
            values.push_back(uint32_t(request.y));
        if (mask & XCB_CONFIG_WINDOW_WIDTH)
            values.push_back(request.width);
        if (mask & XCB_CONFIG_WINDOW_HEIGHT)
            values.push_back(request.height);
        xcb_configure_window(connection_, request.window, mask, values.data());
    }

    void Open(xcb_window_t window)
    {
        const uint32_t extents[4] = {frame, frame, frame, frame};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, supported_[4], XCB_ATOM_CARDINAL, 32, 4,
                            extents);
        if (opening_ == Opening::minimised) {
            // As a reparenting window manager does: the window mapped in a
            // frame that is not, so that Qt hears it mapped.
            const xcb_window_t frameWindow = xcb_generate_id(connection_);
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, frameWindow, screen_->root, 0, 0, 800, 600, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
            xcb_reparent_window(connection_, window, frameWindow, int16_t(frame), int16_t(frame));
            frames_[window] = frameWindow;
            SetState(window, 3, {supported_[3]});
            xcb_map_window(connection_, window);
            return;
        }
        SetState(window, 1, {supported_[1], supported_[2]});
        const QRect client = Maximised().adjusted(frame, frame, -int(frame), -int(frame));
        const uint32_t geometry[4] = {uint32_t(client.x()), uint32_t(client.y()), uint32_t(client.width()),
                                      uint32_t(client.height())};
        xcb_configure_window(connection_, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                 | XCB_CONFIG_WINDOW_HEIGHT,
                             geometry);
        xcb_map_window(connection_, window);
    }

    // WM_STATE 1 is normal, 3 iconic.
    void SetState(xcb_window_t window, uint32_t icccm, const std::vector<xcb_atom_t>& net)
    {
        const uint32_t state[2] = {icccm, XCB_NONE};
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, wmState_, wmState_, 32, 2, state);
        if (icccm == 1 && net.empty())
            return;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, supported_[0], XCB_ATOM_ATOM, 32,
                            uint32_t(net.size()), net.data());
    }

    Opening opening_;
    xcb_connection_t* connection_;
    xcb_screen_t* screen_ = nullptr;
    bool running_ = false;
    std::vector<xcb_atom_t> supported_;
    xcb_atom_t wmState_ = XCB_NONE;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<xcb_window_t, xcb_window_t> frames_;
};

} // namespace

Q_DECLARE_METATYPE(ObedientWindowManager::Opening)

void tst_windows::startStateIsKept_data()
{
    QTest::addColumn<ObedientWindowManager::Opening>("opening");
    QTest::newRow("maximised") << ObedientWindowManager::Opening::maximised;
    QTest::newRow("minimised") << ObedientWindowManager::Opening::minimised;
}

// The state a window manager opens the window in is kept, also by one that
// would obey a request to make a maximised window smaller or to bring a
// minimised one forward: a window of its own, built and shown as the
// program's is, stays maximised over the whole screen, or minimised and
// unmapped.
void tst_windows::startStateIsKept()
{
    QFETCH(ObedientWindowManager::Opening, opening);
    if (!XConnection())
        QSKIP("needs an X server");
    ObedientWindowManager manager(opening);
    if (!manager.Running())
        QSKIP("needs an X server without a window manager");
    xcb_connection_t* connection = XConnection();
    Tftalvek form;
    ReadDescription(form);
    form.ShowDesigned();
    const auto window = xcb_window_t(form.winId());
    const auto mapped = [&] {
        const auto attributes = Owned(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    };
    const auto geometry = [&] {
        const auto reply = Owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        return reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
    };
    const QRect maximised = manager.Maximised().adjusted(2, 2, -2, -2);
    if (opening == ObedientWindowManager::Opening::maximised) {
        QTRY_VERIFY(form.windowState() & Qt::WindowMaximized);
        QTRY_VERIFY(form.windowHandle()->isExposed());
    } else {
        QTRY_VERIFY(form.windowState() & Qt::WindowMinimized);
    }
    // Whatever the window still asks for once it knows its state.
    QTest::qWait(500);
    if (opening == ObedientWindowManager::Opening::maximised) {
        QCOMPARE(geometry(), maximised);
        QVERIFY(mapped());
    } else {
        QVERIFY2(!mapped(), "the minimised window was brought forward");
    }
}

// The compositor's report that the error box is active waits for a round
// trip, the key that closes the box does not: Qt can take the box for its
// focus window once the box is gone. The program goes on as the box goes,
// its window shown and still its owner's, however late the report.
void tst_windows::errorBoxGoneBeforeItsActivation()
{
    // The box is its owner's only while the window is active.
    ftalvek->activateWindow();
    QTRY_VERIFY(QApplication::activeWindow() == ftalvek);
    bool reported = false;
    QTimer late;
    late.callOnTimeout([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->windowHandle())
            return;
        late.stop();
        QWindow* boxWindow = box->windowHandle();
        box->done(QMessageBox::Ok);
        QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(boxWindow);
        reported = QGuiApplication::focusWindow() == boxWindow;
    });
    late.start(10);
    Application->ShowException(Exception(QStringLiteral("Ungültiger Wert.")));
    QVERIFY2(reported, "the box was not taken for the focus window once it had gone");
    QVERIFY(ftalvek->isVisible());
}

int main(int argc, char* argv[])
{
    TApplication application(argv[0]);
    Application->Initialize();
    Application->CreateForm(ftalvek);
    if (argc == 2 && argv[1] == QByteArrayView("--lose-compositor"))
        return LoseCompositor();
    if (argc == 2 && argv[1] == QByteArrayView("--lose-compositor-in-a-pause"))
        return LoseCompositorInAPause();
    if (argc == 2 && argv[1] == QByteArrayView("--run-out-of-memory-for-the-compositor"))
        return RunOutOfMemoryForTheCompositor();
    if (argc == 2 && argv[1] == QByteArrayView("--close-on-wayland"))
        return CloseOnWayland();
    tst_windows test;
    const int failures = QTest::qExec(&test, argc, argv);
    // On Wayland the application object ends the process with the message
    // loop's exit code, 0 here, which would hide every failure.
    if (failures != 0) {
        std::fflush(nullptr);
        std::_Exit(failures);
    }
    return 0;
}

#include "tst_windows.moc"
