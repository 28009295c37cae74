// qzn900-update history: the records that the updates left in the journal folder, every station's file
// merged by time, filtered by unit, time and outcome, as a table, JSON lines, CSV or a one-file HTML report.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "cli/commands/cli_options.h"
#include "cli/commands/commands.h"
#include "cli/commands/history_options.h"
#include "cli/commands/serial_text.h"
#include "cli/commands/subcommand_driver.h"
#include "cli/commands/usage_texts.h"
#include "cli/texts/cli_texts.h"
#include "cli/view/binary_output.h"
#include "cli/view/history_digest.h"
#include "cli/view/history_html.h"
#include "cli/view/history_table.h"
#include "cli/view/terminal_width.h"
#include "history/csv_form.h"
#include "history/journal_reader.h"
#include "history/record_filter.h"
#include "history/record_time.h"
#include "history/update_record.h"
#include "platform/text_convert.h"
#include "updater/unit_ports.h"

namespace qzn::cli {

namespace {

constexpr std::array kOutcomes{"success", "failed",     "no-unit",     "several-units", "power",
                               "interrupted", "unfinished", "bad-package", "skipped"};

enum class HistoryForm { Table, JsonLines, Csv };

struct HistoryCommandOptions {
    CommonOptions common;
    HistoryOptions history;
    std::optional<std::string> unit;
    history::RecordFilter filter;
    bool csv = false;
    std::optional<std::string> htmlFile;  // --html FILE: the one-file report
};

std::string timeOption(const char* name, const std::string& text, history::Bound bound) {
    const std::optional<std::string> bound_ = history::timeBound(text, bound);
    if (!bound_) throw UsageError(CliText::HistoryBadTime, {utf8ToWide(name), ansiToWide(text)});
    return *bound_;
}

HistoryCommandOptions parseOptions(int argc, char** argv) {
    HistoryCommandOptions options;
    ArgReader args(argc, argv);
    while (args.next()) {
        std::string text;
        if (takeCommonOption(args, options.common)) {
        } else if (takeHistoryOption(args, options.history, false)) {
        } else if (args.value("--unit", text)) {
            if (!isSerialText(text)) throw UsageError(CliText::UsageUnitSerial, {ansiToWide(text)});
            options.unit = text;
        } else if (args.value("--since", text)) {
            options.filter.since = timeOption("--since", text, history::Bound::Since);
        } else if (args.value("--until", text)) {
            options.filter.until = timeOption("--until", text, history::Bound::Until);
        } else if (args.value("--outcome", text)) {
            if (std::find(kOutcomes.begin(), kOutcomes.end(), text) == kOutcomes.end()) {
                std::wstring names;
                for (const char* name : kOutcomes) names += (names.empty() ? L"" : L", ") + utf8ToWide(name);
                throw UsageError(CliText::HistoryBadOutcome, {names, ansiToWide(text)});
            }
            options.filter.outcome = text;
        } else if (args.is("--csv")) {
            options.csv = true;
        } else if (args.value("--html", text)) {
            options.htmlFile = text;
        } else {
            throw UsageError(CliText::UsageUnexpectedArgument, {ansiToWide(args.arg())});
        }
    }
    if (options.csv && options.common.json) throw UsageError(CliText::UsageExclusive, {L"--json", L"--csv"});
    if (options.htmlFile && (options.csv || options.common.json)) {
        throw UsageError(CliText::UsageExclusive, {L"--html", options.csv ? L"--csv" : L"--json"});
    }
    if (options.unit) {
        // The same rule as run --unit: hexadecimal digits, any case, leading zeros aside.
        options.filter.unit = [wanted = serialKey(utf8ToWide(*options.unit))](const std::string& serial) {
            return !serial.empty() && serialKey(utf8ToWide(serial)) == wanted;
        };
    }
    return options;
}

void warnOfSkipped(const history::JournalSet& journals, TextLanguage language) {
    for (const history::SkippedLine& line : journals.skipped()) {
        const std::wstring text = cliText(CliText::HistorySkippedLine, language,
                                          {line.file.wstring(), std::to_wstring(line.lineNumber)});
        std::fprintf(stderr, "%s\n", wideToUtf8(text).c_str());
    }
    for (const std::string& file : journals.unreadable()) {
        std::fprintf(stderr, "%s\n", wideToUtf8(cliText(CliText::HistoryUnreadable, language, {utf8ToWide(file)})).c_str());
    }
}

// The one-file report of the records, written beside FILE and renamed over it, so that a report cut short
// never stands in for a whole one.
int writeReport(const std::string& file, const history::JournalSet& journals, TextLanguage language) {
    // What the report shows of each record, read a block at a time on every core.
    std::vector<UpdateRecordView> views(journals.size());
    journals.eachInBlocks([&views](std::size_t, std::size_t place, const history::UpdateRecord& record) {
        views[place] = readUpdateRecord(record);
    });
    const std::size_t count = views.size();
    const HistoryDigest digest = digestHistory(std::move(views));
    const std::filesystem::path path = std::filesystem::u8path(file);
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (out) writeHistoryHtml(out, digest, language, history::utcTimestamp(history::wallClockMs()));
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            std::fprintf(stderr, "qzn900-update history: %s\n",
                         wideToUtf8(cliText(CliText::HistoryReportNotWritten, language, {utf8ToWide(file)})).c_str());
            return 2;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) {
        std::filesystem::remove(partial, error);
        std::fprintf(stderr, "qzn900-update history: %s\n",
                     wideToUtf8(cliText(CliText::HistoryReportNotWritten, language, {utf8ToWide(file)})).c_str());
        return 2;
    }
    std::printf("%s\n", wideToUtf8(cliText(CliText::HistoryReportWritten, language,
                                           {utf8ToWide(file), std::to_wstring(count)})).c_str());
    return 0;
}

int showHistory(const HistoryCommandOptions& options, bool json, TextLanguage language) {
    const std::optional<std::filesystem::path> folder = historyFolder(options.history);
    if (!folder) {
        std::fprintf(stderr, "qzn900-update history: %s\n", wideToUtf8(cliText(CliText::HistoryNoFolder, language)).c_str());
        return 2;
    }
    const history::RecordFilter& filter = options.filter;
    const history::JournalSet journals = history::JournalSet::ofFolder(
        *folder, [&filter](const history::UpdateRecord& record) { return history::passes(record, filter); });
    warnOfSkipped(journals, language);
    if (options.htmlFile) return writeReport(*options.htmlFile, journals, language);
    const auto write = [](const std::string& block) { std::fwrite(block.data(), 1, block.size(), stdout); };
    if (json || options.csv) writeBytesAsTheyAre(stdout);
    if (json) {
        journals.writeEach(history::appendJournalLine, write);
    } else if (options.csv) {
        write(history::csvHeader());
        journals.writeEach(history::appendCsvLine, write);
    } else if (journals.size() == 0) {
        std::printf("%s\n", wideToUtf8(cliText(CliText::HistoryNone, language)).c_str());
    } else {
        // The columns measured a block of records at a time on every core, then fitted.
        std::vector<HistoryTable> measured(journals.blocks(), HistoryTable(language));
        journals.eachInBlocks([&measured](std::size_t block, std::size_t, const history::UpdateRecord& record) {
            measured[block].measure(record);
        });
        HistoryTable table(language);
        for (const HistoryTable& block : measured) table.measure(block);
        table.fit(terminalColumns(stdout));
        write(table.header() + "\n");
        journals.writeEach(
            [&table](std::string& text, const history::UpdateRecord& record) {
                table.appendRow(text, record);
                text += '\n';
            },
            write);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int runHistoryCommand(int argc, char** argv, TextLanguage language) {
    return driveSubcommand({"history", HelpTopic::History, language}, argc, argv, [language](int argc, char** argv) {
        HistoryCommandOptions options = parseOptions(argc, argv);
        return ReadCommandLine{options.common, [options, language](JsonLines* events) {
                                   return showHistory(options, events != nullptr, language);
                               }};
    });
}

}  // namespace qzn::cli
