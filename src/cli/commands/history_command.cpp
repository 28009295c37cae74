// qzn900-update history: the records that the updates left in the journal folder, every station's file
// merged by time, filtered by unit, time and outcome, as a table, JSON lines, CSV or a one-file HTML report.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

#include "cli/commands/cli_options.h"
#include "cli/commands/commands.h"
#include "cli/commands/history_options.h"
#include "cli/commands/serial_text.h"
#include "cli/commands/subcommand_driver.h"
#include "cli/commands/usage_texts.h"
#include "cli/texts/cli_texts.h"
#include "cli/view/history_html.h"
#include "cli/view/history_table.h"
#include "cli/view/json_lines.h"
#include "cli/view/terminal_width.h"
#include "history/csv_form.h"
#include "history/journal_reader.h"
#include "history/record_filter.h"
#include "history/record_time.h"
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

void warnOfSkipped(const history::JournalReading& reading, TextLanguage language) {
    for (const history::SkippedLine& line : reading.skipped) {
        const std::wstring text = cliText(CliText::HistorySkippedLine, language,
                                          {line.file.wstring(), std::to_wstring(line.lineNumber)});
        std::fprintf(stderr, "%s\n", wideToUtf8(text).c_str());
    }
    for (const std::string& file : reading.unreadable) {
        std::fprintf(stderr, "%s\n", wideToUtf8(cliText(CliText::HistoryUnreadable, language, {utf8ToWide(file)})).c_str());
    }
}

// The one-file report of the records, written beside FILE and renamed over it, so that a report cut short
// never stands in for a whole one.
int writeReport(const std::string& file, const std::vector<picojson::object>& records, TextLanguage language) {
    const std::filesystem::path path = std::filesystem::u8path(file);
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (out) writeHistoryHtml(out, records, language, history::utcTimestamp(history::wallClockMs()));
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
                                           {utf8ToWide(file), std::to_wstring(records.size())})).c_str());
    return 0;
}

int showHistory(const HistoryCommandOptions& options, bool json, TextLanguage language) {
    const std::optional<std::filesystem::path> folder = historyFolder(options.history);
    if (!folder) {
        std::fprintf(stderr, "qzn900-update history: %s\n", wideToUtf8(cliText(CliText::HistoryNoFolder, language)).c_str());
        return 2;
    }
    history::JournalReading reading = history::readJournals(*folder);
    warnOfSkipped(reading, language);
    const std::vector<picojson::object> records = history::filterRecords(std::move(reading.records), options.filter);
    if (options.htmlFile) return writeReport(*options.htmlFile, records, language);
    if (json) {
        std::string out;
        for (const picojson::object& record : records) out += jsonLine(record) + "\n";
        std::fwrite(out.data(), 1, out.size(), stdout);
    } else if (options.csv) {
        std::ios::sync_with_stdio(false);
        history::writeCsv(std::cout, records);
        std::cout.flush();
    } else if (records.empty()) {
        std::printf("%s\n", wideToUtf8(cliText(CliText::HistoryNone, language)).c_str());
    } else {
        for (const std::wstring& line : historyTable(records, terminalColumns(stdout), language)) {
            std::printf("%s\n", wideToUtf8(line).c_str());
        }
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
