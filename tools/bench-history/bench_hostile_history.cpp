// qzn900-update history over journals that someone put in a shared folder to hurt it, the whole program
// as a user runs it: 1 GB of junk lines, one line of 1 GB, and a sparse file of 4 GB with nothing on
// the disk (the aims: under 300 MB of memory and under 1 MB of warnings). The files are made in the
// temporary folder for the benchmark and removed after it. Each case reports the program's peak
// resident memory and the bytes of its warnings beside its time.
//
//   build/release/bin/bench-history --benchmark_filter=Hostile
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGigabyte = 1ull << 30;

struct Folder {
    fs::path path;
    explicit Folder(const std::string& name) : path(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void writeAll(int fd, const std::string& block, std::uint64_t total) {
    for (std::uint64_t written = 0; written < total;) {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), total - written));
        if (::write(fd, block.data(), take) != static_cast<ssize_t>(take)) return;
        written += take;
    }
}

// Lines of junk of the kinds a hostile folder holds: text, JSON that is no record, records with no time.
std::string junkBlock() {
    std::mt19937 random(31);
    std::string block;
    while (block.size() < (8u << 20)) {
        switch (random() % 4) {
            case 0: block += "junk line " + std::to_string(random()) + " \xff\xfe not even UTF-8\n"; break;
            case 1: block += "{\"no\":\"record\",\"n\":" + std::to_string(random()) + "}\n"; break;
            case 2: block += "{\"id\":\"forged-" + std::to_string(random()) + "\",\"time\":\"garbage\"}\n"; break;
            default: block += "[1,2,3]\n"; break;
        }
    }
    return block.substr(0, block.rfind('\n') + 1);
}

// The program over folder; its peak resident memory in megabytes and the bytes it wrote to standard error.
struct ProgramCost {
    bool ran = false;
    double peakMegabytes = 0;
    double warningBytes = 0;
};

ProgramCost runHistory(const fs::path& folder) {
    const std::string program = QZN_UPDATE_PROGRAM;
    const std::string history = folder.string();
    const std::string errors = (folder.parent_path() / (folder.filename().string() + ".err")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("history"), const_cast<char*>("--history"),
                          const_cast<char*>(history.c_str()), nullptr};
    pid_t child = 0;
    ProgramCost cost;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        rusage usage{};
        if (::wait4(child, &status, 0, &usage) == child && WIFEXITED(status)) {
            cost.ran = true;
            cost.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    std::error_code ec;
    cost.warningBytes = static_cast<double>(fs::file_size(errors, ec));
    fs::remove(errors, ec);
    return cost;
}

void report(benchmark::State& state, const ProgramCost& cost) {
    if (!cost.ran) state.SkipWithError("the program did not end by itself");
    state.counters["peak_MB"] = cost.peakMegabytes;
    state.counters["warnings_bytes"] = cost.warningBytes;
}

void BM_HostileJunkLines1GB(benchmark::State& state) {
    const Folder folder("qzn-bench-junk");
    const int fd = ::open((folder.path / "junk.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    writeAll(fd, junkBlock(), kGigabyte);
    ::close(fd);
    ProgramCost cost;
    for (auto _ : state) cost = runHistory(folder.path);
    report(state, cost);
}
BENCHMARK(BM_HostileJunkLines1GB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_HostileOneLine1GB(benchmark::State& state) {
    const Folder folder("qzn-bench-line");
    const int fd = ::open((folder.path / "line.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    writeAll(fd, std::string(8u << 20, 'x'), kGigabyte);
    ::close(fd);
    ProgramCost cost;
    for (auto _ : state) cost = runHistory(folder.path);
    report(state, cost);
}
BENCHMARK(BM_HostileOneLine1GB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_HostileSparse4GB(benchmark::State& state) {
    const Folder folder("qzn-bench-sparse");
    const int fd = ::open((folder.path / "sparse.jsonl").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::ftruncate(fd, static_cast<off_t>(4 * kGigabyte)) != 0) state.SkipWithError("no sparse file here");
    ::close(fd);
    ProgramCost cost;
    for (auto _ : state) cost = runHistory(folder.path);
    report(state, cost);
}
BENCHMARK(BM_HostileSparse4GB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
