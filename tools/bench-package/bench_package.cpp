// bench-package [RUNS]: what a run's one read of its package costs with the largest images a package may
// hold (both images of kLargestImageBytes): the time of checkUpdatePackage (every file read whole and its
// SHA-256 taken, as run, list --package, inspect and the dialog do before anything is sent), and the
// memory the read holds while the run lasts. Reported, never asserted.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "package/package_check.h"
#include "platform/text_convert.h"

namespace {

namespace fs = std::filesystem;

// The resident memory of the process now, in MiB.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void writeImage(const fs::path& path, std::uint64_t size, std::uint32_t seed) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    std::uint32_t state = seed;
    for (std::uint64_t written = 0; written < size; written += chunk.size()) {
        for (char& byte : chunk) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), size - written)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const fs::path dir = fs::temp_directory_path() / ("qzn-bench-package-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "UpDateMng.txt") << "#T# QZN900XC\n#N# 900\n#V# 1.23\n#X# 1A2B\n#Y# 3C4D\n"
                                            "#F# firmware.bin\n#B# bootloader.bin\n#G# 77\n#H# 2.00\n#C# 0\n";
    writeImage(dir / "firmware.bin", qzn::kLargestImageBytes, 1);
    writeImage(dir / "bootloader.bin", qzn::kLargestImageBytes, 2);
    std::printf("package: two images of %llu bytes (the largest), %s\n",
                static_cast<unsigned long long>(qzn::kLargestImageBytes), dir.c_str());
    const double before = residentMiB();
    for (int i = 0; i < runs; ++i) {
        const double cpuBefore = cpuMs();
        const auto start = std::chrono::steady_clock::now();
        const qzn::PackageCheck check = qzn::checkUpdatePackage(qzn::utf8ToWide(dir.string()));
        const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double held = residentMiB() - before;
        std::printf("read %d: %s, %.0f ms (CPU %.0f ms), held %.1f MiB, peak of the process %.1f MiB\n", i + 1,
                    check.usable() ? "usable" : "NOT usable", wallMs, cpuMs() - cpuBefore, held, peakMiB());
    }
    fs::remove_all(dir);
    return 0;
}
