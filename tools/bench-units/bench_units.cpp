// Several units at once cost no more time than one: qzn900-update run --all with four emulated units,
// in real time, against plain run with one (and run --all with one), each run whole with its fixed
// pauses, the restart and the settings check. Prints the times and the ratio of four units to one; the
// aim is 1.10 at most. The runs go one after another, so that they do not share the machine.
//
//   build/release/bin/bench-units [--fast] [--runs N]     (N: each measured N times, the best counted)
//
// The updater and the sample package are the ones of the build (bin/qzn900-update and
// examples/package beside bin/).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/texts.h"
#include "platform/text_convert.h"

namespace {

namespace fs = std::filesystem;

// Units on ports 3, 5, 7 and 9, healthy, each restarting in the default 3 s.
std::string scenario(int units) {
    std::string text = R"({"description": "bench-units", "units": [)";
    for (int i = 0; i < units; ++i) {
        text += (i ? ", " : "") + std::string(R"({"port": )") + std::to_string(3 + 2 * i) + R"(, "serial": "00C0FFE)" +
                std::to_string(i) + "\"}";
    }
    return text + "]}";
}

// Seconds one run took; negative when it did not succeed.
double timeRun(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

double best(const std::string& command, int runs) {
    double fastest = -1;
    for (int i = 0; i < runs; ++i) {
        const double seconds = timeRun(command);
        if (seconds < 0) return -1;
        if (fastest < 0 || seconds < fastest) fastest = seconds;
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pace;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fast") {
            pace = " --fast";
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fputs("usage: bench-units [--fast] [--runs N]\n", stderr);
            return 2;
        }
    }
    const fs::path bin = qzn::wideToUtf8(qzn::getModuleDir());
    const fs::path updater = bin / "qzn900-update";
    const fs::path package = bin / ".." / "examples" / "package";
    const fs::path folder = fs::temp_directory_path() / ("bench-units-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (int units : {1, 4}) std::ofstream(folder / ("units-" + std::to_string(units) + ".json")) << scenario(units);
    const std::string common = " --package " + package.string() + " --no --clock real" + pace + " --emulate " + folder.string();

    std::printf("qzn900-update in real time with emulated units%s, best of %d\n", pace.c_str(), runs);
    std::fflush(stdout);
    const double one = best(updater.string() + " run" + common + "/units-1.json", runs);
    std::printf("  run, one unit:            %6.2f s\n", one);
    std::fflush(stdout);
    const double allOne = best(updater.string() + " run --all" + common + "/units-1.json", runs);
    std::printf("  run --all, one unit:      %6.2f s\n", allOne);
    std::fflush(stdout);
    const double four = best(updater.string() + " run --all" + common + "/units-4.json", runs);
    std::printf("  run --all, four units:    %6.2f s\n", four);
    fs::remove_all(folder);
    if (one <= 0 || allOne <= 0 || four <= 0) {
        std::fputs("a run did not succeed\n", stderr);
        return 1;
    }
    std::printf("  four units / one unit:    %6.3f (aim: 1.10 at most)\n", four / one);
    std::printf("  four units / --all, one:  %6.3f\n", four / allOne);
    return 0;
}
