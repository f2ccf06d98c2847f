// The program's drawing measured inside the program: the real window on the
// X server in DISPLAY (or natively on the Wayland compositor, with
// QT_QPA_PLATFORM=wayland), its fields set as a user would type them, and
// the draw command run as a click dispatches it. Every sample ends with the
// program's own wait for the X server (as before a pause), or with a round
// trip to the compositor, so what the command pushed has been taken in.
//
// The drawing routine is the unit's own, so a pass is measured through a
// command of angle 360 and delay 0: one step, the emblem drawn once in black
// and once in the window's colour, each followed by a push; its time is
// halved. A pass with its wait is the same step with a pause of 1 ms, which
// makes the push before the pause wait for the server; the pause is taken
// off. The 720-pass command, at factors 1, 2.5, 4 and 8, also reports the
// CPU time that it cost the program (all its threads) and the X server,
// and how many pushes it made.
//
//   bench_drawing [benchmark flags] [--plain-puts] [--image-copied] [--no-witness]
//
// --plain-puts pushes with plain image puts, as where MIT-SHM is missing;
// --image-copied moves the image out of its segment, as a copy held when
// it changes does, so that the pushes of drawing go through the ring of
// segments; --no-witness waits on Qt's connection, as where no witness
// can be opened. All three are for X11 only.

#include "platform/application/application.h"
#include "platform/base/conversions.h"
#include "platform/wayland/waylanddisplay.h"
#include "platform/x11/x11display.h"
#include "platform/windowing/surface.h"
#include "platform/testhooks.h"
#include "utalvek.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>

#include "cpu_time.h"

#include <benchmark/benchmark.h>

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The surface's pushes so far.
int pushes = 0;

// A number as the user types it, with the decimal separator of the locale.
QString Typed(const char* number)
{
    return QString::fromLatin1(number).replace(QLatin1Char('.'), DecimalSeparator);
}

// Until the display has taken in all that was sent: the X server has
// handled it, or the compositor the last commit (a round trip on a queue of
// its own, which runs none of Qt's handlers).
void WaitForDisplay()
{
    if (wl_display* compositor = CompositorConnection()) {
        static wl_event_queue* const queue = wl_display_create_queue(compositor);
        wl_display_roundtrip_queue(compositor, queue);
    } else {
        WaitForXServer();
    }
}

// Runs the draw command with the given field texts and returns its seconds,
// the round trip included; the window's own messages are handled afterwards,
// outside the time, as the message loop would. `cpu`, if given, gets the
// CPU time of the same span, `pushed` how many pushes it made.
double Command(const char* faktor, const char* winkel, const char* zeit, CpuSpan* cpu = nullptr,
               int* pushed = nullptr)
{
    ftalvek->efaktor->setText(Typed(faktor));
    ftalvek->ewinkel->setText(Typed(winkel));
    ftalvek->ezeit->setText(Typed(zeit));
    QCoreApplication::processEvents();
    WaitForDisplay();
    CpuSpan span;
    const int pushesBefore = pushes;
    const auto start = std::chrono::steady_clock::now();
    Application->Dispatch([](TObject* sender) { ftalvek->bzeichnenClick(sender); }, ftalvek->bzeichnen);
    WaitForDisplay();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    span.End();
    if (cpu)
        *cpu = span;
    if (pushed)
        *pushed = pushes - pushesBefore;
    QCoreApplication::processEvents();
    return elapsed.count();
}

void BM_Pass(benchmark::State& state, const char* faktor)
{
    CpuCounters cpu;
    for (auto _ : state) {
        CpuSpan span;
        state.SetIterationTime(Command(faktor, "360", "0", &span) / 2);
        cpu.Add(span);
    }
    cpu.Report(state);
}

void BM_PassWithWait(benchmark::State& state, const char* faktor)
{
    CpuCounters cpu;
    for (auto _ : state) {
        CpuSpan span;
        state.SetIterationTime((Command(faktor, "360", "1", &span) - 0.001) / 2);
        cpu.Add(span);
    }
    cpu.Report(state);
}

void BM_Command(benchmark::State& state, const char* faktor, const char* winkel, const char* zeit)
{
    CpuCounters cpu;
    for (auto _ : state) {
        CpuSpan span;
        int pushed = 0;
        state.SetIterationTime(Command(faktor, winkel, zeit, &span, &pushed));
        cpu.Add(span, pushed);
    }
    cpu.Report(state);
}

} // namespace

int main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    const auto flag = [&](const char* name) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0)
                return true;
        return false;
    };
    const bool plainPuts = flag("--plain-puts");
    const bool imageCopied = flag("--image-copied");
    RefuseSharedMemory(plainPuts);
    RefuseWitness(flag("--no-witness"));
    TApplication application(argv[0]);
    Application->Initialize();
    Application->CreateForm(ftalvek);
    ftalvek->ShowDesigned();
    QElapsedTimer waited;
    waited.start();
    while (!(ftalvek->windowHandle() && ftalvek->windowHandle()->isExposed()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!ftalvek->windowHandle() || !ftalvek->windowHandle()->isExposed()) {
        std::fprintf(stderr, "bench_drawing: the window was not shown\n");
        return 1;
    }
    if (CompositorConnection()) {
        if (plainPuts || imageCopied || flag("--no-witness")) {
            std::fprintf(stderr, "bench_drawing: --plain-puts, --image-copied and --no-witness are for X11\n");
            return 1;
        }
    } else if (!XConnection()) {
        std::fprintf(stderr, "bench_drawing: needs the xcb or the wayland platform\n");
        return 1;
    } else if (!PushesToX(*ftalvek->Surface())) {
        std::fprintf(stderr, "bench_drawing: the surface does not push straight to the X server here\n");
        return 1;
    }
    if (XConnection() && !plainPuts && !PushesThroughSharedMemory(*ftalvek->Surface())) {
        std::fprintf(stderr, "bench_drawing: the X server takes no shared memory of ours\n");
        return 1;
    }
    // An error would stop the run in a modal box: check the texts first.
    try {
        for (const char* number : {"1", "2.5", "4", "8", "360", "45", "0", "100"})
            StrToFloat(Typed(number));
    } catch (const Exception& error) {
        std::fprintf(stderr, "bench_drawing: %s\n", qPrintable(error.Message()));
        return 1;
    }
    WatchPushes([](const QImage&) { ++pushes; });
    // The first command ever fills the octagon; from then on it is an outline.
    Command("1", "360", "0");
    // A copy held makes the image move into memory of its own at the next
    // change, outside the server's segment.
    QImage held;
    if (imageCopied) {
        held = ftalvek->Surface()->Image();
        Command("1", "360", "0");
        if (ftalvek->Surface()->Image().constBits() == held.constBits()) {
            std::fprintf(stderr, "bench_drawing: the image stayed in its segment\n");
            return 1;
        }
    }

    benchmark::RegisterBenchmark("pass/factor:1", BM_Pass, "1")->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pass/factor:2.5", BM_Pass, "2.5")->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pass with wait/factor:1", BM_PassWithWait, "1")
        ->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pass with wait/factor:2.5", BM_PassWithWait, "2.5")
        ->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const char* faktor : {"1", "2.5", "4", "8"})
        benchmark::RegisterBenchmark((std::string("command/factor:") + faktor + "/angle:1/delay:0").c_str(), BM_Command,
                                     faktor, "1", "0")
            ->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("command/angle:45/delay:100", BM_Command, "1", "45", "100")
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
