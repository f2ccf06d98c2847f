// The floor for the program's drawing natively on a Wayland compositor: the
// same emblem, the same 50 lines and the octagon's outline at the same
// place, drawn by a bare wl_shm client into a buffer of the program's window
// size with a plain Bresenham line, which sets the pixels the program sets
// and visits none outside the buffer, and committed once a frame. The points come from the same geometry,
// computed for every step before the clock starts; the geometry's own time
// is measured apart (geometry/angle:1).
//
// It pushes as the program does: before a pause of 0 it commits only once
// the compositor has sent the frame callback of the last commit (or has not
// within 250 ms); before a longer pause it commits at once and waits for
// that callback, the pause counted from the commit; at the end of the
// command it commits and waits until the compositor has handled the commit
// (a round trip). It draws only into a buffer the compositor has released,
// which first gets what the commits since it was last drawn into changed,
// as a real client must.

#include "floor_emblem.h"

#include "xdg-shell-client-protocol.h"

#include "cpu_time.h"

#include <wayland-client.h>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using floor_emblem::height;
using floor_emblem::Joins;
using floor_emblem::Schritte;
using floor_emblem::width;
using Clock = std::chrono::steady_clock;

constexpr uint32_t black = 0xFF000000;
constexpr uint32_t face = 0xFFF0F0F0;
// As the program's push: longer than any frame of a working compositor.
constexpr auto frameTimeout = std::chrono::milliseconds(250);

const std::vector<std::pair<int, int>> joins = Joins();

// A rectangle of buffer pixels, [x0, x1) by [y0, y1).
struct Box {
    int x0 = width, y0 = height, x1 = 0, y1 = 0;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    void Add(const Box& box)
    {
        x0 = std::min(x0, box.x0), y0 = std::min(y0, box.y0);
        x1 = std::max(x1, box.x1), y1 = std::max(y1, box.y1);
    }
};

struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    bool busy = false;
    // What the commits since this buffer was last drawn into changed.
    Box missing;
};

wl_display* display = nullptr;
wl_compositor* compositor = nullptr;
wl_shm* shm = nullptr;
xdg_wm_base* wmBase = nullptr;
wl_surface* surface = nullptr;
bool configured = false;
std::array<Buffer, 3> buffers;
Buffer* current = nullptr;
// What was drawn since the last commit.
Box drawn;
wl_callback* pendingFrame = nullptr;
Clock::time_point frameRequested;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "wayland_floor: %s\n", what);
    std::exit(1);
}

// One look at what the compositor sent, waiting for it at most `timeoutMs`
// (0: not at all).
void ReadEvents(int timeoutMs)
{
    while (wl_display_prepare_read(display) != 0)
        wl_display_dispatch_pending(display);
    wl_display_flush(display);
    pollfd socket{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&socket, 1, timeoutMs) > 0) {
        if (wl_display_read_events(display) < 0)
            Fail("the compositor has gone");
    } else {
        wl_display_cancel_read(display);
    }
    wl_display_dispatch_pending(display);
}

// n / d rounded up, for d > 0.
int64_t CeilDiv(int64_t n, int64_t d)
{
    return n >= 0 ? (n + d - 1) / d : -(-n / d);
}

// Bresenham as it is usually written, the error term halved so that an
// exact half goes towards the end: the program's pixels, the end left out.
// Step i sits k(i) = floor((2ib + a) / 2a) across; a line with an end
// outside the buffer starts and stops at the first and last steps inside
// (coordinates within 2^20, as the emblem's are).
void Line(uint32_t* pixels, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour)
{
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int64_t a = std::abs(xMajor ? dx : dy), b = std::abs(xMajor ? dy : dx);
    const int64_t majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1, minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t majorFrom = xMajor ? x0 : y0, minorFrom = xMajor ? y0 : x0;
    const int64_t majorSize = xMajor ? width : height, minorSize = xMajor ? height : width;
    const auto inside = [](int64_t x, int64_t y) { return x >= 0 && x < width && y >= 0 && y < height; };
    int64_t first = 0, last = a, k = 0, error = a;
    if (!inside(x0, y0) || !inside(x1, y1)) {
        // The steps whose major coordinate lies inside, then those whose
        // k(i) keeps the minor one inside.
        first = std::max<int64_t>(0, majorSign > 0 ? -majorFrom : majorFrom - (majorSize - 1));
        last = std::min<int64_t>(a, majorSign > 0 ? majorSize - majorFrom : majorFrom + 1);
        const int64_t kLow = minorSign > 0 ? -minorFrom : minorFrom - (minorSize - 1);
        const int64_t kHigh = minorSign > 0 ? minorSize - 1 - minorFrom : minorFrom;
        if (b == 0) {
            if (kLow > 0 || kHigh < 0)
                return;
        } else {
            first = std::max(first, CeilDiv(2 * a * kLow - a, 2 * b));
            last = std::min(last, CeilDiv(2 * a * (kHigh + 1) - a, 2 * b));
        }
        if (first >= last)
            return;
        error = a + 2 * b * first;
        k = error / (2 * a);
        error %= 2 * a;
    }
    const int64_t major = (xMajor ? 1 : width) * majorSign, minor = (xMajor ? width : 1) * minorSign;
    const int64_t majorAt = majorFrom + majorSign * first, minorAt = minorFrom + minorSign * k;
    uint32_t* pixel = pixels + (xMajor ? minorAt * width + majorAt : majorAt * width + minorAt);
    for (int64_t i = first; i < last; ++i) {
        *pixel = colour;
        pixel += major;
        error += 2 * b;
        if (error >= 2 * a) {
            error -= 2 * a;
            pixel += minor;
        }
    }
}

// One pass: the 58 joins into the buffer drawn into.
void Figur(const TPunktFeld& feld, uint32_t colour)
{
    for (const auto& [von, nach] : joins) {
        const int64_t x0 = width / 2 + feld[von].x, y0 = height / 2 + feld[von].y;
        const int64_t x1 = width / 2 + feld[nach].x, y1 = height / 2 + feld[nach].y;
        Line(current->pixels, x0, y0, x1, y1, colour);
        const Box box{int(std::clamp<int64_t>(std::min(x0, x1), 0, width)),
                      int(std::clamp<int64_t>(std::min(y0, y1), 0, height)),
                      int(std::clamp<int64_t>(std::max(x0, x1) + 1, 0, width)),
                      int(std::clamp<int64_t>(std::max(y0, y1) + 1, 0, height))};
        if (!box.Empty())
            drawn.Add(box);
    }
}

void FrameDone(void*, wl_callback* callback, uint32_t)
{
    wl_callback_destroy(callback);
    pendingFrame = nullptr;
}

constexpr wl_callback_listener frameListener{FrameDone};

// Whether the compositor wants the next frame: it has sent the callback of
// the last commit, or has not within the timeout.
bool FrameWanted()
{
    if (pendingFrame && Clock::now() < frameRequested + frameTimeout)
        ReadEvents(0);
    return !pendingFrame || Clock::now() >= frameRequested + frameTimeout;
}

void WaitForFrame()
{
    for (auto left = frameRequested + frameTimeout - Clock::now(); pendingFrame && left > left.zero();
         left = frameRequested + frameTimeout - Clock::now())
        ReadEvents(int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

// A released buffer to draw into next, made equal to the one just committed.
void TakeFreeBuffer()
{
    ReadEvents(0);
    const Buffer* committed = current;
    const auto released = [] {
        return std::find_if(buffers.begin(), buffers.end(), [](const Buffer& buffer) { return !buffer.busy; });
    };
    const auto deadline = Clock::now() + frameTimeout;
    while (released() == buffers.end()) {
        if (Clock::now() >= deadline)
            Fail("the compositor released no buffer");
        ReadEvents(10);
    }
    current = &*released();
    const Box& box = current->missing;
    if (current != committed && !box.Empty())
        for (int y = box.y0; y < box.y1; ++y)
            std::memcpy(current->pixels + y * width + box.x0, committed->pixels + y * width + box.x0,
                        size_t(box.x1 - box.x0) * 4);
    current->missing = {};
}

void Commit()
{
    wl_surface_attach(surface, current->buffer, 0, 0);
    if (!drawn.Empty())
        wl_surface_damage_buffer(surface, drawn.x0, drawn.y0, drawn.x1 - drawn.x0, drawn.y1 - drawn.y0);
    if (pendingFrame)
        wl_callback_destroy(pendingFrame);
    pendingFrame = wl_surface_frame(surface);
    wl_callback_add_listener(pendingFrame, &frameListener, nullptr);
    frameRequested = Clock::now();
    wl_surface_commit(surface);
    wl_display_flush(display);
    current->busy = true;
    for (Buffer& buffer : buffers)
        if (&buffer != current)
            buffer.missing.Add(drawn);
    drawn = {};
    TakeFreeBuffer();
}

// The draw command's loop: each step drawn, pushed where due, held, erased.
// `cpu`, if given, gets the CPU time of the timed span, `sent` how many
// commits it made.
double Command(double faktor, int32_t winkel, int zeit, CpuSpan* cpu = nullptr, int* sent = nullptr)
{
    const std::vector<TPunktFeld> schritte = Schritte(faktor, winkel);
    CpuSpan span;
    int commits = 0;
    const auto start = Clock::now();
    for (const TPunktFeld& punkte : schritte) {
        Figur(punkte, black);
        if (zeit > 0) {
            Commit();
            ++commits;
            const auto pushed = Clock::now();
            WaitForFrame();
            std::this_thread::sleep_until(pushed + std::chrono::milliseconds(zeit));
        } else if (FrameWanted()) {
            Commit();
            ++commits;
        }
        Figur(punkte, face);
    }
    Commit();
    ++commits;
    wl_display_roundtrip(display);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    span.End();
    if (cpu)
        *cpu = span;
    if (sent)
        *sent = commits;
    return elapsed.count();
}

// --- The window ------------------------------------------------------------

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4)
        compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}

void GlobalRemoved(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener registryListener{Global, GlobalRemoved};

void Ping(void*, xdg_wm_base* base, uint32_t serial)
{
    xdg_wm_base_pong(base, serial);
}

constexpr xdg_wm_base_listener wmBaseListener{Ping};

void SurfaceConfigured(void*, xdg_surface* shellSurface, uint32_t serial)
{
    xdg_surface_ack_configure(shellSurface, serial);
    configured = true;
}

constexpr xdg_surface_listener shellSurfaceListener{SurfaceConfigured};

// The window keeps its own size, whatever the compositor suggests.
void ToplevelConfigured(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void ToplevelClosed(void*, xdg_toplevel*) {}
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

constexpr xdg_toplevel_listener toplevelListener{ToplevelConfigured, ToplevelClosed, ToplevelBounds,
                                                 ToplevelCapabilities};

void Released(void* data, wl_buffer*)
{
    static_cast<Buffer*>(data)->busy = false;
}

constexpr wl_buffer_listener bufferListener{Released};

void MakeBuffers()
{
    const size_t bytes = size_t(width) * height * 4;
    const int memory = memfd_create("wayland_floor", MFD_CLOEXEC);
    if (memory < 0 || ftruncate(memory, off_t(bytes * buffers.size())) != 0)
        Fail("cannot make the buffers' memory");
    void* mapped = mmap(nullptr, bytes * buffers.size(), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    if (mapped == MAP_FAILED)
        Fail("cannot map the buffers' memory");
    wl_shm_pool* pool = wl_shm_create_pool(shm, memory, int32_t(bytes * buffers.size()));
    for (size_t i = 0; i < buffers.size(); ++i) {
        Buffer& buffer = buffers[i];
        buffer.pixels = static_cast<uint32_t*>(mapped) + i * bytes / 4;
        std::fill_n(buffer.pixels, bytes / 4, face);
        buffer.buffer = wl_shm_pool_create_buffer(pool, int32_t(i * bytes), width, height, width * 4,
                                                  WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffer.buffer, &bufferListener, &buffer);
    }
    wl_shm_pool_destroy(pool);
    close(memory);
}

void OpenWindow()
{
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wmBase)
        Fail("the compositor offers no wl_compositor 4, wl_shm or xdg_wm_base");
    xdg_wm_base_add_listener(wmBase, &wmBaseListener, nullptr);
    surface = wl_compositor_create_surface(compositor);
    xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(wmBase, surface);
    xdg_surface_add_listener(shellSurface, &shellSurfaceListener, nullptr);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shellSurface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, nullptr);
    xdg_toplevel_set_title(toplevel, "Talvek floor");
    wl_surface_commit(surface);
    while (!configured)
        if (wl_display_dispatch(display) < 0)
            Fail("the compositor has gone");
    MakeBuffers();
    current = &buffers[0];
    drawn = Box{0, 0, width, height};
    Commit();
    WaitForFrame();
    if (pendingFrame)
        Fail("the compositor did not show the window");
}

} // namespace

int main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_floor: cannot connect to the compositor\n");
        return 1;
    }
    OpenWindow();
    Command(1, 360, 0);

    floor_emblem::RegisterFloorBenchmarks(Command);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wl_display_disconnect(display);
    return 0;
}
