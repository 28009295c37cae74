// A normal update sequence with a 1 MiB image against the emulated unit.
//
// NormalSequenceVirtualTime: on the virtual clock, the time the sequence takes against the sum of the
// pauses it must make (5 s after the transfer, 10 s after the reboot, 500 ms before the unit-information
// read) and the unit's own answer time (answerDelayMs for each of the 256 blocks and for the restart
// request). The ratio should read 1.00: the sequence adds no waiting of its own.
//
// WaitingLoopCpu: the whole Update command on a clock that runs 20 times faster than real time, with
// the waiting loop on the real clock; the CPU time the user-interface thread spends per second of real
// waiting (the loop polls every 10 ms).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "emulator/emulator.h"
#include "updater/update_session.h"
#include "updater/update_status.h"
#include "updater/update_steps.h"

namespace {

constexpr std::size_t kImageSize = 1024 * 1024;
constexpr double kMandatedPausesMs = 5000 + 10000 + 500;

class SilentPrompt final : public qzn::StepPrompt {
public:
    void showStepError(const std::wstring&) override {}
};

class SilentView final : public qzn::UpdateView {
public:
    void setStatusLine(const std::wstring& text) override { m_line = text; }
    std::wstring statusLine() override { return m_line; }
    void setProgress(int) override {}
    void setButtonsEnabled(bool) override {}
    void startProgressTimer() override {}
    void stopProgressTimer() override {}
    void pumpMessages() override {}
    void showMessage(const std::wstring&, qzn::MessageIcon) override {}
    bool askYesNo(const std::wstring&) override { return false; }

private:
    std::wstring m_line;
};

// Time that moves `speed` times faster than the machine's: sleeps take 1/speed of their length.
class FastClock final : public qzn::Clock {
public:
    explicit FastClock(unsigned speed) : m_speed(speed), m_start(std::chrono::steady_clock::now()) {}
    std::int64_t calendarSeconds() override { return 1'780'000'000 + static_cast<std::int64_t>(tickMs() / 1000); }
    std::uint64_t tickMs() override {
        const auto real = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start);
        return static_cast<std::uint64_t>(real.count()) * m_speed / 1000;
    }
    void sleepMs(std::uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::uint64_t>(ms) * 1000 / m_speed));
    }

private:
    unsigned m_speed;
    std::chrono::steady_clock::time_point m_start;
};

// A package folder with a 1 MiB firmware image, removed at the end.
struct Package {
    Package() {
        dir = std::filesystem::temp_directory_path() / ("qzn-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::string image(kImageSize, '\0');
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) >> 3);
        std::ofstream(dir / "firmware.bin", std::ios::binary) << image;
        control.firmwareCode = 900;
        control.firmwareX = 0x1A2B;
        control.firmwareY = 0x3C4D;
        control.firmwareVersion = L"1.23";
        control.firmwareFile = L"firmware.bin";
        control.bootLoaderCode = 77;
        control.bootLoaderVersion = L"2.00";
        contents.emplace(dir.wstring());
        qzn::readImages(*contents, control);
    }
    ~Package() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    qzn::UpdateControl control;
    std::optional<qzn::PackageContents> contents;  // the package as read once, as a run reads it
};

std::string scenario(std::int64_t answerDelayMs) {
    return R"({"units":[{"port":3,"serial":"0012ABCD","answerDelayMs":)" + std::to_string(answerDelayMs) + "}]}";
}

void NormalSequenceVirtualTime(benchmark::State& state) {
    const Package package;
    const std::int64_t answerDelayMs = state.range(0);
    double virtualMs = 0;
    for (auto _ : state) {
        qzn::VirtualClock clock;
        qzn::emu::Emulator emulator(qzn::emu::parseScenario(scenario(answerDelayMs)), clock);
        qzn::UpdateStatus status;
        status.portNumber.store(3);
        status.statusCode.store(qzn::STATUS_BUSY);
        SilentPrompt prompt;
        qzn::UpdateContext ctx{emulator.usbSerialLink(), clock, package.control, status, prompt, &*package.contents};
        qzn::runFirmwareUpdate(ctx);
        if (status.code() != 0) state.SkipWithError("the sequence did not succeed");
        virtualMs = static_cast<double>(clock.elapsedMs());
    }
    const double blocks = static_cast<double>(kImageSize / 4096);
    // Each block's answer and the restart request's answer; the unit-information answer falls within
    // the 500 ms the sequence waits before its read anyway.
    const double unitAnswerMs = (blocks + 1) * static_cast<double>(answerDelayMs);
    state.counters["virtual_ms"] = virtualMs;
    state.counters["mandated_pauses_ms"] = kMandatedPausesMs;
    state.counters["unit_answer_ms"] = unitAnswerMs;
    state.counters["ratio"] = virtualMs / (kMandatedPausesMs + unitAnswerMs);
}
BENCHMARK(NormalSequenceVirtualTime)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

double threadCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
           usage.ru_stime.tv_usec / 1e3;
}

void WaitingLoopCpu(benchmark::State& state) {
    const Package package;
    double cpuMsPerRealSecond = 0;
    for (auto _ : state) {
        FastClock clock(20);
        qzn::emu::Emulator emulator(qzn::emu::parseScenario(scenario(0)), clock);
        qzn::UpdateStatus status;
        SilentPrompt prompt;
        SilentView view;
        qzn::SystemClock pollClock;
        qzn::UpdateContext ctx{emulator.usbSerialLink(), clock, package.control, status, prompt, &*package.contents};
        qzn::UpdateSession session(ctx, view, pollClock);
        const double cpuBefore = threadCpuMs();
        const auto realBefore = std::chrono::steady_clock::now();
        const qzn::UpdateCommandResult result = session.runUpdateCommand();
        const double realMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - realBefore).count();
        if (result.outcome != qzn::UpdateOutcome::Succeeded) state.SkipWithError("the update did not succeed");
        cpuMsPerRealSecond = (threadCpuMs() - cpuBefore) / (realMs / 1000.0);
    }
    state.counters["ui_cpu_ms_per_real_s"] = cpuMsPerRealSecond;
}
BENCHMARK(WaitingLoopCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
