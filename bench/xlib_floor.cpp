// The floor for the program's drawing: the same emblem, the same 50 lines
// and the octagon's outline at the same place, drawn by a bare Xlib client
// straight into a window of the program's size on the X server in DISPLAY.
// Lines leave out their last point (CapNotLast), as the program's do. The
// points come from the same geometry, step by step as the draw command
// computes them.

#include "ugraftool.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int width = 704;
constexpr int height = 505;
constexpr int32_t figurPunkte = 71;

Display* display = nullptr;
Window window = 0;
GC gc = nullptr;
unsigned long black = 0;
unsigned long face = 0;

void Linie(const TPunktFeld& feld, int von, int nach)
{
    XDrawLine(display, window, gc, width / 2 + feld[von].x, height / 2 + feld[von].y, width / 2 + feld[nach].x,
              height / 2 + feld[nach].y);
}

// One pass: the octagon's outline and the 50 lines of the emblem.
void Figur(const TPunktFeld& feld, unsigned long colour)
{
    XSetForeground(display, gc, colour);
    for (int ecke = 1; ecke <= 8; ++ecke)
        Linie(feld, ecke, ecke % 8 + 1);
    for (int erster : {10, 14, 19})
        for (int ecke = 0; ecke < 4; ++ecke)
            Linie(feld, erster + ecke, erster + (ecke + 1) % 4);
    Linie(feld, 23, 24);
    Linie(feld, 25, 26);
    constexpr int glyphen[][2] = {{27, 31}, {32, 37}, {38, 42}, {43, 48}, {49, 50},
                                  {51, 56}, {57, 61}, {62, 67}, {68, 71}};
    for (const auto& glyphe : glyphen)
        for (int nummer = glyphe[0]; nummer < glyphe[1]; ++nummer)
            Linie(feld, nummer, nummer + 1);
}

// The draw command's loop: each step drawn, pushed, held, erased; what is
// left is pushed and waited for at the end.
double Command(double faktor, int32_t winkel, int zeit)
{
    const auto start = std::chrono::steady_clock::now();
    TPunktFeld punkte;
    const int32_t schritte = 360 / winkel;
    for (int32_t schritt = 1; schritt <= schritte; ++schritt) {
        FigurSetzen(punkte);
        Skalieren(figurPunkte, punkte, faktor, faktor);
        Drehen(0, 0, schritt * winkel, punkte, figurPunkte);
        Figur(punkte, black);
        XFlush(display);
        if (zeit > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(zeit));
        Figur(punkte, face);
    }
    XSync(display, False);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

void BM_Pass(benchmark::State& state, double faktor)
{
    for (auto _ : state)
        state.SetIterationTime(Command(faktor, 360, 0) / 2);
}

void BM_Command(benchmark::State& state, int32_t winkel, int zeit)
{
    for (auto _ : state)
        state.SetIterationTime(Command(1, winkel, zeit));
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

    benchmark::RegisterBenchmark("pass/factor:1", BM_Pass, 1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pass/factor:2.5", BM_Pass, 2.5)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("command/angle:1/delay:0", BM_Command, 1, 0)
        ->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("command/angle:45/delay:100", BM_Command, 45, 100)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    XCloseDisplay(display);
    return 0;
}
