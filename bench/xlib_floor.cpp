// The floor for the program's drawing: the same emblem, the same 50 lines
// and the octagon's outline at the same place, drawn by a bare Xlib client
// straight into a window of the program's size on the X server in DISPLAY,
// with the server's own lines: one XDrawSegments a pass. The points come
// from the same geometry, computed for every step before the clock starts:
// the floor is what the X server needs for the passes, nothing else. The
// geometry's own time is measured apart (geometry/angle:1).
//
// It waits as the program must: before a pause of 0 the requests are only
// flushed, before a longer one the server is waited for (XSync), and at the
// end of the command too.

#include "floor_emblem.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "cpu_time.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using floor_emblem::height;
using floor_emblem::Joins;
using floor_emblem::Schritte;
using floor_emblem::width;

Display* display = nullptr;
Window window = 0;
GC gc = nullptr;
unsigned long black = 0;
unsigned long face = 0;

const std::vector<std::pair<int, int>> joins = Joins();

// One pass: one request with all 58 joins.
void Figur(const TPunktFeld& feld, unsigned long colour)
{
    XSegment segments[64];
    int count = 0;
    for (const auto& [von, nach] : joins)
        segments[count++] = XSegment{short(width / 2 + feld[von].x), short(height / 2 + feld[von].y),
                                     short(width / 2 + feld[nach].x), short(height / 2 + feld[nach].y)};
    XSetForeground(display, gc, colour);
    XDrawSegments(display, window, gc, segments, count);
}

// The draw command's loop: each step drawn, pushed, held, erased.
// `cpu`, if given, gets the CPU time of the timed span, `sent` how often
// the requests went to the server (a flush or a wait).
double Command(double faktor, int32_t winkel, int zeit, CpuSpan* cpu = nullptr, int* sent = nullptr)
{
    const std::vector<TPunktFeld> schritte = Schritte(faktor, winkel);
    CpuSpan span;
    const auto start = std::chrono::steady_clock::now();
    for (const TPunktFeld& punkte : schritte) {
        Figur(punkte, black);
        if (zeit > 0) {
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(zeit));
        } else {
            XFlush(display);
        }
        Figur(punkte, face);
    }
    XSync(display, False);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    span.End();
    if (cpu)
        *cpu = span;
    if (sent)
        *sent = int(schritte.size()) + 1;
    return elapsed.count();
}

} // namespace

int main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xlib_floor: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    black = BlackPixel(display, screen);
    face = 0xF0F0F0;
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, black, face);
    XStoreName(display, window, "Talvek floor");
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == Expose)
            break;
    }
    XGCValues values;
    values.cap_style = CapNotLast;
    values.line_width = 0;
    values.graphics_exposures = False;
    gc = XCreateGC(display, window, GCCapStyle | GCLineWidth | GCGraphicsExposures, &values);
    Command(1, 360, 0);

    floor_emblem::RegisterFloorBenchmarks(Command);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(display);
    return 0;
}
