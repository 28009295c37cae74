// qzn900-update run: one whole update of the connected unit, exactly as the Update button runs it,
// against the maker's link library (Windows), the POSIX serial devices (elsewhere) or an emulated unit.
// Unlike the button, it first checks the whole package, so that a bad one never reaches the unit.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#define QZN_ISATTY _isatty
#define QZN_FILENO _fileno
#else
#include <unistd.h>
#define QZN_ISATTY isatty
#define QZN_FILENO fileno
#endif

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/json_lines.h"
#include "cli/package_location.h"
#include "cli/package_report.h"
#include "cli/paced_clock.h"
#include "cli/run_report.h"
#include "cli/run_summary.h"
#include "cli/terminal_view.h"
#include "cli/usage_texts.h"
#include "comlib/settings_guidance.h"
#include "log/log_channel.h"
#include "log/stderr_log_sink.h"
#include "package/package_check.h"
#include "package/package_file.h"
#include "platform/clock.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

#if defined(QZN_HAVE_EMULATOR)
#include "emulator/emulator.h"
#endif
#if defined(_WIN32)
#include "platform/library_loader.h"
#else
#include "cli/serial_search_report.h"
#include "updater/serial_posix.h"
#endif

namespace qzn::cli {

namespace {

struct RunOptions {
    CommonOptions common;
    std::optional<std::wstring> packageDir;
    std::string scenarioPath;
    std::string clock;  // "virtual" or "real" (only with --emulate); empty: real
    std::string serialPorts;
    std::string emulatorReportPath;
    AnswerPolicy answers = AnswerPolicy::Ask;
    bool answersGiven = false;
    bool trace = false;
    bool fast = false;  // read each answer as soon as it arrives
};

RunOptions parseOptions(int argc, char** argv) {
    RunOptions options;
    ArgReader args(argc, argv);
    while (args.next()) {
        std::string text;
        if (takeCommonOption(args, options.common)) {
        } else if (args.value("--package", text)) {
            options.packageDir = ansiToWide(text);
        } else if (args.value("--emulate", options.scenarioPath) || args.value("--clock", options.clock) ||
                   args.value("--serial-ports", options.serialPorts) ||
                   args.value("--emulator-report", options.emulatorReportPath)) {
        } else if (args.is("--yes") || args.is("--no")) {
            const AnswerPolicy policy = args.is("--yes") ? AnswerPolicy::Yes : AnswerPolicy::No;
            if (options.answersGiven && options.answers != policy) throw UsageError("--yes and --no exclude each other");
            options.answers = policy;
            options.answersGiven = true;
        } else if (args.is("--trace")) {
            options.trace = true;
        } else if (args.is("--fast")) {
            options.fast = true;
        } else {
            throw UsageError("unexpected argument '" + args.arg() + "'");
        }
    }
    if (!options.scenarioPath.empty() && !options.serialPorts.empty()) {
        throw UsageError("--emulate and --serial-ports exclude each other");
    }
    if (!options.clock.empty() && options.scenarioPath.empty()) {
        throw UsageError("--clock is only for an emulated unit (--emulate)");
    }
    if (!options.emulatorReportPath.empty() && options.scenarioPath.empty()) {
        throw UsageError("--emulator-report is only for an emulated unit (--emulate)");
    }
    if (!options.clock.empty() && options.clock != "virtual" && options.clock != "real") {
        throw UsageError("--clock takes virtual or real, not '" + options.clock + "'");
    }
    return options;
}

// The link to the unit for this run, and whatever has to live as long as it.
struct Backend {
    std::unique_ptr<Clock> clock;
#if defined(QZN_HAVE_EMULATOR)
    std::unique_ptr<emu::Emulator> emulator;
#endif
    std::unique_ptr<UsbSerialLink> ownLink;
    UsbSerialLink* link = nullptr;
    std::unique_ptr<CommandChannel> ownChannel;
    CommandChannel* channel = nullptr;  // null: this system has no command channel
#if !defined(_WIN32)
    PosixSerialLink* serialDevices = nullptr;  // the link, when it is the POSIX serial devices
#endif
};

// The settings check after a successful update, over the backend's command channel. Without one (POSIX
// serial devices) the check fails as an unreachable channel does.
SettingsCheck settingsCheck(Backend& backend) {
    return [&backend](std::uint32_t serial) {
        if (backend.channel == nullptr) throw std::runtime_error("no command channel on this system");
        return com::orvek::ftpSettingsNeedGuidance(*backend.channel, *backend.clock, serial);
    };
}

#if defined(QZN_HAVE_EMULATOR)
// The scenario file, read as a package file is (so that a folder or a FIFO is refused with its reason).
emu::Scenario readScenario(const std::string& path) {
    std::string whyNot;
    const auto bytes = readPackageFile(utf8ToWide(path), &whyNot);
    if (!bytes) throw UsageError("cannot read the scenario " + path + ": " + whyNot, false);
    try {
        return emu::parseScenario(std::string(bytes->begin(), bytes->end()));
    } catch (const std::exception& e) {
        // The reader's own messages start with "scenario: ".
        std::string what = e.what();
        if (what.rfind("scenario: ", 0) == 0) what.erase(0, 10);
        throw UsageError("the scenario " + path + " is not valid: " + what, false);
    }
}
#endif

// Sets up the clock and the link to the unit, without a byte to any unit yet; a scenario that cannot be
// read, or a link that this build or system does not have, is a usage error that says so. caughtUp
// paces a virtual clock.
void openBackend(const RunOptions& options, Backend& backend, std::function<bool()> caughtUp) {
    if (options.clock == "virtual") {
        backend.clock = std::make_unique<PacedVirtualClock>(std::move(caughtUp));
    } else {
        backend.clock = std::make_unique<SystemClock>();
    }
    if (!options.scenarioPath.empty()) {
#if defined(QZN_HAVE_EMULATOR)
        backend.emulator = std::make_unique<emu::Emulator>(readScenario(options.scenarioPath), *backend.clock);
        backend.link = &backend.emulator->usbSerialLink();
        backend.channel = &backend.emulator->commandChannel();
        return;
#else
        throw UsageError("this build has no emulator (--emulate)");
#endif
    }
#if defined(_WIN32)
    if (!options.serialPorts.empty()) throw UsageError("--serial-ports is not available on Windows");
    std::wstring error;
    backend.ownLink = loadUsbSerialLink(error);
    if (backend.ownLink) backend.ownChannel = loadCommandChannel(error);
    if (!backend.ownLink || !backend.ownChannel) throw UsageError(wideToUtf8(error), false);
    backend.channel = backend.ownChannel.get();
#else
    auto serial = std::make_unique<PosixSerialLink>(options.serialPorts);
    backend.serialDevices = serial.get();
    backend.ownLink = std::move(serial);
#endif
    backend.link = backend.ownLink.get();
}

// Where --emulator-report goes: opened before the run, so that a path that cannot be written is told at
// once, not found out (or missed) at the end.
class EmulatorReport {
public:
    explicit EmulatorReport(const std::string& path) : m_path(path) {
        if (path.empty()) return;
        m_out.open(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
        if (!m_out) {
            throw UsageError("cannot write the emulator report " + path + ": " +
                                 std::error_code(errno, std::generic_category()).message(),
                             false);
        }
    }

    void write(const Backend& backend) {
#if defined(QZN_HAVE_EMULATOR)
        if (!m_out.is_open() || !backend.emulator) return;
        m_out << backend.emulator->reportJson() << "\n";
        m_out.flush();
        if (!m_out) std::fprintf(stderr, "qzn900-update run: writing the emulator report %s failed\n", m_path.c_str());
        m_out.close();
#endif
    }

private:
    std::string m_path;
    std::ofstream m_out;
};

// The trace with --json: each line on standard error as without it, and as a "log" event.
class TraceEvents final : public LogSink {
public:
    explicit TraceEvents(JsonLines& events) : m_events(events) {}
    long write(const LogRecord& record) override {
        m_stderr.write(record);
        m_events.log(decodeLogRecordText(record));
        return static_cast<long>(record.size());
    }

private:
    JsonLines& m_events;
    StderrLogSink m_stderr;
};

// The trace switched on for one run, and off again whichever way the run ends.
class TraceSwitch {
public:
    TraceSwitch(bool on, JsonLines* events) {
        if (!on) return;
        if (events) m_events.emplace(*events);
        setLogSink(m_events ? static_cast<LogSink*>(&*m_events) : &m_stderr);
        logEnabled.store(1);
    }
    ~TraceSwitch() { setLogSink(nullptr); }

private:
    StderrLogSink m_stderr;
    std::optional<TraceEvents> m_events;
};

RunSummary badPackage(const PackageCheck& check) {
    RunSummary summary;
    summary.outcome = "bad-package";
    const PackageProblem& first = check.problems.front();
    summary.text = loadResString(problemTextId(first.item));
    // An image that cannot be read is what the update itself would have failed with (-2); a control
    // file has no code of its own.
    if (first.item != PackageItem::ControlFile) summary.statusCode = ERR_IMAGE_OPEN;
    summary.reason = joinedReasons(check);
    return summary;
}

// Why the unit search found no unit, or several, when the backend can tell.
std::string unitSearchReason(const Backend& backend) {
#if !defined(_WIN32)
    if (backend.serialDevices != nullptr) {
        return serialSearchReason(backend.serialDevices->searched(), backend.serialDevices->candidates(),
                                  backend.serialDevices->openErrors());
    }
#endif
    return {};
}

// The run itself, once the options are read. out: where the texts go.
RunSummary runUpdate(RunOptions& options, JsonLines* events, TextLanguage language) {
    std::FILE* out = options.common.json ? stderr : stdout;
    const bool terminal = QZN_ISATTY(QZN_FILENO(out)) != 0;
    if (!options.answersGiven) {
        const bool canAsk = terminal && QZN_ISATTY(QZN_FILENO(stdin)) != 0;
        options.answers = canAsk ? AnswerPolicy::Ask : AnswerPolicy::No;
    }
    TraceSwitch trace(options.trace, events);

    std::optional<TerminalView> view;
    const auto caughtUp = [&view] { return !view || view->isCaughtUp(); };
    Backend backend;
    openBackend(options, backend, caughtUp);
    EmulatorReport report(options.emulatorReportPath);

    const PackageLocation location = locatePackage(options.packageDir);
    PackageCheck package = checkUpdatePackage(location.dir);
    addControlFileNote(package, passedOverNote(location));
    if (!package.usable()) {
        printPackageProblems(out, package);
        report.write(backend);  // the emulated unit's report shows that nothing reached it
        return badPackage(package);
    }

    UpdateStatus& status = updateStatus();
    const ImageSizes sizes{package.firmwareSize.value_or(0), package.bootLoaderSize.value_or(0)};
    view.emplace(out, terminal, options.answers, status, *backend.clock, sizes, events, ViewStyle{language, {}});
    UpdateContext ctx{*backend.link, *backend.clock, package.control, status, *view, location.dir,
                      options.fast ? AnswerWait::Prompt : AnswerWait::Paused};
    // The waiting loop polls in real time whatever the steps' clock is: on the virtual clock the worker
    // only moves its own time, so the loop neither spins nor waits for it.
    SystemClock pollClock;
    UpdateSession session(ctx, *view, pollClock, &stopRequest());

    RunSummary summary;
    const UpdateCommandResult result = session.runUpdateCommand();
    summary.statusCode = result.statusCode;
    summary.outcome = outcomeName(result.outcome);
    summary.text = result.text;
    summary.bootLoaderUpdated = result.bootLoaderUpdated;
    if (result.outcome == UpdateOutcome::NoUnit || result.outcome == UpdateOutcome::SeveralUnits) {
        summary.reason = unitSearchReason(backend);
        if (!summary.reason.empty()) std::fprintf(out, "%s\n", summary.reason.c_str());
    }
    if (result.outcome == UpdateOutcome::Succeeded) {
        std::wstring shown;
        summary.needGuidance = session.runSettingsCheck(settingsCheck(backend), &shown);
        summary.text = shown;
    }
    summary.unitSerial = status.unitSerialText;
    summary.unitSerialNumber = status.unitSerial.load();
    summary.unitFirmwareVersion = status.unitFirmwareVersion;
    summary.unitBootVersion = status.unitBootVersion;
    if (stopRequest().load()) {
        // Whatever the session had come to: the run ended because it was asked to.
        summary.outcome = outcomeName(UpdateOutcome::Interrupted);
        const std::int32_t commandCode = result.outcome == UpdateOutcome::Succeeded ? STATUS_OK : result.statusCode;
        if (const auto state = interruptedStateText(commandCode, summary, language)) {
            summary.text = *state;
            std::fprintf(out, "%s\n", wideToUtf8(*state).c_str());
        }
        std::fputs("qzn900-update: stopped on request; nothing further was started\n", stderr);
    }
    if (const auto line = unitSummaryLine(summary, package.control, language)) {
        std::fprintf(out, "%s\n", wideToUtf8(*line).c_str());
    }
    std::fflush(out);
    report.write(backend);
    return summary;
}

}  // namespace

int runUpdateCommandLine(int argc, char** argv, TextLanguage language) {
    installInterruptHandlers();
    JsonLines events(stdout);
    const bool json = asksForJson(argc, argv);
    RunSummary summary;
    try {
        RunOptions options = parseOptions(argc, argv);
        if (options.common.help) {
            std::fputs(runHelp(), stdout);
            return 0;
        }
        if (options.common.version) {
            std::printf("%s\n", versionLine().c_str());
            return 0;
        }
        summary = runUpdate(options, json ? &events : nullptr, language);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "qzn900-update run: %s\n%s", e.what(), e.showUsage() ? runUsage() : "");
        summary = badUsage(e.what());
    } catch (const std::exception& e) {
        // Nothing in the run is meant to throw; if something does, the run has failed, and says so.
        std::fprintf(stderr, "qzn900-update run: %s\n", e.what());
        summary.outcome = stopRequest().load() ? "interrupted" : "failed";
        summary.text = utf8ToWide(e.what());
    }
    if (json) events.result(summaryJson(summary));
    return exitCodeOf(summary.outcome);
}

}  // namespace qzn::cli
