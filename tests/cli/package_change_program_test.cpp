// qzn900-update run on the real clock while the package's images change on the disk, as when another
// build is renamed into a shared package folder: replaced, cut short or emptied while the firmware goes
// out and during the restart waits, with one unit and with run --all. The run reads its package once, so
// every success must mean that the unit holds exactly the checked images, the ones the records name.
// The three runs go side by side (each takes about a minute of waits); when each change lands depends on
// the machine, but none may ever let a unit end with other bytes than the checked ones.
#include <gtest/gtest.h>
#include <picojson.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "digest/sha256.h"
#include "support/program_output.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Change { Replaced, Cut, Emptied };

std::string fileSha(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return sha256Hex(bytes.data(), bytes.size());
}

void change(const fs::path& path, Change kind) {
    switch (kind) {
        case Change::Replaced: {
            // Another build of the same size, written beside it and renamed over it.
            std::ifstream in(path, std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            for (char& b : bytes) b = static_cast<char>(b ^ 0x5A);
            const fs::path next = path.string() + ".new";
            std::ofstream(next, std::ios::binary) << bytes;
            fs::rename(next, path);
            break;
        }
        case Change::Cut: fs::resize_file(path, 12288); break;
        case Change::Emptied: fs::resize_file(path, 0); break;
    }
}

struct TimedChange {
    const char* file;  // "QZN900XC_FW.bin" or "QZN900XC_BL.bin"
    Change kind;
    int afterMs;  // after the run's first update record
};

struct ChangeRun {
    const char* name;
    const char* scenario;
    const char* arguments;
    std::vector<TimedChange> changes;
    std::vector<std::string> bootLoaderUnits;  // the units that ask for their boot loader
};

struct Outcome {
    test::ProgramRun run;
    std::string firmwareSha, bootLoaderSha;  // of the package as it was
    picojson::object report;
    std::vector<picojson::object> records;  // the end lines of the update records
    std::vector<Clock::time_point> changedAt;
    Clock::time_point endedAt;
};

bool hasRecordLine(const fs::path& history) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(history, error)) {
        if (entry.path().extension() == ".jsonl" && fs::file_size(entry.path(), error) > 0) return true;
    }
    return false;
}

Outcome runWhileChanging(const ChangeRun& c) {
    test::TempDir dir;
    const fs::path package = dir.path() / "package";
    fs::copy(QZN_SAMPLE_PACKAGE, package);
    fs::remove(package / "SHA256SUMS");  // its own digests are checked elsewhere; here the files change
    dir.write("scenario.json", c.scenario);
    Outcome o;
    o.firmwareSha = fileSha(package / "QZN900XC_FW.bin");
    o.bootLoaderSha = fileSha(package / "QZN900XC_BL.bin");
    const fs::path report = dir.path() / "report.json";
    const fs::path history = dir.path() / "history";
    // The changes count from the first update record's start line, which a run writes once it has read
    // its package and found its unit: a change before the read would only change the package it reads.
    std::thread changer([&] {
        const auto giveUp = Clock::now() + std::chrono::seconds(120);
        while (!hasRecordLine(history) && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto start = Clock::now();
        for (const TimedChange& t : c.changes) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(t.afterMs));
            change(package / t.file, t.kind);
            o.changedAt.push_back(Clock::now());
        }
    });
    o.run = test::runShellCommand(std::string(QZN_UPDATE_PROGRAM) + " " + c.arguments + " --json --no --lang en --emulate " +
                                  (dir.path() / "scenario.json").string() + " --clock real --emulator-report " +
                                  report.string() + " --history " + history.string() + " --package " + package.string());
    o.endedAt = Clock::now();
    changer.join();
    std::ifstream in(report);
    o.report = test::parseObject(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    for (const auto& entry : fs::directory_iterator(history)) {
        std::ifstream journal(entry.path());
        for (std::string line; std::getline(journal, line);) {
            const picojson::object record = test::parseObject(line);
            if (record.at("outcome").get<std::string>() != "unfinished") o.records.push_back(record);
        }
    }
    return o;
}

const ChangeRun kRuns[] = {
    {"PlainRunFirmwareReplacedWhileItGoesOut",
     R"({"units":[{"port":3,"serial":"0012ABCD","fwv":"V 1.00","absentMs":3000}]})", "run",
     {{"QZN900XC_FW.bin", Change::Replaced, 500}}, {}},
    {"AllFirmwareCutThenBootLoaderReplacedDuringTheRestartWait",
     R"({"units":[{"port":3,"serial":"0012ABCD","installedBootv":"2.00","restarts":[{"bootv":"00.00.00"},{}]},
                  {"port":5,"serial":"00ABCDEF","installedBootv":"2.00","restarts":[{"bootv":"00.00.00"},{}]},
                  {"port":7,"serial":"0000BEEF"}]})",
     "run --all", {{"QZN900XC_FW.bin", Change::Cut, 800}, {"QZN900XC_BL.bin", Change::Replaced, 9000}},
     {"0012ABCD", "00ABCDEF"}},
    {"AllFastReflashFirmwareEmptiedThenBootLoaderEmptied",
     R"({"units":[{"port":3,"serial":"0012ABCD","fwv":"V 1.23","installedBootv":"2.00","restarts":[{"bootv":"00.00.00"},{}]},
                  {"port":5,"serial":"00ABCDEF","fwv":"V 1.23"}]})",
     "run --all --fast", {{"QZN900XC_FW.bin", Change::Emptied, 200}, {"QZN900XC_BL.bin", Change::Emptied, 11000}},
     {"0012ABCD"}},
};

TEST(PackageChangedDuringARealRun, EverySuccessMeansTheCheckedImages) {
    std::vector<std::future<Outcome>> outcomes;
    for (const ChangeRun& c : kRuns) outcomes.push_back(std::async(std::launch::async, runWhileChanging, std::cref(c)));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const ChangeRun& c = kRuns[i];
        SCOPED_TRACE(c.name);
        const Outcome o = outcomes[i].get();
        // Every change came while the program ran, and nothing of it reached a unit.
        ASSERT_EQ(o.changedAt.size(), c.changes.size());
        EXPECT_LT(o.changedAt.back(), o.endedAt) << "the run ended before the last change";
        EXPECT_EQ(o.run.exitCode, 0) << o.run.out << o.run.err;
        const picojson::array& units = o.report.at("units").get<picojson::array>();
        ASSERT_FALSE(units.empty());
        for (const picojson::value& unit : units) {
            const std::string serial = unit.get("serial").get<std::string>();
            EXPECT_EQ(unit.get("firmware").get("sha256").get<std::string>(), o.firmwareSha) << serial;
            const bool asked = std::find(c.bootLoaderUnits.begin(), c.bootLoaderUnits.end(), serial) != c.bootLoaderUnits.end();
            EXPECT_EQ(unit.get("bootLoader").get("sha256").get<std::string>(), asked ? o.bootLoaderSha : "") << serial;
        }
        // The records name the digests of the very bytes the units received.
        ASSERT_EQ(o.records.size(), units.size());
        for (const picojson::object& record : o.records) {
            EXPECT_EQ(record.at("outcome").get<std::string>(), "success") << picojson::value(record).serialize();
            EXPECT_EQ(record.at("firmwareSha256").get<std::string>(), o.firmwareSha);
            EXPECT_EQ(record.at("bootLoaderSha256").get<std::string>(), o.bootLoaderSha);
        }
    }
}

}  // namespace
}  // namespace qzn
