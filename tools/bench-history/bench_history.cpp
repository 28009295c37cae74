// The update history's costs: qzn900-update history over 100,000 records (the aim: under a second),
// and recording one update, its start and end lines each appended and flushed to the disk, with the
// package's digests (the aim: under 10 ms).
//
//   build/release/bin/bench-history
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/runs/update_journal.h"
#include "cli/view/history_table.h"
#include "history/csv_form.h"
#include "history/journal_append.h"
#include "history/journal_reader.h"
#include "history/record_filter.h"
#include "history/record_time.h"
#include "history/update_record.h"
#include "package/package_check.h"
#include "platform/clock.h"
#include "platform/text_convert.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 100'000;
constexpr int kStations = 4;

fs::path freshFolder(const char* name) {
    const fs::path folder = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// kRecords updates of kStations stations, each a start line and an end line, as the journals hold them.
fs::path journalsOf100kRecords() {
    static const fs::path folder = [] {
        const fs::path dir = freshFolder("qzn-bench-history");
        std::ofstream files[kStations];
        for (int s = 0; s < kStations; ++s) files[s].open(dir / ("station-" + std::to_string(s) + ".jsonl"), std::ios::binary);
        const std::int64_t firstMs = 1'797'000'000'000;
        for (int i = 0; i < kRecords; ++i) {
            qzn::history::UpdateRecord r;
            r.id = "station-" + std::to_string(i % kStations) + "-" + std::to_string(i);
            r.time = qzn::history::utcTimestamp(firstMs + std::int64_t{i} * 60'000);
            r.station = "station-" + std::to_string(i % kStations);
            r.user = "operator";
            r.toolVersion = "1.0.0";
            char serial[16];
            std::snprintf(serial, sizeof serial, "%08X", 0x120000 + i % 500);
            r.unitSerial = serial;
            r.package = "/srv/packages/QZN900XC 1.23";
            r.controlFileSha256 = std::string(64, 'a');
            r.firmwareSha256 = std::string(64, 'b');
            r.bootLoaderSha256 = std::string(64, 'c');
            r.firmwareFile = "QZN900XC_FW.bin";
            r.bootLoaderFile = "QZN900XC_BL.bin";
            r.firmwareBefore = "1.00";
            std::ofstream& out = files[i % kStations];
            out << qzn::history::journalLine(r);
            r.endTime = qzn::history::utcTimestamp(firstMs + std::int64_t{i} * 60'000 + 18'100);
            r.durationSeconds = 18.1;
            r.outcome = i % 10 == 0 ? "failed" : "success";
            r.statusCode = i % 10 == 0 ? -11 : 0;
            r.messageNumber = i % 10 == 0 ? 1010 : 1004;
            r.message = i % 10 == 0 ? "Update failed (code=-11)\nPlease update again." : "Update succeeded";
            r.firmwareAfter = i % 10 == 0 ? "" : "1.23";
            r.blocksSent = 26;
            out << qzn::history::journalLine(r);
        }
        return dir;
    }();
    return folder;
}

// Reading and merging every journal, as history does before any output.
void BM_ReadHistory100k(benchmark::State& state) {
    const fs::path folder = journalsOf100kRecords();
    for (auto _ : state) {
        const qzn::history::JournalReading reading = qzn::history::readJournals(folder);
        benchmark::DoNotOptimize(reading.records.data());
        if (reading.records.size() != static_cast<std::size_t>(kRecords)) state.SkipWithError("records lost");
    }
}
BENCHMARK(BM_ReadHistory100k)->Unit(benchmark::kMillisecond);

// The whole of history --csv: reading, a filter and the CSV of every record.
void BM_HistoryCsv100k(benchmark::State& state) {
    const fs::path folder = journalsOf100kRecords();
    for (auto _ : state) {
        qzn::history::JournalReading reading = qzn::history::readJournals(folder);
        const auto records = qzn::history::filterRecords(std::move(reading.records), {});
        std::ostringstream out;
        qzn::history::writeCsv(out, records);
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_HistoryCsv100k)->Unit(benchmark::kMillisecond);

// The whole of history as a table.
void BM_HistoryTable100k(benchmark::State& state) {
    const fs::path folder = journalsOf100kRecords();
    for (auto _ : state) {
        qzn::history::JournalReading reading = qzn::history::readJournals(folder);
        const auto lines = qzn::cli::historyTable(reading.records, 120, qzn::TextLanguage::English);
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BM_HistoryTable100k)->Unit(benchmark::kMillisecond);

// Recording one update as run does: the package's digests, then the start line and the end line, each
// appended and flushed to the disk.
void BM_RecordOneUpdate(benchmark::State& state) {
    const fs::path folder = freshFolder("qzn-bench-record");
    const std::wstring package = qzn::utf8ToWide(QZN_SAMPLE_PACKAGE);
    const qzn::PackageCheck check = qzn::checkUpdatePackage(package);
    qzn::SystemClock clock;
    qzn::UpdateStatus status;
    qzn::cli::RunSummary summary;
    summary.outcome = "success";
    summary.statusCode = 0;
    summary.messageNumber = 1004;
    for (auto _ : state) {
        qzn::cli::RunJournal journal(folder / "station.jsonl", "cli", qzn::cli::packageFacts(package, check.control),
                                     [&state](const std::string& why) { state.SkipWithError(why.c_str()); });
        qzn::cli::UnitRecording recording(journal, clock, {L"0012ABCD", "", L"1.00"}, status);
        recording.finish(summary, {L"0012ABCD", "", L"1.00"});
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_RecordOneUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
