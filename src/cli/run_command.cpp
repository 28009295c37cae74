// qzn900-update run: one whole update of the connected unit, exactly as the Update button runs it,
// against the maker's link library (Windows), the POSIX serial devices (elsewhere) or an emulated unit.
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
#include "cli/paced_clock.h"
#include "cli/run_summary.h"
#include "cli/terminal_view.h"
#include "comlib/settings_guidance.h"
#include "log/log_channel.h"
#include "log/stderr_log_sink.h"
#include "package/update_control.h"
#include "platform/clock.h"
#include "platform/file_path.h"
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
#include "updater/serial_posix.h"
#endif

namespace qzn::cli {

namespace {

struct RunOptions {
    CommonOptions common;
    std::wstring packageDir = getModuleDir();
    std::string scenarioPath;
    std::string clock;  // "virtual" or "real" (only with --emulate); empty: real
    std::string serialPorts;
    std::string emulatorReportPath;
    AnswerPolicy answers = AnswerPolicy::Ask;
    bool answersGiven = false;
    bool trace = false;
    bool fast = false;  // read each answer as soon as it arrives
};

const char kUsage[] =
    "usage: qzn900-update run [--package DIR] [--emulate SCENARIO.json [--clock virtual|real]]\n"
    "                         [--emulator-report FILE] [--serial-ports GLOB] [--yes | --no]\n"
    "                         [--fast] [--json] [--trace] [--lang ja|en]\n"
    "       qzn900-update run --help | --version\n";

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
};

// The settings check after a successful update, over the backend's command channel. Without one (POSIX
// serial devices) the check fails as an unreachable channel does.
SettingsCheck settingsCheck(Backend& backend) {
    return [&backend](std::uint32_t serial) {
        if (backend.channel == nullptr) throw std::runtime_error("no command channel on this system");
        return com::orvek::ftpSettingsNeedGuidance(*backend.channel, *backend.clock, serial);
    };
}

// Sets up the clock and the link to the unit; a scenario that cannot be read, or a link that this build
// or system does not have, is a usage error that says so. caughtUp paces a virtual clock.
void openBackend(const RunOptions& options, Backend& backend, std::function<bool()> caughtUp) {
    if (options.clock == "virtual") {
        backend.clock = std::make_unique<PacedVirtualClock>(std::move(caughtUp));
    } else {
        backend.clock = std::make_unique<SystemClock>();
    }
    if (!options.scenarioPath.empty()) {
#if defined(QZN_HAVE_EMULATOR)
        try {
            backend.emulator = std::make_unique<emu::Emulator>(emu::loadScenarioFile(options.scenarioPath), *backend.clock);
        } catch (const std::exception& e) {
            throw UsageError(std::string("scenario ") + options.scenarioPath + ": " + e.what());
        }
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
    if (!backend.ownLink || !backend.ownChannel) throw UsageError(wideToUtf8(error));
    backend.channel = backend.ownChannel.get();
#else
    backend.ownLink = std::make_unique<PosixSerialLink>(options.serialPorts);
#endif
    backend.link = backend.ownLink.get();
}

void writeEmulatorReport(const RunOptions& options, const Backend& backend) {
#if defined(QZN_HAVE_EMULATOR)
    if (options.emulatorReportPath.empty() || !backend.emulator) return;
    std::ofstream out(options.emulatorReportPath, std::ios::binary);
    out << backend.emulator->reportJson() << "\n";
#endif
}

// Size of an image of the package, for the bytes the progress bar shows (0 when it is not a file).
std::uint64_t imageSize(const std::wstring& dir, const std::wstring& name) {
    std::error_code error;
    const auto path = toFsPath(joinPath(dir, name));
    if (name.empty() || !std::filesystem::is_regular_file(path, error)) return 0;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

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

// The run itself, once the options are read. out: where the texts go.
RunSummary runUpdate(RunOptions& options, JsonLines* events) {
    std::FILE* out = options.common.json ? stderr : stdout;
    const bool terminal = QZN_ISATTY(QZN_FILENO(out)) != 0;
    if (!options.answersGiven) {
        const bool canAsk = terminal && QZN_ISATTY(QZN_FILENO(stdin)) != 0;
        options.answers = canAsk ? AnswerPolicy::Ask : AnswerPolicy::No;
    }
    TraceSwitch trace(options.trace, events);

    RunSummary summary;
    UpdateControl control;
    int loaded = -1;
    try {
        loaded = loadControlFile(options.packageDir, control);
    } catch (const std::exception&) {
        loaded = -1;  // a control file that cannot even be read is as unusable as a malformed one
    }
    if (loaded != 0) {
        summary.statusCode = loaded;
        summary.outcome = "bad-package";
        summary.text = loadResString(kTextBadControlFile);
        std::fprintf(out, "%s\n", wideToUtf8(summary.text).c_str());
        return summary;
    }

    UpdateStatus& status = updateStatus();
    std::optional<TerminalView> view;
    const auto caughtUp = [&view] { return !view || view->isCaughtUp(); };
    Backend backend;
    openBackend(options, backend, caughtUp);

    const ImageSizes sizes{imageSize(options.packageDir, control.firmwareFile),
                           imageSize(options.packageDir, control.bootLoaderFile)};
    view.emplace(out, terminal, options.answers, status, *backend.clock, sizes, events);
    UpdateContext ctx{*backend.link, *backend.clock, control, status, *view, options.packageDir,
                      options.fast ? AnswerWait::Prompt : AnswerWait::Paused};
    // The waiting loop polls in real time whatever the steps' clock is: on the virtual clock the worker
    // only moves its own time, so the loop neither spins nor waits for it.
    SystemClock pollClock;
    UpdateSession session(ctx, *view, pollClock, &stopRequest());

    const UpdateCommandResult result = session.runUpdateCommand();
    summary.statusCode = result.statusCode;
    summary.outcome = outcomeName(result.outcome);
    summary.text = result.text;
    summary.bootLoaderUpdated = result.bootLoaderUpdated;
    if (result.outcome == UpdateOutcome::Succeeded) {
        std::wstring shown;
        summary.needGuidance = session.runSettingsCheck(settingsCheck(backend), &shown);
        summary.text = shown;
    }
    summary.unitSerial = status.unitSerial.load();
    summary.unitBootVersion = status.unitBootVersion;
    if (stopRequest().load()) {
        // Whatever the session had come to: the run ended because it was asked to.
        summary.outcome = outcomeName(UpdateOutcome::Interrupted);
        std::fputs("qzn900-update: stopped on request; nothing further was started\n", stderr);
    }
    writeEmulatorReport(options, backend);
    return summary;
}

}  // namespace

int runUpdateCommandLine(int argc, char** argv) {
    installInterruptHandlers();
    JsonLines events(stdout);
    const bool json = asksForJson(argc, argv);
    RunSummary summary;
    try {
        RunOptions options = parseOptions(argc, argv);
        if (options.common.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options.common.version) {
            std::printf("%s\n", versionLine().c_str());
            return 0;
        }
        summary = runUpdate(options, json ? &events : nullptr);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "qzn900-update run: %s\n%s", e.what(), kUsage);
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
