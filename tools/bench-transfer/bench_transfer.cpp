// The block transfer of a 1 MiB image (256 blocks, or another size) over a pseudo-terminal, against the pty unit answering
// each block after a set time: the updater's real transfer (sendFirmware over the POSIX serial link) at the
// dialog's pace and with --fast, beside a bare client that only writes each frame and polls for its answer.
//
//   bench-transfer [--image-mib N] [ANSWER_MS ...]     (defaults: 1 MiB, 5 ms)
//
// For each answer time it prints the time per block of each, the ratios the transfer is judged by (the
// default against its floor of one 100 ms pause per block, --fast against the bare client) and the CPU
// time each spent, all measured in one run. Reported, never asserted.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "link/serial_posix.h"
#include "platform/clock.h"
#include "tools/bench-transfer/bare_client.h"
#include "tools/bench-transfer/pty_unit_process.h"
#include "updater/update_status.h"
#include "updater/update_steps.h"

namespace {

using namespace qzn;
namespace fs = std::filesystem;

constexpr double kPauseMs = 100;  // the pause after an empty read at the dialog's pace

class SilentPrompt final : public StepPrompt {
public:
    void showStepError(const std::wstring&) override {}
};

struct Measured {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;
};

double cpuMsNow() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

Measured measure(const std::function<bool()>& run) {
    const double cpuBefore = cpuMsNow();
    const auto start = std::chrono::steady_clock::now();
    Measured m;
    m.ok = run();
    m.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    m.cpuMs = cpuMsNow() - cpuBefore;
    return m;
}

UpdateControl benchControl() {
    UpdateControl c;
    c.firmwareFile = L"firmware.bin";
    c.firmwareCode = 900;
    c.firmwareX = 0x1A2B;
    c.firmwareY = 0x3C4D;
    return c;
}

// The updater's transfer as `qzn900-update run` makes it, after finding the unit's port.
bool sendWithUpdater(const std::string& devicePath, const fs::path& package, AnswerWait wait) {
    PosixSerialLink link(devicePath);
    SystemClock clock;
    UpdateControl control = benchControl();
    UpdateStatus status;
    SilentPrompt prompt;
    PackageContents contents(package.wstring());
    readImages(contents, control);
    UpdateContext ctx{link, clock, control, status, prompt, &contents, wait};
    return findUnitPort(ctx) == 0 && sendFirmware(ctx) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> answerTimes;
    std::size_t imageMiB = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--image-mib" && i + 1 < argc) {
            imageMiB = static_cast<std::size_t>(std::atoi(argv[++i]));
        } else {
            answerTimes.push_back(std::atof(argv[i]));
        }
    }
    if (answerTimes.empty()) answerTimes.push_back(5);

    const fs::path work = fs::temp_directory_path() / ("bench-transfer-" + std::to_string(getpid()));
    fs::create_directories(work / "package");
    std::vector<std::uint8_t> image(imageMiB * 1024 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131 + i / 4096);
    std::ofstream(work / "package" / "firmware.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::int32_t blocks = imageBlockCount(image.size());
    const ImageHeaderValues header{ImageKind::Firmware, 900, 0x1A2B, 0x3C4D};

    std::printf("bench-transfer: %d blocks (%zu bytes) over a pseudo-terminal, per block in ms\n", blocks, image.size());
    std::printf("%9s | %8s | %8s %6s | %8s %6s | %9s %9s %9s\n", "answer ms", "bare", "default", "/floor",
                "--fast", "/bare", "cpu bare", "cpu dflt", "cpu fast");
    int failures = 0;
    for (const double answerMs : answerTimes) {
        const fs::path dir = work / ("unit-" + std::to_string(static_cast<int>(answerMs)));
        fs::create_directories(dir);
        bench::PtyUnitProcess unit(dir.string(), answerMs);
        const Measured bare = measure([&] { return bench::sendWithBareClient(unit.devicePath(), image, header); });
        const Measured paused = measure([&] { return sendWithUpdater(unit.devicePath(), work / "package", AnswerWait::Paused); });
        const Measured fast = measure([&] { return sendWithUpdater(unit.devicePath(), work / "package", AnswerWait::Prompt); });
        failures += !bare.ok + !paused.ok + !fast.ok;
        const double floorMs = std::ceil(answerMs / kPauseMs) * kPauseMs;
        std::printf("%9.1f | %8.2f | %8.2f %6.3f | %8.2f %6.3f | %9.0f %9.0f %9.0f%s\n", answerMs, bare.wallMs / blocks,
                    paused.wallMs / blocks, paused.wallMs / blocks / floorMs, fast.wallMs / blocks,
                    fast.wallMs / bare.wallMs, bare.cpuMs, paused.cpuMs, fast.cpuMs,
                    bare.ok && paused.ok && fast.ok ? "" : "  (a transfer failed)");
        std::fflush(stdout);
    }
    std::printf("floor: one %.0f ms pause per block at the dialog's pace; cpu: ms of this process for the whole transfer\n",
                kPauseMs);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return failures == 0 ? 0 : 1;
}
