#pragma once

// What the floors share: the emblem's joins and every step's points, from
// the program's own geometry, and the benchmark of that geometry alone,
// which the floors compute before their clocks start.

#include "ugraftool.h"

#include "cpu_time.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace floor_emblem {

// The program's window, whose middle is the emblem's origin.
constexpr int width = 704;
constexpr int height = 505;
constexpr int32_t figurPunkte = 71;

// The octagon's outline and the 50 lines of the emblem as the program joins
// its points, as (from, to) pairs of point numbers.
inline std::vector<std::pair<int, int>> Joins()
{
    std::vector<std::pair<int, int>> joins;
    for (int ecke = 1; ecke <= 8; ++ecke)
        joins.emplace_back(ecke, ecke % 8 + 1);
    for (int erster : {10, 14, 19})
        for (int ecke = 0; ecke < 4; ++ecke)
            joins.emplace_back(erster + ecke, erster + (ecke + 1) % 4);
    joins.emplace_back(23, 24);
    joins.emplace_back(25, 26);
    constexpr int glyphen[][2] = {{27, 31}, {32, 37}, {38, 42}, {43, 48}, {49, 50},
                                  {51, 56}, {57, 61}, {62, 67}, {68, 71}};
    for (const auto& glyphe : glyphen)
        for (int nummer = glyphe[0]; nummer < glyphe[1]; ++nummer)
            joins.emplace_back(nummer, nummer + 1);
    return joins;
}

// Every step's points, as the draw command computes them.
inline std::vector<TPunktFeld> Schritte(double faktor, int32_t winkel)
{
    std::vector<TPunktFeld> schritte(360 / winkel);
    for (int32_t schritt = 1; schritt <= 360 / winkel; ++schritt) {
        TPunktFeld& punkte = schritte[schritt - 1];
        FigurSetzen(punkte);
        Skalieren(figurPunkte, punkte, faktor, faktor);
        Drehen(0, 0, schritt * winkel, punkte, figurPunkte);
    }
    return schritte;
}

// What the program spends on its geometry in the 720-pass command, which
// the floors leave out.
inline void BM_Geometry(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Schritte(1, 1));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
    CpuCounters().Report(state);
}

// A floor's command: the emblem at `faktor` in steps of `winkel` degrees
// with a pause of `zeit` ms after each, drawn and erased as the program
// does; its time in seconds, and where asked the CPU it cost and the
// pushes it made.
using FloorCommand = double (*)(double faktor, int32_t winkel, int zeit, CpuSpan* cpu, int* sent);

// The floors' benchmarks, named as the program's are (bench_drawing), so
// that scripts/bench sets each beside its counterpart.
inline void RegisterFloorBenchmarks(FloorCommand command)
{
    const auto ms = [](benchmark::internal::Benchmark* benchmark) {
        return benchmark->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    // A pass is half a step of the 720-pass command: drawn or erased.
    const auto pass = [command](benchmark::State& state, double faktor) {
        CpuCounters cpu;
        for (auto _ : state) {
            CpuSpan span;
            state.SetIterationTime(command(faktor, 360, 0, &span, nullptr) / 2);
            cpu.Add(span);
        }
        cpu.Report(state);
    };
    // A pass with its wait: one step with a pause of 1 ms, the pause left out.
    const auto passWithWait = [command](benchmark::State& state, double faktor) {
        CpuCounters cpu;
        for (auto _ : state) {
            CpuSpan span;
            state.SetIterationTime((command(faktor, 360, 1, &span, nullptr) - 0.001) / 2);
            cpu.Add(span);
        }
        cpu.Report(state);
    };
    // With the CPU time it cost the client and the server, as the
    // program's figure has it.
    const auto whole = [command](benchmark::State& state, double faktor, int32_t winkel, int zeit) {
        CpuCounters cpu;
        for (auto _ : state) {
            CpuSpan span;
            int sent = 0;
            state.SetIterationTime(command(faktor, winkel, zeit, &span, &sent));
            cpu.Add(span, sent);
        }
        cpu.Report(state);
    };
    ms(benchmark::RegisterBenchmark("pass/factor:1", pass, 1.0));
    ms(benchmark::RegisterBenchmark("pass/factor:2.5", pass, 2.5));
    ms(benchmark::RegisterBenchmark("pass with wait/factor:1", passWithWait, 1.0));
    ms(benchmark::RegisterBenchmark("pass with wait/factor:2.5", passWithWait, 2.5));
    for (const char* faktor : {"1", "2.5", "4", "8"})
        ms(benchmark::RegisterBenchmark((std::string("command/factor:") + faktor + "/angle:1/delay:0").c_str(), whole,
                                        std::atof(faktor), 1, 0));
    ms(benchmark::RegisterBenchmark("command/angle:45/delay:100", whole, 1.0, 45, 100))->Iterations(1);
    ms(benchmark::RegisterBenchmark("geometry/angle:1", BM_Geometry));
}

} // namespace floor_emblem
