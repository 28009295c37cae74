// qzn900-update history: the records that the updates left in the journal folder, every station's file
// merged by time, filtered by unit, time and outcome, as a table, JSON lines, CSV or a one-file HTML report.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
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
#include "cli/view/terminal_text.h"
#include "cli/view/terminal_width.h"
#include "history/csv_form.h"
#include "history/journal_reader.h"
#include "history/journal_verify.h"
#include "history/record_filter.h"
#include "history/record_time.h"
#include "history/update_record.h"
#include "package/file_replace.h"
#include "platform/text_convert.h"
#include "updater/unit_ports.h"

namespace qzn::cli {

namespace {

constexpr std::array kOutcomes{"success", "failed",     "no-unit",     "several-units", "power",
                               "interrupted", "unfinished", "bad-package", "skipped",      "older-package"};

enum class HistoryForm { Table, JsonLines, Csv };

struct HistoryCommandOptions {
    CommonOptions common;
    HistoryOptions history;
    std::optional<std::string> unit;
    history::RecordFilter filter;
    bool csv = false;
    std::optional<std::string> htmlFile;  // --html FILE: the one-file report
    bool verify = false;                  // --verify: each journal's chain of lines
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
        } else if (args.is("--verify")) {
            options.verify = true;
        } else {
            throw UsageError(CliText::UsageUnexpectedArgument, {ansiToWide(args.arg())});
        }
    }
    if (options.csv && options.common.json) throw UsageError(CliText::UsageExclusive, {L"--json", L"--csv"});
    if (options.htmlFile && (options.csv || options.common.json)) {
        throw UsageError(CliText::UsageExclusive, {L"--html", options.csv ? L"--csv" : L"--json"});
    }
    if (options.verify && (options.csv || options.common.json || options.htmlFile)) {
        throw UsageError(CliText::UsageExclusive,
                         {L"--verify", options.csv ? L"--csv" : options.common.json ? L"--json" : L"--html"});
    }
    if (options.unit) {
        // The same rule as run --unit: hexadecimal digits, any case, leading zeros aside.
        options.filter.unit = [wanted = serialKey(utf8ToWide(*options.unit))](const std::string& serial) {
            return !serial.empty() && serialKey(utf8ToWide(serial)) == wanted;
        };
    }
    return options;
}

// "14,128,180": a count of lines as a person reads it.
std::wstring grouped(std::size_t count) {
    std::wstring digits = std::to_wstring(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, L",");
    return digits;
}

std::wstring shownPath(const std::filesystem::path& file) { return utf8ToWide(blankControls(wideToUtf8(file.wstring()))); }

void warn(CliText id, TextLanguage language, std::initializer_list<std::wstring> args) {
    std::fprintf(stderr, "%s\n", wideToUtf8(cliText(id, language, args)).c_str());
}

// What the reading passed over, the first few lines of each file one by one and the rest counted, so
// that a file of junk costs a few lines of warnings, not one for each of its lines.
void warnOfSkipped(const history::JournalSet& journals, TextLanguage language) {
    for (const history::SkippedLine& line : journals.skipped()) {
        const CliText id = line.fault == history::LineFault::TooLong   ? CliText::HistoryLineTooLong
                           : line.fault == history::LineFault::BadTime ? CliText::HistoryLineBadTime
                                                                       : CliText::HistorySkippedLine;
        warn(id, language, {shownPath(line.file), std::to_wstring(line.lineNumber)});
    }
    for (const history::UnlistedLines& more : journals.skippedUnlisted()) {
        warn(CliText::HistoryMoreSkipped, language, {grouped(more.count), shownPath(more.file)});
    }
    for (const history::SkippedLine& line : journals.replaced()) {
        warn(CliText::HistoryLineReplaced, language, {shownPath(line.file), std::to_wstring(line.lineNumber)});
    }
    for (const history::UnlistedLines& more : journals.replacedUnlisted()) {
        warn(CliText::HistoryMoreReplaced, language, {grouped(more.count), shownPath(more.file)});
    }
    for (const history::RepeatedId& repeated : journals.repeatedIds()) {
        warn(CliText::HistoryRepeatedId, language,
             {utf8ToWide(blankControls(repeated.id.substr(0, 200))), shownPath(repeated.file), shownPath(repeated.otherFile)});
    }
    if (journals.repeatedUnlisted() > 0) warn(CliText::HistoryMoreRepeated, language, {grouped(journals.repeatedUnlisted())});
    for (const std::string& file : journals.unreadable()) {
        warn(CliText::HistoryUnreadable, language, {utf8ToWide(blankControls(file))});
    }
}

// The chain of each journal as one line, and whether every file that chains is whole.
struct ChainFindings {
    std::vector<std::wstring> lines;
    std::wstring problems;     // the lines of the files not verified, joined
    bool broken = false;       // a file edited, or unreadable
    bool unverified = false;   // a file without its chain
};

ChainFindings checkChains(const std::filesystem::path& folder, TextLanguage language) {
    ChainFindings findings;
    for (const history::JournalChain& chain : history::checkJournalChains(folder)) {
        const std::wstring file = shownPath(chain.file);
        switch (chain.state) {
            case history::JournalChain::State::Verified:
                findings.lines.push_back(cliText(CliText::HistoryChainVerified, language, {file, grouped(chain.lines)}));
                break;
            case history::JournalChain::State::NotChained:
                findings.unverified = true;
                findings.lines.push_back(cliText(CliText::HistoryChainNotChained, language, {file}));
                break;
            case history::JournalChain::State::Broken:
                findings.broken = true;
                findings.lines.push_back(cliText(CliText::HistoryChainBroken, language,
                                                 {file, std::to_wstring(chain.brokenAt), std::to_wstring(chain.brokenAt - 1)}));
                break;
            case history::JournalChain::State::Unreadable:
                findings.broken = true;
                findings.lines.push_back(cliText(CliText::HistoryChainUnreadable, language, {file, utf8ToWide(chain.why)}));
                break;
        }
        if (chain.state != history::JournalChain::State::Verified) {
            findings.problems += (findings.problems.empty() ? L"" : L" ") + findings.lines.back();
        }
    }
    return findings;
}

// history --verify: a line for each journal; 1 when any was edited or could not be read.
int verifyJournals(const std::filesystem::path& folder, TextLanguage language) {
    const ChainFindings findings = checkChains(folder, language);
    for (const std::wstring& line : findings.lines) std::printf("%s\n", wideToUtf8(line).c_str());
    std::fflush(stdout);
    return findings.broken ? 1 : 0;
}

void reportNotWritten(const std::string& file, const std::string& why, TextLanguage language) {
    std::fprintf(stderr, "qzn900-update history: %s\n",
                 wideToUtf8(cliText(CliText::HistoryReportNotWritten, language, {utf8ToWide(file)})).c_str());
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
}

// The one-file report of the records, written into a new file of its own beside FILE and renamed over
// it, so that a report cut short never stands in for a whole one and nothing placed beside FILE is
// written through.
int writeReport(const std::string& file, const std::filesystem::path& folder, const history::JournalSet& journals,
                TextLanguage language) {
    // What the report shows of each record, read a block at a time on every core.
    std::vector<UpdateRecordView> views(journals.size());
    journals.eachInBlocks([&views](std::size_t, std::size_t place, const history::UpdateRecord& record) {
        views[place] = readUpdateRecord(record);
    });
    const std::size_t count = views.size();
    HistoryDigest digest = digestHistory(std::move(views));
    const ChainFindings chains = checkChains(folder, language);
    digest.recordsVerified = !chains.broken && !chains.unverified;
    digest.verification = digest.recordsVerified ? cliText(CliText::ReportRecordsVerified, language)
                                                 : cliText(CliText::ReportRecordsNotVerified, language, {chains.problems});
    std::ostringstream page;
    writeHistoryHtml(page, digest, language, history::utcTimestamp(history::wallClockMs()));
    std::string why;
    if (!replaceFileContent(std::filesystem::u8path(file).wstring(), page.str(), &why)) {
        reportNotWritten(file, why, language);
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
    if (options.verify) return verifyJournals(*folder, language);
    const history::RecordFilter& filter = options.filter;
    const history::JournalSet journals = history::JournalSet::ofFolder(
        *folder, [&filter](const history::UpdateRecord& record) { return history::passes(record, filter); });
    warnOfSkipped(journals, language);
    // A journal that could not be read is records not shown: the exit says so, whatever was shown.
    const int shown = journals.unreadable().empty() ? 0 : 1;
    if (options.htmlFile) {
        const int written = writeReport(*options.htmlFile, *folder, journals, language);
        return written != 0 ? written : shown;
    }
    const auto write = [](const std::string& block) { std::fwrite(block.data(), 1, block.size(), stdout); };
    if (json || options.csv) writeBytesAsTheyAre(stdout);
    if (json) {
        journals.writeEach(history::appendJournalLine, write);
    } else if (options.csv) {
        write(history::csvHeader());
        journals.writeEach(history::appendCsvLine, write);
    } else if (journals.size() == 0) {
        // "No update records." only when no journal was passed over.
        if (shown == 0) std::printf("%s\n", wideToUtf8(cliText(CliText::HistoryNone, language)).c_str());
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
    return shown;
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
