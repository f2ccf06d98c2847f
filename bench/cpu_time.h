#pragma once

// CPU time of the benchmark's own process and of the X server, whose
// process id scripts/bench passes in TALVEK_SERVER_PID; all threads of
// each, in seconds, from the kernel's process clocks.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

inline double CpuSeconds(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0)
        return 0;
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

inline double ClientCpuSeconds()
{
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// 0 when no server was named or its clock cannot be read.
inline double ServerCpuSeconds()
{
    const char* pid = std::getenv("TALVEK_SERVER_PID");
    clockid_t clock{};
    if (!pid || !*pid || clock_getcpuclockid(pid_t(std::atoi(pid)), &clock) != 0)
        return 0;
    return CpuSeconds(clock);
}

// The CPU both sides spent between construction and End().
struct CpuSpan {
    double client = ClientCpuSeconds();
    double server = ServerCpuSeconds();
    void End()
    {
        client = ClientCpuSeconds() - client;
        server = ServerCpuSeconds() - server;
    }
};

// The CPU times of all iterations, and how often the drawing went to the
// server (the program's pushes, the floor's flushes and waits), as counters
// per iteration. Every benchmark of a program reports them: the CSV output
// wants the same counters in each.
struct CpuCounters {
    double client = 0;
    double server = 0;
    double pushes = 0;
    void Add(const CpuSpan& span, int pushed = 0)
    {
        client += span.client;
        server += span.server;
        pushes += pushed;
    }
    void Report(benchmark::State& state) const
    {
        const auto perIteration = benchmark::Counter::kAvgIterations;
        state.counters["client_cpu_ms"] = benchmark::Counter(client * 1e3, perIteration);
        state.counters["server_cpu_ms"] = benchmark::Counter(server * 1e3, perIteration);
        state.counters["pushes"] = benchmark::Counter(pushes, perIteration);
    }
};
