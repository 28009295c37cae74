// What watching for units costs while nothing happens, and how soon a device that appears is reported.
// The goals: under 1 % of a core idle, within a second of the device appearing (far less is expected:
// the watch wakes on the system's own event).
//
//   build/native/bin/bench-watch [--benchmark_filter=Idle]
//
// Idle: a watch waits in slices of 250 ms, as a station between its screen updates does, for three
// seconds; the counter cpu_pct is the process's CPU time over the wall time. Arrival: another thread
// makes a device link in a watched folder, or opens a pseudo-terminal under /dev/pts, and the time to the
// watch's report is the iteration's time.
#include <pty.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/device_watch.h"
#include "link/device_watches_linux.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr std::uint32_t kSliceMs = 250;
constexpr auto kIdleTime = std::chrono::seconds(3);

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct TempFolder {
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "qzn-bench-watch-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void idle(benchmark::State& state, qzn::DeviceWatch& watch) {
    watch.wait(0);  // the first look, at what is there already
    for (auto _ : state) {
        const double cpuStart = processCpuSeconds();
        const auto start = Steady::now();
        while (Steady::now() - start < kIdleTime) benchmark::DoNotOptimize(watch.wait(kSliceMs));
        const double wall = std::chrono::duration<double>(Steady::now() - start).count();
        state.counters["cpu_pct"] = 100.0 * (processCpuSeconds() - cpuStart) / wall;
        state.SetIterationTime(wall);
    }
}

void BM_IdleFolderWatch(benchmark::State& state) {
    TempFolder folder;
    std::string failure;
    auto watch = qzn::makeFolderWatch((folder.path / "qzn-unit*").string(), failure);
    if (!watch) return state.SkipWithError(failure.c_str());
    idle(state, *watch);
}
BENCHMARK(BM_IdleFolderWatch)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_IdleUdevWatch(benchmark::State& state) {
    std::string failure;
    auto watch = qzn::makeUdevWatch("/sys/class/tty", failure);
    if (!watch) return state.SkipWithError(failure.c_str());
    idle(state, *watch);
}
BENCHMARK(BM_IdleUdevWatch)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The time from make() on another thread to the watch's report of the path it returns (other programs'
// devices may be reported meanwhile); false when it was not reported within five seconds.
template <typename Make>
bool timeArrival(qzn::DeviceWatch& watch, Make make, double& seconds) {
    std::mutex made;
    Steady::time_point madeAt;
    std::string path;
    std::thread maker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto at = Steady::now();
        std::string madePath = make();
        std::lock_guard lock(made);
        madeAt = at;
        path = std::move(madePath);
    });
    std::vector<std::pair<std::string, Steady::time_point>> arrivals;
    const auto deadline = Steady::now() + std::chrono::seconds(5);
    bool seen = false;
    while (!seen && Steady::now() < deadline) {
        for (const qzn::DeviceEvent& e : watch.wait(100)) {
            if (e.kind == qzn::DeviceEvent::Kind::Arrived) arrivals.emplace_back(e.device, Steady::now());
        }
        std::lock_guard lock(made);
        for (const auto& [device, at] : arrivals) {
            if (path.empty() || device != path) continue;
            seconds = std::chrono::duration<double>(at - madeAt).count();
            seen = true;
        }
    }
    maker.join();
    return seen;
}

void BM_FolderArrival(benchmark::State& state) {
    TempFolder folder;
    std::string failure;
    auto watch = qzn::makeFolderWatch((folder.path / "qzn-unit*").string(), failure);
    if (!watch) return state.SkipWithError(failure.c_str());
    watch->wait(0);
    const fs::path link = folder.path / "qzn-unit";
    for (auto _ : state) {
        double seconds = 0;
        const bool seen = timeArrival(*watch, [&] {
            fs::create_symlink("/dev/null", link);
            return link.string();
        }, seconds);
        if (!seen) return state.SkipWithError("the folder watch reported nothing");
        state.SetIterationTime(seconds);
        fs::remove(link);
        watch->wait(1000);  // its leaving
    }
}
BENCHMARK(BM_FolderArrival)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PseudoTerminalArrival(benchmark::State& state) {
    std::string failure;
    auto watch = qzn::makeFolderWatch("/dev/pts/[0-9]*", failure);
    if (!watch) return state.SkipWithError(failure.c_str());
    watch->wait(0);
    for (auto _ : state) {
        int master = -1, slave = -1;
        double seconds = 0;
        const bool seen = timeArrival(*watch, [&] {
            char name[256] = {};
            openpty(&master, &slave, name, nullptr, nullptr);
            return std::string(name);
        }, seconds);
        ::close(master);
        ::close(slave);
        if (!seen) return state.SkipWithError("/dev/pts tells no new pseudo-terminals here");
        state.SetIterationTime(seconds);
        watch->wait(1000);  // its leaving
    }
}
BENCHMARK(BM_PseudoTerminalArrival)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
