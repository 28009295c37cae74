// Soak runs per second: drawn scenarios run through the whole Update command and its checks, as
// qzn900-soak runs them. Build the release preset for figures worth quoting:
//   build/release/bin/bench-soak [--benchmark_min_time=5]
// The CPU column is the benchmark thread's alone; a run's work is mostly on the threads it starts, so
// cpu_ms_per_run gives the whole process's CPU time per run.
// The package is build/<preset>/examples/package, beside bin/ (or QZN_SOAK_PACKAGE).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>

#include "platform/text_convert.h"
#include "platform/texts.h"
#include "tools/soak/process_memory.h"
#include "tools/soak/random_source.h"
#include "tools/soak/run_plan.h"
#include "tools/soak/soak_run.h"

namespace {

using namespace qzn::soak;

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void SoakRuns(benchmark::State& state) {
    const char* dir = std::getenv("QZN_SOAK_PACKAGE");
    SoakPackage package;
    const std::wstring packageDir =
        dir ? qzn::utf8ToWide(dir) : qzn::joinPath(qzn::getModuleDir(), L"../examples/package");
    if (const std::string error = loadSoakPackage(packageDir, package); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    TraceCapture trace;
    const RunLimits limits;
    std::uint64_t k = 0;
    std::int64_t broken = 0;
    keepFreedMemory();
    const double cpuAtStart = processCpuMs();
    for (auto _ : state) {
        const RunPlan plan = drawRun(runSeed(20261215, k++), package.control.powerCheck != 0,
                                     package.firmwareBlocks(), package.bootLoaderBlocks());
        const RunResult r = runSoak(package, plan, limits, trace);
        broken += r.broken.empty() ? 0 : 1;
        if (!r.ended) {
            state.SkipWithError("a run never ended");
            std::_Exit(1);
        }
    }
    state.counters["runs_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["broken_runs"] = static_cast<double>(broken);
    state.counters["cpu_ms_per_run"] = benchmark::Counter(processCpuMs() - cpuAtStart, benchmark::Counter::kAvgIterations);
}
BENCHMARK(SoakRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
