// Starts a program again and again on the X server in DISPLAY and reports,
// as medians over the runs, the time from the start until its first
// top-level window is mapped, and its peak resident memory (the maximum
// resident set the kernel reports once it has been ended a second after
// the window appeared).
//
//   start_probe RUNS PROGRAM [ARGUMENTS...]
//
// Prints one line: "start_ms <median> peak_kib <median>". Meant for a
// server without a window manager, where the program's own window is what
// gets mapped.

#include <X11/Xlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

template <class T>
T Median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: start_probe RUNS PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    Display* display = XOpenDisplay(nullptr);
    if (!display || runs < 1) {
        std::fprintf(stderr, "start_probe: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    std::vector<double> starts;
    std::vector<long> peaks;
    for (int run = 0; run < runs; ++run) {
        XSync(display, True);
        const auto begin = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execv(argv[2], argv + 2);
            std::perror("start_probe: exec");
            _exit(127);
        }
        bool mapped = false;
        while (!mapped) {
            XEvent event;
            XNextEvent(display, &event);
            mapped = event.type == MapNotify && !event.xmap.override_redirect;
        }
        const std::chrono::duration<double, std::milli> start = std::chrono::steady_clock::now() - begin;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        kill(child, SIGTERM);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        starts.push_back(start.count());
        peaks.push_back(usage.ru_maxrss);
    }
    std::printf("start_ms %.1f peak_kib %ld\n", Median(starts), Median(peaks));
    XCloseDisplay(display);
    return 0;
}
