// The update history's costs: qzn900-update history over 100,000 records (the aim: under a second),
// and recording one update, its start and end lines each appended and flushed to the disk, with the
// package's digests (the aim: under 10 ms). The command's own figures time the program as a user runs
// it, in each of its forms, its output going to a file; the others time its parts in this process.
//
//   build/release/bin/bench-history
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    // Gone when the benchmark ends: the journals are 180 MB.
    static const struct Remover {
        fs::path path;
        ~Remover() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remover{folder};
    return folder;
}

// Reading every journal as history does before any output: each update's line found, and read once
// for the filter and the order.
void BM_IndexHistory100k(benchmark::State& state) {
    const fs::path folder = journalsOf100kRecords();
    for (auto _ : state) {
        const qzn::history::JournalSet journals = qzn::history::JournalSet::ofFolder(folder);
        if (journals.size() != static_cast<std::size_t>(kRecords)) state.SkipWithError("records lost");
    }
}
BENCHMARK(BM_IndexHistory100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading each update's line again, as every output does.
void BM_ReadEachRecord100k(benchmark::State& state) {
    const qzn::history::JournalSet journals = qzn::history::JournalSet::ofFolder(journalsOf100kRecords());
    for (auto _ : state) {
        std::size_t blocks = 0;
        journals.forEach([&blocks](const qzn::history::UpdateRecord& record) { blocks += record.blocksSent; });
        benchmark::DoNotOptimize(blocks);
    }
}
BENCHMARK(BM_ReadEachRecord100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CSV of every record, after the reading, as history --csv makes it.
void BM_CsvOf100k(benchmark::State& state) {
    const qzn::history::JournalSet journals = qzn::history::JournalSet::ofFolder(journalsOf100kRecords());
    for (auto _ : state) {
        std::size_t bytes = 0;
        journals.writeEach(qzn::history::appendCsvLine, [&bytes](const std::string& block) { bytes += block.size(); });
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_CsvOf100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table of every record, after the reading: its columns measured, then its rows made.
void BM_TableOf100k(benchmark::State& state) {
    const qzn::history::JournalSet journals = qzn::history::JournalSet::ofFolder(journalsOf100kRecords());
    for (auto _ : state) {
        qzn::cli::HistoryTable table(qzn::TextLanguage::English);
        journals.forEach([&table](const qzn::history::UpdateRecord& record) { table.measure(record); });
        table.fit(120);
        std::size_t bytes = 0;
        journals.writeEach([&table](std::string& text, const qzn::history::UpdateRecord& record) { table.appendRow(text, record); },
                           [&bytes](const std::string& block) { bytes += block.size(); });
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_TableOf100k)->Unit(benchmark::kMillisecond)->UseRealTime();

// qzn900-update history over the 100,000 records, the whole program: the table, --csv, --json, a filter
// of one unit and the HTML report, each written to a file.
void BM_HistoryCommand100k(benchmark::State& state, const std::string& form) {
    const fs::path folder = journalsOf100kRecords();
    const std::string options = form == "--html" ? "--html '" + (folder / "report.html").string() + "'" : form;
    const std::string command = std::string(QZN_UPDATE_PROGRAM) + " history --history '" + folder.string() + "' " +
                                options + " > '" + (folder / "out.txt").string() + "' 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
    }
    fs::remove(folder / "out.txt");
    fs::remove(folder / "report.html");
}
BENCHMARK_CAPTURE(BM_HistoryCommand100k, table, std::string())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_HistoryCommand100k, csv, "--csv")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_HistoryCommand100k, json, "--json")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_HistoryCommand100k, one_unit, "--unit 1201F3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_HistoryCommand100k, html, "--html")->Unit(benchmark::kMillisecond)->UseRealTime();

// Recording one update as run does: the package's digests, then the start line and the end line, each
// appended and flushed to the disk.
void BM_RecordOneUpdate(benchmark::State& state) {
    const fs::path folder = freshFolder("qzn-bench-record");
    const std::wstring package = qzn::utf8ToWide(QZN_SAMPLE_PACKAGE);
    qzn::SystemClock clock;
    qzn::UpdateStatus status;
    qzn::cli::RunSummary summary;
    summary.outcome = qzn::Outcome::Succeeded;
    summary.statusCode = 0;
    summary.messageNumber = 1004;
    for (auto _ : state) {
        // The digests come with the package's one read.
        const qzn::PackageCheck check = qzn::checkUpdatePackage(package);
        qzn::cli::RunJournal journal(folder / "station.jsonl", "cli", qzn::packageFacts(*check.contents, check.control),
                                     [&state](const std::string& why) { state.SkipWithError(why.c_str()); });
        qzn::cli::UnitRecording recording(journal, clock, {L"0012ABCD", "", L"1.00"}, status);
        recording.finish(summary, {L"0012ABCD", "", L"1.00"});
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_RecordOneUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
