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
#include "cli/commands/commands.h"
#include "cli/commands/package_location.h"
#include "cli/commands/subcommand_driver.h"
#include "cli/commands/serial_text.h"
#include "cli/commands/usage_texts.h"
#include "cli/runs/first_find_notice.h"
#include "cli/runs/interrupt_handling.h"
#include "cli/runs/left_alone.h"
#include "cli/runs/run_trace.h"
#include "cli/runs/unit_reasons.h"
#include "cli/runs/unit_run.h"
#include "cli/runs/units_run.h"
#include "cli/view/json_lines.h"
#include "cli/view/package_report.h"
#include "cli/view/run_report.h"
#include "cli/view/run_summary.h"
#include "cli/view/run_view.h"
#include "cli/view/unit_board.h"
#include "comlib/settings_guidance.h"
#include "package/package_check.h"
#include "platform/clock.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "updater/unit_locator.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::cli {

namespace {

struct RunOptions {
    CommonOptions common;
    std::optional<std::wstring> packageDir;
    BackendOptions backend;
    bool all = false;                 // every connected unit, side by side
    std::optional<std::string> unit;  // the one unit with this serial number
    AnswerPolicy answers = AnswerPolicy::Ask;
    bool answersGiven = false;
    bool trace = false;
    bool fast = false;  // read each answer as soon as it arrives
    bool skipCurrent = false;  // leave the units already on the package's version as they are
};

RunOptions parseOptions(int argc, char** argv) {
    RunOptions options;
    ArgReader args(argc, argv);
    while (args.next()) {
        std::string text;
        if (takeCommonOption(args, options.common)) {
        } else if (args.value("--package", text)) {
            options.packageDir = ansiToWide(text);
        } else if (takeBackendOption(args, options.backend)) {
        } else if (args.value("--unit", text)) {
            if (!isSerialText(text)) {
                throw UsageError("--unit takes the unit's serial number as printed on it (hexadecimal digits), not '" +
                                 text + "'");
            }
            options.unit = text;
        } else if (args.is("--all")) {
            options.all = true;
        } else if (args.is("--yes") || args.is("--no")) {
            const AnswerPolicy policy = args.is("--yes") ? AnswerPolicy::Yes : AnswerPolicy::No;
            if (options.answersGiven && options.answers != policy) throw UsageError("--yes and --no exclude each other");
            options.answers = policy;
            options.answersGiven = true;
        } else if (args.is("--trace")) {
            options.trace = true;
        } else if (args.is("--fast")) {
            options.fast = true;
        } else if (args.is("--skip-current")) {
            options.skipCurrent = true;
        } else {
            throw UsageError("unexpected argument '" + args.arg() + "'");
        }
    }
    checkBackendOptions(options.backend);
    if (options.all && options.unit) throw UsageError("--all and --unit exclude each other");
    if (options.skipCurrent && !options.all && !options.unit) throw UsageError("--skip-current needs --all or --unit");
    return options;
}

// What plain run says under text 1031: the ways to update one of several units, or all of them.
constexpr const char* kSeveralUnitsNotice =
    "Several units are connected: update one with --unit SERIAL, or every one at once with --all "
    "(qzn900-update list shows them).";

// How a run ended: its summary, and whether its last JSON line is written already (the summary line of
// several units) or is still the result line to write.
struct RunEnd {
    RunSummary summary;
    bool lastLineWritten = false;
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
    PackageCheck package = checkUpdatePackage(location.dir);
    addControlFileNote(package, passedOverNote(location));
    if (!package.usable()) {
        printPackageProblems(out, package);
        report.write(backend);  // the emulated unit's report shows that nothing reached it
        return {badPackageSummary(package)};
    }
    const ImageSizes sizes{package.firmwareSize.value_or(0), package.bootLoaderSize.value_or(0)};
    const AnswerWait answerWait = options.fast ? AnswerWait::Prompt : AnswerWait::Paused;

    if (several) {
        const UnitsRunSettings settings{
            .control = package.control,
            .packageDir = location.dir,
            .sizes = sizes,
            .answerWait = answerWait,
            .answers = options.answers,
            .trace = options.trace,
            .language = language,
            .stop = stopRequest(),
            .pollClock = nullptr,
            .only = options.unit ? std::optional<std::wstring>(utf8ToWide(*options.unit)) : std::nullopt,
            .skipCurrent = options.skipCurrent,
            .sequenceRunning = setSequenceRunning};
        UnitBoard board(out, terminal);
        const InterruptHandlingScope interrupts(unitsInterruptHandling(board, events, language));
        const UnitsRunResult result = runUnits(backend, settings, board, events);
        if (stopRequest().load()) showStoppedOnRequest(language);
        std::fflush(out);
        report.write(backend);
        return {result.overall, events != nullptr};
    }

    // The one unit's record: the run's own, as each session among several has its own.
    UpdateStatus status;
    view.emplace(out, terminal, options.answers, status, backend.clock(), sizes, events, ViewStyle{language, {}},
                 ViewStop{&stopRequest(), setSequenceRunning});
    const auto showLine = [out](const std::wstring& line) { std::fprintf(out, "%s\n", wideToUtf8(line).c_str()); };
    ClaimingUnitLocator locator(backend.claims());
    // A unit already on the package's version is rewritten, as the dialog rewrites it, but not unsaid.
    FirstFindNotice noticingLocator(locator, [&] {
        if (!locator.firmwareVersionBefore().empty() && locator.firmwareVersionBefore() == package.control.firmwareVersion) {
            showLine(currentVersionNotice(backend, locator.serialFound(), status.portNumber.load(),
                                          package.control.firmwareVersion, language));
        }
    });
    UpdateContext ctx{.link = backend.link(),
                      .clock = backend.clock(),
                      .control = package.control,
                      .status = status,
                      .prompt = *view,
                      .packageDir = location.dir,
                      .answerWait = answerWait,
                      .locator = &noticingLocator};
    // The waiting loop polls in real time whatever the steps' clock is: on the virtual clock the worker
    // only moves its own time, so the loop neither spins nor waits for it.
    SystemClock pollClock;
    UpdateSession session(ctx, *view, pollClock, &stopRequest());
    const InterruptHandlingScope interrupts(unitInterruptHandling(events, language, [&] {
        RunSummary ended;
        ended.statusCode = status.code();
        ended.unitSerial = locator.serialFound();
        ended.unitSerialNumber = serialNumberOf(ended.unitSerial);
        ended.unitFirmwareVersionBefore = locator.firmwareVersionBefore();
        ended.port = status.portNumber.load();
        ended.device = ended.port > 0 ? backend.devicePath(ended.port) : std::string();
        return ended;
    }));
    const auto searchReasons = [&backend, &locator, language](bool several) {
        return plainRunSearchReasons(backend, locator.leftAlone(), several, language);
    };
    RunSummary summary = runUnit({.session = session,
                                  .status = status,
                                  .check = com::orvek::settingsGuidanceCheck(backend.channel(), backend.clock()),
                                  .stop = stopRequest(),
                                  .language = language,
                                  .showLine = showLine,
                                  .searchReasons = searchReasons,
                                  .bus = &backend,
                                  .serialFound = [&locator] { return locator.serialFound(); }});
    summary.unitFirmwareVersionBefore = locator.firmwareVersionBefore();
    if (!summary.reasons.empty()) {
        for (const ReasonLine& reason : summary.reasons) showLine(reason.text);
    } else {
        // The unit was found all the same: the ones left alone are only named.
        for (const UnitLeftAlone& unit : locator.leftAlone()) showLine(leftAloneNote(backend, unit, language));
    }
    if (summary.outcome == outcomeName(UpdateOutcome::SeveralUnits)) std::fprintf(out, "%s\n", kSeveralUnitsNotice);
    if (stopRequest().load()) showStoppedOnRequest(language);
    if (const auto line = unitSummaryLine(summary, package.control, language)) showLine(*line);
    std::fflush(out);
    report.write(backend);
    return {summary};
}

// The run and its last line: the result, unless the run wrote its summary line already. A usage error
// found on the way (a scenario that cannot be read) goes to the driver like one in the options.
int runToTheEnd(RunOptions& options, JsonLines* events, TextLanguage language) {
    RunSummary summary;
    bool lastLineWritten = false;
    try {
        RunEnd end = runUpdate(options, events, language);
        summary = std::move(end.summary);
        lastLineWritten = end.lastLineWritten;
    } catch (const UsageError&) {
        throw;
    } catch (const std::exception& e) {
        // Nothing in the run is meant to throw; if something does, the run has failed, and says so.
        std::fprintf(stderr, "qzn900-update run: %s\n", e.what());
        summary.outcome = stopRequest().load() ? "interrupted" : "failed";
        summary.text = utf8ToWide(e.what());
    }
    if (events && !lastLineWritten) events->result(summaryJson(summary));
    return exitCodeOf(summary.outcome);
}

}  // namespace

int runUpdateCommandLine(int argc, char** argv, TextLanguage language) {
    installInterruptHandlers();
    return driveSubcommand({"run", runUsage(), runHelp()}, argc, argv, [language](int argc, char** argv) {
        RunOptions options = parseOptions(argc, argv);
        return ReadCommandLine{options.common, [options, language](JsonLines* events) mutable {
                                   return runToTheEnd(options, events, language);
                               }};
    });
}

}  // namespace qzn::cli
