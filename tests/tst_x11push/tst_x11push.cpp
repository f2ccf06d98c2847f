// The push straight to the X server, in the real window on the X server in
// DISPLAY (Xvfb, or Xwayland under weston, started around the test by
// scripts/private-display): after every push the surface's X window shows
// exactly the program's image wherever no control lies over it, and the
// controls' own pixels never change; through shared memory (from the
// image's own segment, and through the ring for an image outside one) and
// through plain puts, at whatever QT_SCALE_FACTOR the test runs under. A command
// with no pause pushes once a refresh interval, so the commands here are
// slowed down to last several.

#include "platform/application/application.h"
#include "platform/base/conversions.h"
#include "platform/x11/x11display.h"
#include "platform/windowing/surface.h"
#include "platform/testhooks.h"
#include "platform/x11/x11connection.h"
#include "platform/x11/x11push.h"
#include "platform/x11/x11segments.h"
#include "utalvek.h"
#include "../slowedclock.h"
#include "../x11flood.h"

#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

namespace {

// Set in the child that is killed right after it made a segment: it dies
// as it asks the server to attach it.
bool killedAtAttach = false;

template <typename Function>
Function* Next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

} // namespace

// In place of libxcb-shm's own, which they call but in that child.
extern "C" xcb_void_cookie_t xcb_shm_attach_checked(xcb_connection_t* connection, xcb_shm_seg_t segment,
                                                    uint32_t shmid, uint8_t readOnly)
{
    if (killedAtAttach)
        std::raise(SIGKILL);
    static auto* const next = Next<decltype(xcb_shm_attach_checked)>("xcb_shm_attach_checked");
    return next(connection, segment, shmid, readOnly);
}

extern "C" xcb_void_cookie_t xcb_shm_attach_fd_checked(xcb_connection_t* connection, xcb_shm_seg_t segment,
                                                       int32_t file, uint8_t readOnly)
{
    if (killedAtAttach)
        std::raise(SIGKILL);
    static auto* const next = Next<decltype(xcb_shm_attach_fd_checked)>("xcb_shm_attach_fd_checked");
    return next(connection, segment, file, readOnly);
}

namespace {

xcb_window_t WindowOf(const QWidget* widget)
{
    return xcb_window_t(widget->internalWinId());
}

// Image and X window pixels to a logical pixel (2 under QT_SCALE_FACTOR=2).
int Scale()
{
    return qRound(ftalvek->Surface()->Image().devicePixelRatio());
}

// A rectangle of logical pixels in the X window's pixels.
QRect InPixels(const QRect& logical)
{
    return QRect(logical.topLeft() * Scale(), logical.size() * Scale());
}

// The part of the surface that is on the screen, in the window's pixels:
// all of it unless it is scrolled.
QRect Shown()
{
    return InPixels(ftalvek->Surface()->visibleRegion().boundingRect());
}

// What the server shows of the surface's X window within `part` (which
// must be on the screen), controls included.
QImage Screen(const QRect& part = Shown())
{
    xcb_connection_t* connection = XConnection();
    const auto reply = Owned(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, WindowOf(ftalvek->Surface()), int16_t(part.x()),
                      int16_t(part.y()), uint16_t(part.width()), uint16_t(part.height()), ~0u),
        nullptr));
    if (!reply)
        return {};
    QImage image(xcb_get_image_data(reply.get()), part.width(), part.height(), QImage::Format_RGB32);
    // The server leaves the byte above the 24 bits of a pixel as it likes.
    QImage shown = image.copy();
    for (int y = 0; y < shown.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            line[x] |= 0xff000000u;
    }
    return shown;
}

// The controls' rectangles on the surface, in the window's pixels.
QList<QRect> Controls()
{
    QList<QRect> rects;
    for (const QWidget* control : ftalvek->Surface()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        rects << InPixels(control->geometry());
    return rects;
}

bool UnderAControl(const QList<QRect>& controls, int x, int y)
{
    return std::any_of(controls.begin(), controls.end(), [&](const QRect& r) { return r.contains(x, y); });
}

// Where the screen and the image differ outside the controls, and where the
// controls differ from what they showed at first: the first few places, and
// how many there are.
struct Differences {
    int count = 0;
    int push = 0;
    QStringList first;

    void Add(const QString& what, int x, int y)
    {
        if (++count <= 5)
            first << QStringLiteral("push %1: %2 at %3,%4").arg(push).arg(what).arg(x).arg(y);
    }
};

// `screen` and `controlsAtFirst` are what Screen() gave for the part of
// the surface that is shown, `image` the whole surface.
void Compare(const QImage& screen, const QImage& image, const QImage& controlsAtFirst, Differences& found)
{
    const QRect part = Shown();
    if (screen.size() != part.size() || controlsAtFirst.size() != part.size()) {
        found.Add(QStringLiteral("no picture of the screen"), part.width(), part.height());
        return;
    }
    // Which pixels of the part lie under a control, found once: at twice
    // the density a push has four times the pixels to compare.
    std::vector<uint8_t> underAControl(size_t(part.width()) * part.height(), 0);
    for (const QRect& control : Controls()) {
        const QRect covered = control.translated(-part.topLeft()) & QRect(QPoint(), part.size());
        for (int y = covered.top(); y <= covered.bottom(); ++y)
            std::fill_n(underAControl.begin() + qsizetype(y) * part.width() + covered.left(), covered.width(),
                        uint8_t{1});
    }
    for (int y = 0; y < part.height(); ++y) {
        const auto* shown = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
        const auto* drawn = reinterpret_cast<const QRgb*>(image.constScanLine(y + part.top())) + part.left();
        const auto* atFirst = reinterpret_cast<const QRgb*>(controlsAtFirst.constScanLine(y));
        const uint8_t* under = underAControl.data() + qsizetype(y) * part.width();
        for (int x = 0; x < part.width(); ++x) {
            if (!under[x]) {
                if (shown[x] != drawn[x])
                    found.Add(QStringLiteral("surface"), x + part.left(), y + part.top());
            } else if (shown[x] != atFirst[x]) {
                found.Add(QStringLiteral("control"), x + part.left(), y + part.top());
            }
        }
    }
}

// Whether the screen shows the image outside the controls.
bool Matches(const QImage& screen, const QImage& image)
{
    Differences found;
    Compare(screen, image, screen, found);
    return found.count == 0;
}

// A pixel that the latest push changed, outside the controls.
std::optional<QPoint> ChangedPixel(const QImage& before, const QImage& after)
{
    const QList<QRect> controls = Controls();
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y) && !UnderAControl(controls, x, y))
                return QPoint(x, y);
    return std::nullopt;
}

// Undoes on the server what a push did to one pixel, as a push that left
// out that run would have.
void LeaveOut(QPoint pixel, QRgb was)
{
    xcb_connection_t* connection = XConnection();
    const xcb_window_t window = WindowOf(ftalvek->Surface());
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    const uint32_t foreground = was & 0xffffff;
    xcb_create_gc(connection, gc, window, XCB_GC_FOREGROUND, &foreground);
    const xcb_point_t point{int16_t(pixel.x()), int16_t(pixel.y())};
    xcb_poly_point(connection, XCB_COORD_MODE_ORIGIN, window, gc, 1, &point);
    xcb_free_gc(connection, gc);
}

// Undoes on the server what a push did to the whole of one row, as a push
// whose area missed that row would have.
void LeaveOutRow(int y, const QImage& was)
{
    xcb_connection_t* connection = XConnection();
    const xcb_window_t window = WindowOf(ftalvek->Surface());
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(was.width()), 1, 0, int16_t(y), 0, 24,
                  uint32_t(was.bytesPerLine()), was.constScanLine(y));
    xcb_free_gc(connection, gc);
}

void Eingeben(const QString& faktor, const QString& winkel)
{
    ftalvek->efaktor->setText(faktor);
    ftalvek->ewinkel->setText(winkel);
    ftalvek->ezeit->setText(QStringLiteral("0"));
}

// What the check itself must see: a push that left out a pixel it
// changed, or the whole of a row it changed (as an area one row short).
enum class LeftOut { nothing, pixel, row };

// The ways a push of drawing reaches the server: put from the image's own
// segment, copied into a ring segment first (the image outside a segment),
// or as plain puts.
enum class PushWay { fromTheImage, throughTheRing, plainPuts };

// Pushes one way until the guard goes; then from the image's own segment
// again, with the window redrawn from the image. An image moves into memory
// of its own when it changes while a copy of it is held, as Qt's images
// are shared until written; a new image of the surface's size lies in a
// segment again.
auto PushThrough(PushWay way)
{
    TSurface* surface = ftalvek->Surface();
    RefuseSharedMemory(way == PushWay::plainPuts);
    if (way == PushWay::throughTheRing) {
        const QImage held = surface->Image();
        surface->Line({0, 0}, {1, 0}, surface->Image().pixel(0, 0));
    }
    return qScopeGuard([surface] {
        RefuseSharedMemory(false);
        const QSize size = surface->size();
        surface->resize(size + QSize(1, 0));
        surface->resize(size);
        ftalvek->Refresh();
    });
}

// Rows for a test that runs through every way of pushing.
void AddPushWays()
{
    QTest::addColumn<PushWay>("way");
    QTest::newRow("from the image's segment") << PushWay::fromTheImage;
    QTest::newRow("through the ring") << PushWay::throughTheRing;
    QTest::newRow("plain puts") << PushWay::plainPuts;
}

// Whether `pixels` lie in memory the program shares with the X server: an
// anonymous file of the push's, or a System V segment.
bool InASegment(const uchar* pixels)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const auto at = quintptr(pixels);
    // Its size reads 0, as that of every file in /proc.
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QList<QByteArray> range = fields.value(0).split('-');
        if (range.size() != 2 || at < range[0].toULongLong(nullptr, 16) || at >= range[1].toULongLong(nullptr, 16))
            continue;
        const QByteArray name = fields.value(5);
        return name.startsWith("/memfd:ptalvek-push") || name.startsWith("/SYSV");
    }
    return false;
}

// Keeps the server busy on Qt's connection for a millisecond or more, with
// fills of a pixmap of its own that nothing shows: what is sent next waits
// behind them.
class Lag {
public:
    Lag() : connection_(XConnection()), pixmap_(xcb_generate_id(connection_)), gc_(xcb_generate_id(connection_))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_create_pixmap(connection_, 24, pixmap_, screen->root, size, size);
        xcb_create_gc(connection_, gc_, pixmap_, 0, nullptr);
    }
    ~Lag()
    {
        xcb_free_gc(connection_, gc_);
        xcb_free_pixmap(connection_, pixmap_);
    }
    Lag(const Lag&) = delete;
    Lag& operator=(const Lag&) = delete;

    void Send()
    {
        const xcb_rectangle_t all{0, 0, size, size};
        for (uint32_t fill = 0; fill < 20; ++fill) {
            xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &fill);
            xcb_poly_fill_rectangle(connection_, pixmap_, gc_, 1, &all);
        }
        FlushToXServer();
    }

private:
    static constexpr uint16_t size = 1000;
    xcb_connection_t* connection_;
    xcb_pixmap_t pixmap_;
    xcb_gcontext_t gc_;
};

// What a plain push of only the pixels that changed must still carry: the
// pixels it left on the server are what the next push compares with.
enum class Scene {
    backToItsColour,
    coloursOfTheirOwn,
    singlePixelsInTwoColours,
    atTheEdges,
    sharedPushBetween,
    failedPushBetween,
    resizedBetween,
    clearedBetween,
};

} // namespace

Q_DECLARE_METATYPE(LeftOut)
Q_DECLARE_METATYPE(PushWay)
Q_DECLARE_METATYPE(Scene)

class tst_x11push : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void surfaceAndControlsAreXWindows();
    void everyPushShowsTheImage_data();
    void everyPushShowsTheImage();
    void drawingOnAtOnceAfterAPush_data();
    void drawingOnAtOnceAfterAPush();
    void pushShowsWhatWasDrawnBeforeIt_data();
    void pushShowsWhatWasDrawnBeforeIt();
    void clearAndExposeShowTheImage();
    void plainPutsCarryWhatChanged_data();
    void plainPutsCarryWhatChanged();
    void waitingCoversAllThatQtSent_data();
    void waitingCoversAllThatQtSent();
    void onlyPlainTrueColourWindows();
    void pushOutOfMemoryIsShown();
    void segmentsCarryThePixels_data();
    void segmentsCarryThePixels();
    void killedAfterMakingASegmentLeavesNone_data();
    void killedAfterMakingASegmentLeavesNone();
};

void tst_x11push::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    DecimalSeparator = QLatin1Char('.');
    ftalvek->ShowDesigned();
    QVERIFY(QTest::qWaitForWindowExposed(ftalvek));
    // Whatever Qt still has to paint after the window appeared.
    QTest::qWait(200);
}

void tst_x11push::surfaceAndControlsAreXWindows()
{
    TSurface* surface = ftalvek->Surface();
    QVERIFY(PushesToX(*surface));
    QVERIFY(WindowOf(surface) != 0);
    xcb_connection_t* connection = XConnection();
    const auto tree = Owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, WindowOf(surface)), nullptr));
    QVERIFY(tree);
    const std::span<const xcb_window_t> children(xcb_query_tree_children(tree.get()),
                                                  size_t(xcb_query_tree_children_length(tree.get())));
    const QList<QWidget*> controls = surface->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(controls.size(), 6);
    for (const QWidget* control : controls) {
        QVERIFY2(WindowOf(control) != 0, qPrintable(control->objectName()));
        QVERIFY2(std::find(children.begin(), children.end(), WindowOf(control)) != children.end(),
                 qPrintable(control->objectName()));
    }
}

void tst_x11push::everyPushShowsTheImage_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("faktor");
    QTest::addColumn<QString>("winkel");
    QTest::addColumn<bool>("scrolled");
    QTest::addColumn<LeftOut>("leaveOut");
    for (const bool shared : {true, false}) {
        const char* const way = shared ? "shared memory" : "plain puts";
        // The very first pass fills the octagon, over the labels at factor 3.
        QTest::addRow("%s, factor 3, under the controls", way) << shared << "3" << "7" << false << LeftOut::nothing;
        QTest::addRow("%s, factor 1", way) << shared << "1" << "7" << false << LeftOut::nothing;
        QTest::addRow("%s, factor 0.3, short steep and flat lines", way)
            << shared << "0.3" << "13" << false << LeftOut::nothing;
        QTest::addRow("%s, factor 3, scrolled surface", way) << shared << "3" << "30" << true << LeftOut::nothing;
        QTest::addRow("%s, one changed pixel left out", way) << shared << "1" << "90" << false << LeftOut::pixel;
        QTest::addRow("%s, one changed row left out", way) << shared << "1" << "90" << false << LeftOut::row;
    }
}

void tst_x11push::everyPushShowsTheImage()
{
    QFETCH(bool, shared);
    QFETCH(QString, faktor);
    QFETCH(QString, winkel);
    QFETCH(bool, scrolled);
    QFETCH(LeftOut, leaveOut);
    TSurface* surface = ftalvek->Surface();
    RefuseSharedMemory(!shared);
    QCOMPARE(PushesThroughSharedMemory(*surface), shared);
    const QSize designed = ftalvek->size();
    const auto restore = qScopeGuard([&] {
        RefuseSharedMemory(false);
        WatchPushes({});
        if (ftalvek->size() != designed) {
            ftalvek->resize(designed);
            QTRY_VERIFY(!ftalvek->horizontalScrollBar()->isVisible());
        }
        ftalvek->Refresh();
    });
    if (scrolled) {
        // A window manager may keep the window larger than asked for, so
        // the surface is scrolled as far as it goes.
        ftalvek->resize(420, 300);
        QTRY_VERIFY(ftalvek->horizontalScrollBar()->isVisible() && ftalvek->verticalScrollBar()->isVisible());
        const QPoint furthest(ftalvek->horizontalScrollBar()->maximum(), ftalvek->verticalScrollBar()->maximum());
        QVERIFY(furthest.x() > 0 && furthest.y() > 0);
        ftalvek->horizontalScrollBar()->setValue(furthest.x());
        ftalvek->verticalScrollBar()->setValue(furthest.y());
        QTRY_COMPARE(surface->ClientOrigin(), furthest);
    }
    Eingeben(faktor, winkel);
    QTRY_VERIFY(Matches(Screen(), surface->Image()));
    const QImage controlsAtFirst = Screen();
    QImage previous = surface->Image().copy();
    Differences found;
    int pushes = 0;
    bool leftOut = false;
    // A pass takes a third of a refresh at 60 Hz: the shortest command here,
    // of four passes, pushes in its middle.
    const SlowedClock slowed(std::chrono::microseconds(5555));
    std::vector<SlowedClock::TimePoint> pushedAt;
    WatchPushes([&](const QImage& image) {
        pushedAt.push_back(SlowedClock::Now());
        found.push = ++pushes;
        if (leaveOut != LeftOut::nothing && !leftOut) {
            if (const std::optional<QPoint> pixel = ChangedPixel(previous, image)) {
                if (leaveOut == LeftOut::pixel)
                    LeaveOut(*pixel, previous.pixel(*pixel));
                else
                    LeaveOutRow(pixel->y(), previous);
                leftOut = true;
            }
        }
        Compare(Screen(), image, controlsAtFirst, found);
        previous = image.copy();
    });
    ftalvek->bzeichnen->click();
    // Its last state is on the screen as soon as it returns.
    QVERIFY(Matches(Screen(), surface->Image()));
    QVERIFY(pushes > 2);
    // Once a refresh at most, but for the push at its end.
    const qreal rate = ftalvek->screen()->refreshRate() >= 1 ? ftalvek->screen()->refreshRate() : 60;
    const auto interval = std::chrono::duration<qreal>(1 / rate);
    for (size_t push = 1; push + 1 < pushedAt.size(); ++push)
        QVERIFY2(pushedAt[push] - pushedAt[push - 1] >= interval,
                 qPrintable(QStringLiteral("push %1 came %2 ms after the one before, at %3 Hz")
                                .arg(push + 1)
                                .arg(std::chrono::duration<double, std::milli>(pushedAt[push] - pushedAt[push - 1]).count())
                                .arg(rate)));
    if (leaveOut != LeftOut::nothing) {
        QVERIFY(leftOut);
        QVERIFY2(found.count > 0, "a change left out went unseen");
    } else {
        QVERIFY2(found.count == 0, qPrintable(QStringLiteral("%1 pixels differ: %2")
                                                  .arg(found.count)
                                                  .arg(found.first.join(QStringLiteral("; ")))));
    }
}

void tst_x11push::drawingOnAtOnceAfterAPush_data()
{
    AddPushWays();
}

// The canvas draws on as soon as a push returns, while the server may not
// have read it yet: behind a lag of the server's, lines over the whole
// surface pushed, then lines over them at once, each pushed, then the wait
// before a pause; the window must show the last lines over the first and
// nothing else, time after time. Through the ring the eleven puts of a
// round come round its eight segments while the server still reads the
// first: a segment written again before the server has read its last put
// shows the later pixels in the earlier place. The colours are tinted, so
// that red and blue swapped on the way to the window show too (black and
// the button face are grey).
void tst_x11push::drawingOnAtOnceAfterAPush()
{
    QFETCH(PushWay, way);
    TSurface* surface = ftalvek->Surface();
    const auto restore = PushThrough(way);
    QCOMPARE(PushesThroughSharedMemory(*surface), way != PushWay::plainPuts);
    QCOMPARE(InASegment(surface->Image().constBits()), way != PushWay::throughTheRing);
    Lag lag;
    const int w = surface->width(), h = surface->height();
    QStringList wrong;
    for (int round = 1; round <= 60; ++round) {
        lag.Send();
        // Lines over the whole surface: a push of drawing, as large as any.
        for (int y = 0; y < h; y += 2)
            surface->Line({0, y}, {w, y}, round % 2 ? qRgb(0x30, 0x70, 0xd0) : qRgb(0xd0, 0x70, 0x30));
        surface->Flush();
        // Each line a push of its own, more than a few pushes in a row, so
        // that memory the server still reads would be reused. Every other
        // one from the left edge: rows that start there are still parts of
        // rows.
        for (int line = 0; line < 10; ++line) {
            surface->Line({line % 2 ? 10 : 0, 10 + line}, {w / 3, 20 + 3 * line}, qRgb(0x20 + round, 0xa0, 0x50));
            surface->Flush();
        }
        WaitForXServer();
        if (!Matches(Screen(), surface->Image()))
            wrong << QString::number(round);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("the window differs after rounds ") + wrong.join(u' ')));
}

void tst_x11push::pushShowsWhatWasDrawnBeforeIt_data()
{
    AddPushWays();
}

// A line pushed while the server is still busy with a flood of fills on
// the left half, then drawn over at once in another colour and not pushed:
// once the server has caught up the window shows the pushed colour. Where
// the push puts the image's pixels from where they lie, the canvas must
// wait before it draws over them, or the server reads the later colour.
void tst_x11push::pushShowsWhatWasDrawnBeforeIt()
{
    QFETCH(PushWay, way);
    TSurface* surface = ftalvek->Surface();
    const auto restore = PushThrough(way);
    QCOMPARE(InASegment(surface->Image().constBits()), way != PushWay::throughTheRing);
    xcb_connection_t* connection = XConnection();
    const xcb_window_t window = WindowOf(surface);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    const xcb_rectangle_t leftHalf{0, 0, uint16_t(Shown().width() / 2), uint16_t(Shown().height())};
    const QRgb pushed = qRgb(0x30, 0x70, 0xd0), later = qRgb(0xd0, 0x70, 0x30);
    const int y = surface->height() / 2, from = surface->width() * 3 / 5, to = surface->width() * 4 / 5;
    QStringList wrong;
    for (int round = 1; round <= 10; ++round) {
        for (int fill = 0; fill < 400; ++fill) {
            const uint32_t colour = 0x010101u * uint32_t(fill % 200);
            xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
            xcb_poly_fill_rectangle(connection, window, gc, 1, &leftHalf);
        }
        surface->Line({from, y}, {to, y}, pushed);
        surface->Flush();
        surface->Line({from, y}, {to, y}, later);
        WaitForXServer();
        const QImage shown = Screen();
        const QPoint middle = InPixels(QRect((from + to) / 2, y, 1, 1)).topLeft() - Shown().topLeft();
        if (shown.pixel(middle) != pushed)
            wrong << QStringLiteral("round %1 showed %2").arg(round).arg(shown.pixel(middle), 8, 16);
        surface->Flush();
    }
    xcb_free_gc(connection, gc);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

// What is not a line goes as image puts: the clear command after lines
// crossed the labels, and what a window uncovers.
void tst_x11push::clearAndExposeShowTheImage()
{
    TSurface* surface = ftalvek->Surface();
    const QImage controlsAtFirst = Screen();
    Eingeben(QStringLiteral("3"), QStringLiteral("45"));
    ftalvek->bzeichnen->click();
    ftalvek->Refresh();
    Differences found;
    Compare(Screen(), surface->Image(), controlsAtFirst, found);
    QVERIFY2(found.count == 0, qPrintable(found.first.join(QStringLiteral("; "))));

    // A window of another client over the surface, and away again.
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t cover = xcb_generate_id(other);
    const uint32_t values[] = {0xff0000, 1};
    xcb_create_window(other, XCB_COPY_FROM_PARENT, cover, screen->root, 0, 0, 2000, 2000, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(other, cover);
    RoundTrip(other);
    QTest::qWait(100);
    xcb_destroy_window(other, cover);
    RoundTrip(other);
    xcb_disconnect(other);
    QTRY_VERIFY_WITH_TIMEOUT(Matches(Screen(), surface->Image()), 5000);
}

void tst_x11push::plainPutsCarryWhatChanged_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::newRow("a line in another colour, back to its own, back to the window's") << Scene::backToItsColour;
    QTest::newRow("more colours than a push fills, crossing") << Scene::coloursOfTheirOwn;
    QTest::newRow("single pixels of two colours, every one changed") << Scene::singlePixelsInTwoColours;
    QTest::newRow("lines along the image's edges and across its corners") << Scene::atTheEdges;
    QTest::newRow("a push through shared memory between") << Scene::sharedPushBetween;
    QTest::newRow("a push that failed between") << Scene::failedPushBetween;
    QTest::newRow("resized to its own size again between") << Scene::resizedBetween;
    QTest::newRow("cleared between") << Scene::clearedBetween;
}

// A plain push of drawing sends only what differs from what the pushes
// before left on the server: after every push the window shows the image,
// where a pixel went back to a colour it had before, in colours of all
// kinds, at the image's edges, and after whatever else reached the window
// in between.
void tst_x11push::plainPutsCarryWhatChanged()
{
    QFETCH(Scene, scene);
    TSurface* surface = ftalvek->Surface();
    RefuseSharedMemory(true);
    const auto restore = qScopeGuard([] {
        RefuseSharedMemory(false);
        FailPushAllocations(false);
        ftalvek->Refresh();
    });
    ftalvek->Refresh();
    QVERIFY(!PushesThroughSharedMemory(*surface));
    const int w = surface->width(), h = surface->height();
    // The upper left holds nothing but the window's colour.
    const QRgb window = surface->Image().pixel(InPixels(QRect(5, 5, 1, 1)).topLeft());
    const QRgb red = qRgb(0xd0, 0x30, 0x40), green = qRgb(0x30, 0xc0, 0x50);
    const auto line = [&](int x0, int y0, int x1, int y1, QRgb colour) { surface->Line({x0, y0}, {x1, y1}, colour); };
    QStringList wrong;
    const auto push = [&](const char* what) {
        surface->Flush();
        WaitForXServer();
        if (!Matches(Screen(), surface->Image()))
            wrong << QString::fromLatin1(what);
    };
    line(20, 20, 180, 90, red);
    push("the first push");
    switch (scene) {
    case Scene::backToItsColour:
        line(20, 20, 180, 90, green);
        push("green over red");
        line(20, 20, 180, 90, red);
        push("red again");
        line(20, 20, 180, 90, window);
        push("the window's colour again");
        break;
    case Scene::coloursOfTheirOwn:
        for (const bool back : {false, true}) {
            for (int i = 0; i < int(X11Mirror::mostColours) + 4; ++i)
                line(10 + 3 * i, 10, 90 - 4 * i, 150, back ? window : qRgb(40 + 9 * i, 200 - 7 * i, 13 * i));
            push(back ? "the window's colour again" : "a colour a line");
        }
        break;
    case Scene::singlePixelsInTwoColours:
        for (const bool swapped : {false, true}) {
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x)
                    line(200 + x, 30 + y, 201 + x, 30 + y, (x + y) % 2 == swapped ? red : green);
            push(swapped ? "every pixel in the other colour" : "a chequerboard");
        }
        break;
    case Scene::atTheEdges:
        for (const QRgb colour : {green, red, window}) {
            line(0, 0, w, 0, colour);
            line(w - 1, 0, w - 1, h / 3, colour);
            line(0, h - 1, w / 3, h - 1, colour);
            line(0, h / 2, 0, h, colour);
            line(-30, h - 20, 20, h + 30, colour);
            line(w - 20, -30, w + 30, 20, colour);
            push("the edges");
        }
        break;
    case Scene::sharedPushBetween:
        RefuseSharedMemory(false);
        line(20, 20, 180, 90, green);
        push("green through shared memory");
        RefuseSharedMemory(true);
        line(20, 20, 180, 90, red);
        push("red as at first, plain again");
        break;
    case Scene::failedPushBetween: {
        FailPushAllocations(true);
        line(20, 20, 180, 90, green);
        bool failed = false;
        try {
            surface->Flush();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        FailPushAllocations(false);
        QVERIFY(failed);
        push("green, once the push goes");
        break;
    }
    case Scene::resizedBetween: {
        const QSize size = surface->size();
        surface->resize(size + QSize(1, 0));
        surface->resize(size);
        // Qt paints the new, bare image itself.
        QTRY_VERIFY(Matches(Screen(), surface->Image()));
        line(20, 20, 180, 90, red);
        push("red on the new image");
        break;
    }
    case Scene::clearedBetween:
        ftalvek->Refresh();
        WaitForXServer();
        line(20, 20, 180, 90, red);
        push("red after the clear");
        break;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("the window differs after ") + wrong.join(QStringLiteral("; "))));
}

namespace {

// The waits that must see all that Qt sent before them.
enum class Waiting { beforeAPause, lookingAtAMark, waitingForAMark };

} // namespace

Q_DECLARE_METATYPE(Waiting)

void tst_x11push::waitingCoversAllThatQtSent_data()
{
    QTest::addColumn<Waiting>("waiting");
    QTest::addColumn<bool>("witness");
    for (const bool witness : {true, false}) {
        const char* const where = witness ? "on the witness" : "without a witness";
        QTest::addRow("the wait before a pause, %s", where) << Waiting::beforeAPause << witness;
        QTest::addRow("a mark looked at until handled, %s", where) << Waiting::lookingAtAMark << witness;
        QTest::addRow("a mark waited for, %s", where) << Waiting::waitingForAMark << witness;
    }
}

// The wait before a pause, and a mark that frees a segment, must cover
// everything sent on Qt's connection before them, however much the server
// still has to do: after it, a client of its own sees the last of many
// slow fills, not one before it. Each round also sends a mark before its
// fills, which the server handles long before the last one. On the witness,
// and on Qt's connection, as where no witness can be opened.
void tst_x11push::waitingCoversAllThatQtSent()
{
    QFETCH(Waiting, waiting);
    QFETCH(bool, witness);
    RefuseWitness(!witness);
    const auto restore = qScopeGuard([] { RefuseWitness(false); });
    xcb_connection_t* connection = XConnection();
    const xcb_window_t window = WindowOf(ftalvek->Surface());
    const xcb_rectangle_t all{0, 0, uint16_t(ftalvek->Surface()->width()), uint16_t(ftalvek->Surface()->height())};
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(other));
    const auto pixelSeen = [&] {
        const auto reply = Owned(xcb_get_image_reply(
            other, xcb_get_image(other, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 10, 10, 1, 1, ~0u), nullptr));
        return reply ? *reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply.get())) & 0xffffff : 0u;
    };
    const auto wait = [waiting] {
        if (waiting == Waiting::beforeAPause) {
            WaitForXServer();
            return;
        }
        const DisplayMark mark = MarkDisplay();
        if (waiting == Waiting::waitingForAMark) {
            WaitForDisplayMark(mark);
            return;
        }
        FlushToXServer();
        while (!DisplayHasHandled(mark))
            std::this_thread::yield();
    };
    const QStringList wrong = RoundsSeenLate(connection, window, all, wait, pixelSeen, [] { MarkDisplay(); });
    xcb_disconnect(other);
    ftalvek->Refresh();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

// The push takes only windows whose pixels are the image's words.
void tst_x11push::onlyPlainTrueColourWindows()
{
    xcb_connection_t* connection = XConnection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    QVERIFY(X11Push::For(connection, WindowOf(ftalvek->Surface())) != nullptr);
    // A 32-bit window, with alpha, where the server offers one.
    const xcb_visualtype_t* deep = nullptr;
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth))
        if (depth.data->depth == 32 && xcb_depth_visuals_length(depth.data) > 0)
            deep = xcb_depth_visuals(depth.data);
    if (!deep)
        QSKIP("the server offers no 32-bit visual");
    const xcb_colormap_t colormap = xcb_generate_id(connection);
    xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, deep->visual_id);
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {0, 0, colormap};
    xcb_create_window(connection, 32, window, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      deep->visual_id, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP, values);
    QVERIFY(X11Push::For(connection, window) == nullptr);
    xcb_destroy_window(connection, window);
    xcb_free_colormap(connection, colormap);
}

// Every push fails for want of memory until the box is there: in the draw
// command, again in the push before its error is shown, and in what the
// box uncovers or covers. The box says so in German, the program carries
// on, and the window draws once memory is there again.
void tst_x11push::pushOutOfMemoryIsShown()
{
    const auto restore = qScopeGuard([] {
        FailPushAllocations(false);
        ftalvek->Refresh();
    });
    Eingeben(QStringLiteral("1"), QStringLiteral("90"));
    QString shown;
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            // The surface uncovered, its repaint failing as well.
            xcb_clear_area(XConnection(), 1, WindowOf(ftalvek->Surface()), 0, 0, 0, 0);
            WaitForXServer();
            QTest::qWait(100);
            FailPushAllocations(false);
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start();
    FailPushAllocations(true);
    ftalvek->bzeichnen->click();
    QCOMPARE(shown, QStringLiteral("Zu wenig Arbeitsspeicher."));
    shown.clear();
    ftalvek->Surface()->Line({0, 0}, {200, 100}, qRgb(0, 0, 0));
    ftalvek->bzeichnen->click();
    QCOMPARE(shown, QString());
    // What the box uncovered when it closed is exposed to the surface in
    // its own time; a push of drawing carries only what was drawn.
    WaitForXServer();
    QTRY_VERIFY_WITH_TIMEOUT(Matches(Screen(), ftalvek->Surface()->Image()), 5000);
}

void tst_x11push::segmentsCarryThePixels_data()
{
    QTest::addColumn<bool>("segmentIds");
    QTest::newRow("anonymous files") << false;
    QTest::newRow("segment ids") << true;
}

// A put from a segment, each way the memory can reach the server, and from
// the same segment again once it is free.
void tst_x11push::segmentsCarryThePixels()
{
    QFETCH(bool, segmentIds);
    RefuseSegmentFileDescriptors(segmentIds);
    const auto restore = qScopeGuard([] { RefuseSegmentFileDescriptors(false); });
    xcb_connection_t* connection = XConnection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    constexpr uint16_t w = 100, h = 60;
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_create_pixmap(connection, 24, pixmap, screen->root, w, h);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    std::unique_ptr<X11Segments> segments = X11Segments::For(connection, size_t(w) * h * 4);
    QVERIFY(segments);
    // More rounds than the ring has segments.
    for (uint32_t round = 1; round <= 12; ++round) {
        X11Segments::Segment* segment = segments->TakeNext(size_t(w) * h * 4);
        QVERIFY(segment);
        QCOMPARE(segment->fromFile, !segmentIds);
        auto* pixels = reinterpret_cast<uint32_t*>(segment->data);
        for (uint32_t i = 0; i < uint32_t(w) * h; ++i)
            pixels[i] = (i * 2654435761u + round * 977u) & 0xffffff;
        const std::vector<uint32_t> sent(pixels, pixels + size_t(w) * h);
        xcb_shm_put_image(connection, pixmap, gc, w, h, 0, 0, w, h, 0, 0, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          segment->id, 0);
        segments->Sent(*segment);
        const auto image = Owned(xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, w, h, ~0u), nullptr));
        QVERIFY(image);
        QCOMPARE(size_t(xcb_get_image_data_length(image.get())), sent.size() * 4);
        std::vector<uint32_t> shown(sent.size());
        std::memcpy(shown.data(), xcb_get_image_data(image.get()), shown.size() * 4);
        for (uint32_t& pixel : shown)
            pixel &= 0xffffff;
        QVERIFY2(shown == sent, qPrintable(QStringLiteral("round %1").arg(round)));
    }
    segments.reset();
    xcb_free_gc(connection, gc);
    xcb_free_pixmap(connection, pixmap);
}

namespace {

// The System V segments that process `pid` made and that are still there.
QStringList SegmentsMadeBy(pid_t pid)
{
    QFile table(QStringLiteral("/proc/sysvipc/shm"));
    if (!table.open(QIODevice::ReadOnly))
        return {QStringLiteral("no /proc/sysvipc/shm")};
    QStringList made;
    table.readLine();
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() > 4 && fields[4].toLongLong() == pid)
            made << QString::fromLatin1(fields[1]);
    }
    return made;
}

// The process of its own that is killed right after it made a segment.
int MakeASegmentAndBeKilled(bool segmentIds)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 3;
    RefuseSegmentFileDescriptors(segmentIds);
    killedAtAttach = true;
    X11Segments::For(connection, 64 * 1024);
    return 2;
}

const char killedOption[] = "--made-a-segment-then-killed";

} // namespace

void tst_x11push::killedAfterMakingASegmentLeavesNone_data()
{
    segmentsCarryThePixels_data();
}

// However the program ends, no segment of its own stays in the system.
void tst_x11push::killedAfterMakingASegmentLeavesNone()
{
    QFETCH(bool, segmentIds);
    const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
    char way[] = "ids";
    char files[] = "files";
    char* arguments[] = {const_cast<char*>(self.constData()), const_cast<char*>(killedOption),
                         segmentIds ? way : files, nullptr};
    pid_t child = 0;
    QCOMPARE(posix_spawn(&child, self.constData(), nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
             qPrintable(QStringLiteral("the child ended with status %1").arg(status)));
    QCOMPARE(SegmentsMadeBy(child), QStringList());
}

int main(int argc, char* argv[])
{
    if (argc == 3 && std::strcmp(argv[1], killedOption) == 0)
        return MakeASegmentAndBeKilled(std::strcmp(argv[2], "ids") == 0);
    TApplication application(argv[0]);
    Application->Initialize();
    Application->CreateForm(ftalvek);
    tst_x11push test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11push.moc"
