// qzn900-update run: one whole update of the connected unit, exactly as the Update button runs it,
// against the maker's link library (Windows), the POSIX serial devices (elsewhere) or an emulated unit.
// Unlike the button, it first checks the whole package, so that a bad one never reaches the unit, and it
// follows its unit by the serial number the unit gives at the search, claimed for this run, so that
// neither another unit nor another run can confirm or take over its update. With --all or --unit
// SERIAL, the units' sessions run side by side (units_run.h).
#include <cstdio>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <io.h>
#define QZN_ISATTY _isatty
#define QZN_FILENO _fileno
#else
#include <unistd.h>
#define QZN_ISATTY isatty
#define QZN_FILENO fileno
#endif

#include "cli/backends/interrupt.h"
#include "cli/backends/run_backend.h"
#include "cli/commands/backend_options.h"
#include "cli/commands/cli_options.h"
#include "cli/commands/history_options.h"
#include "cli/commands/commands.h"
#include "cli/commands/package_location.h"
#include "cli/commands/subcommand_driver.h"
#include "cli/commands/serial_text.h"
#include "cli/commands/usage_texts.h"
#include "cli/runs/interrupt_handling.h"
#include "cli/runs/run_trace.h"
#include "cli/runs/single_unit_run.h"
#include "cli/runs/unit_reasons.h"
#include "cli/runs/update_journal.h"
#include "cli/runs/units_run.h"
#include "cli/view/json_lines.h"
#include "cli/view/package_report.h"
#include "cli/view/run_summary.h"
#include "cli/view/signature_report.h"
#include "cli/view/sums_report.h"
#include "cli/view/run_view.h"
#include "cli/view/unit_board.h"
#include "cli/texts/cli_texts.h"
#include "history/journal_place.h"
#include "history/station.h"
#include "package/package_check.h"
#include "package/trusted_keys.h"
#include "platform/clock.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::cli {

namespace {

struct RunOptions {
    CommonOptions common;
    std::optional<std::wstring> packageDir;
    std::optional<std::wstring> trustedKeys;  // the folder of the station's trusted keys
    BackendOptions backend;
    bool all = false;                 // every connected unit, side by side
    std::optional<std::string> unit;  // the one unit with this serial number
    AnswerPolicy answers = AnswerPolicy::Ask;
    bool answersGiven = false;
    bool trace = false;
    bool fast = false;  // read each answer as soon as it arrives
    HistoryOptions history;
    bool skipCurrent = false;  // leave the units already on the package's version as they are
    bool allowOlder = false;   // write a package older than the unit's firmware all the same
    bool dryRun = false;       // everything up to the first block, then each unit's plan
};

RunOptions parseOptions(int argc, char** argv) {
    RunOptions options;
    ArgReader args(argc, argv);
    while (args.next()) {
        std::string text;
        if (takeCommonOption(args, options.common)) {
        } else if (takePackageOption(args, options.packageDir)) {
        } else if (takeTrustedKeysOption(args, options.trustedKeys)) {
        } else if (takeBackendOption(args, options.backend)) {
        } else if (takeHistoryOption(args, options.history, true)) {
        } else if (args.value("--unit", text)) {
            if (!isSerialText(text)) {
                throw UsageError(CliText::UsageUnitSerial, {ansiToWide(text)});
            }
            options.unit = text;
        } else if (args.is("--all")) {
            options.all = true;
        } else if (args.is("--yes") || args.is("--no")) {
            const AnswerPolicy policy = args.is("--yes") ? AnswerPolicy::Yes : AnswerPolicy::No;
            if (options.answersGiven && options.answers != policy) throw UsageError(CliText::UsageExclusive, {L"--yes", L"--no"});
            options.answers = policy;
            options.answersGiven = true;
        } else if (args.is("--trace")) {
            options.trace = true;
        } else if (args.is("--fast")) {
            options.fast = true;
        } else if (args.is("--skip-current")) {
            options.skipCurrent = true;
        } else if (args.is("--allow-older")) {
            options.allowOlder = true;
        } else if (args.is("--dry-run")) {
            options.dryRun = true;
        } else {
            throw UsageError(CliText::UsageUnexpectedArgument, {ansiToWide(args.arg())});
        }
    }
    checkBackendOptions(options.backend);
    if (options.all && options.unit) throw UsageError(CliText::UsageExclusive, {L"--all", L"--unit"});
    if (options.history.dir && options.history.off) throw UsageError(CliText::UsageExclusive, {L"--history", L"--no-history"});
    if (options.skipCurrent && !options.all && !options.unit) throw UsageError(CliText::UsageSkipCurrentAlone, {});
    if (options.dryRun && options.history.dir) throw UsageError(CliText::UsageExclusive, {L"--dry-run", L"--history"});
    // A dry run changes nothing, so it leaves no record either.
    if (options.dryRun) options.history.off = true;
    return options;
}

// The journal file of this run's records, or nothing for --no-history; whyNone gets why there is none
// when the records were wanted.
std::optional<std::filesystem::path> journalFile(const HistoryOptions& options, std::string& whyNone,
                                                 TextLanguage language) {
    if (options.off) return std::nullopt;
    const std::optional<std::filesystem::path> folder = historyFolder(options);
    if (!folder) {
        whyNone = wideToUtf8(cliText(CliText::HistoryNoFolder, language));
        return std::nullopt;
    }
    return *folder / history::stationFileName(history::stationName());
}

// Tells that a record could not be written: on standard error, and as an event under --json.
std::function<void(const std::string&)> journalWarning(JsonLines* events, TextLanguage language) {
    return [events, language](const std::string& why) {
        const std::wstring text = cliText(CliText::HistoryNotWritten, language, {utf8ToWide(why)});
        std::fprintf(stderr, "%s\n", wideToUtf8(text).c_str());
        if (events) events->warning(text);
    };
}

// A run that stopped at its package: one record that says so, without a unit.
void recordBadPackage(RunJournal& journal, Clock& clock, const RunSummary& summary, const std::optional<std::string>& unit) {
    if (!journal.keepsRecords()) return;
    const UnitFacts known{unit ? utf8ToWide(*unit) : std::wstring(), "", L""};
    const UpdateStatus status;
    UnitRecording recording(journal, clock, known, status);
    recording.finish(summary, known);
}

// How a run ended: its summary, and whether its last JSON line is written already (the summary line of
// several units) or is still the result line to write.
struct RunEnd {
    RunSummary summary;
    bool lastLineWritten = false;
    bool recordLost = false;  // a record of the run could not be written
};

// The run itself, once the options are read. out: where the texts go.
RunEnd runUpdate(RunOptions& options, JsonLines* events, TextLanguage language) {
    std::FILE* out = options.common.json ? stderr : stdout;
    const bool terminal = QZN_ISATTY(QZN_FILENO(out)) != 0;
    if (!options.answersGiven) {
        const bool canAsk = terminal && QZN_ISATTY(QZN_FILENO(stdin)) != 0;
        options.answers = canAsk ? AnswerPolicy::Ask : AnswerPolicy::No;
    }
    const bool several = options.all || options.unit;
    // With several units, what the trace says before the units are told apart belongs to none of them.
    std::optional<JsonLines> busEvents;
    if (several && events) busEvents.emplace(*events, JsonLines::NoUnit{});
    TraceSwitch trace(options.trace, busEvents ? &*busEvents : events);

    std::optional<RunView> view;
    const std::unique_ptr<UnitsBus> bus = openUnitsBus(options.backend, several ? Sessions::Several : Sessions::One,
                                                       [&view] { return !view || view->isCaughtUp(); });
    UnitsBus& backend = *bus;
    EmulatorReport report(options.backend.emulatorReportPath);

    const PackageLocation location = locatePackage(options.packageDir);
    PackageCheck package = checkUpdatePackage(location.dir, trustedKeysFolder(options.trustedKeys));
    addControlFileNote(package, passedOverNote(location, language));
    useLanguageForSums(package, language);
    useLanguageForSignature(package, language);
    std::string noJournalReason;
    const std::optional<std::filesystem::path> journalPath = journalFile(options.history, noJournalReason, language);
    const auto warn = journalWarning(events, language);
    if (!noJournalReason.empty()) warn(noJournalReason);
    // The package is read once, here: its check, every unit's record and every block sent are these bytes.
    PackageFacts facts = journalPath ? packageFacts(*package.contents, package.control) : PackageFacts{};
    if (package.signature.verdict == SignatureVerdict::Verified) facts.signerKeyId = package.signature.keyId;
    RunJournal journal(journalPath, "cli", std::move(facts), warn);
    if (!package.usable()) {
        printPackageProblems(out, package);
        report.write(backend);  // the emulated unit's report shows that nothing reached it
        RunSummary summary = badPackageSummary(package);
        if (auto refusal = signatureRefusal(package)) summary.reasons.push_back(std::move(*refusal));
        recordBadPackage(journal, backend.clock(), summary, options.unit);
        return {std::move(summary), false, journal.recordLost() || !noJournalReason.empty()};
    }
    const ImageSizes sizes{package.firmwareSize.value_or(0), package.bootLoaderSize.value_or(0)};
    const AnswerWait answerWait = options.fast ? AnswerWait::Prompt : AnswerWait::Paused;

    if (several) {
        const UnitsRunSettings settings{
            .control = package.control,
            .package = *package.contents,
            .sizes = sizes,
            .answerWait = answerWait,
            .answers = options.answers,
            .trace = options.trace,
            .language = language,
            .stop = stopRequest(),
            .pollClock = nullptr,
            .only = options.unit ? std::optional<std::wstring>(utf8ToWide(*options.unit)) : std::nullopt,
            .skipCurrent = options.skipCurrent,
            .allowOlder = options.allowOlder,
            .dryRun = options.dryRun,
            .sequenceRunning = setSequenceRunning,
            .journal = &journal};
        UnitBoard board(out, terminal);
        const InterruptHandlingScope interrupts(unitsInterruptHandling(board, events, &journal, language));
        const UnitsRunResult result = runUnits(backend, settings, board, events);
        if (stopRequest().load()) showStoppedOnRequest(language);
        std::fflush(out);
        report.write(backend);
        return {result.overall, events != nullptr, journal.recordLost() || !noJournalReason.empty()};
    }

    // The one unit's record: the run's own, as each session among several has its own.
    UpdateStatus status;
    view.emplace(out, terminal, options.answers, status, backend.clock(), sizes, events, ViewStyle{language, {}},
                 ViewStop{&stopRequest(), setSequenceRunning});
    const RunSummary summary = runSingleUnit(backend, *view, status,
                                             {.control = package.control,
                                              .package = *package.contents,
                                              .answerWait = answerWait,
                                              .language = language,
                                              .stop = stopRequest(),
                                              .journal = journal,
                                              .out = out,
                                              .columns = columnsFor(out),
                                              .allowOlder = options.allowOlder,
                                              .dryRun = options.dryRun},
                                             report, events);
    return {summary, false, journal.recordLost() || !noJournalReason.empty()};
}

// The run and its last line: the result, unless the run wrote its summary line already. A usage error
// found on the way (a scenario that cannot be read) goes to the driver like one in the options.
int runToTheEnd(RunOptions& options, JsonLines* events, TextLanguage language) {
    RunSummary summary;
    bool lastLineWritten = false;
    bool recordLost = false;
    try {
        RunEnd end = runUpdate(options, events, language);
        summary = std::move(end.summary);
        lastLineWritten = end.lastLineWritten;
        recordLost = end.recordLost;
    } catch (const UsageError&) {
        throw;
    } catch (const std::exception& e) {
        // Nothing in the run is meant to throw; if something does, the run has failed, and says so.
        std::fprintf(stderr, "qzn900-update run: %s\n", e.what());
        summary.outcome = stopRequest().load() ? Outcome::Interrupted : Outcome::Failed;
        summary.text = utf8ToWide(e.what());
    }
    if (events && !lastLineWritten) {
        picojson::object result = summaryJson(summary);
        // Only a record that is missing is said, so that a run's result keeps the form list's has.
        if (recordLost) result["recordWritten"] = picojson::value(false);
        events->result(result);
    }
    // A run that would end in success says with its exit that its record is missing, so that no script
    // takes an update without its record for a whole one.
    const int code = exitCodeOf(summary.outcome);
    return code == 0 && recordLost ? kRecordLostExitCode : code;
}

}  // namespace

int runUpdateCommandLine(int argc, char** argv, TextLanguage language) {
    installInterruptHandlers();
    return driveSubcommand({"run", HelpTopic::Run, language}, argc, argv, [language](int argc, char** argv) {
        RunOptions options = parseOptions(argc, argv);
        return ReadCommandLine{options.common, [options, language](JsonLines* events) mutable {
                                   return runToTheEnd(options, events, language);
                               }};
    });
}

}  // namespace qzn::cli
