// qzn900-update run: one whole update of the connected unit, exactly as the Update button runs it,
// against the maker's link library (Windows), the POSIX serial devices (elsewhere) or an emulated unit.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <picojson.h>

#if defined(_WIN32)
#include <io.h>
#define QZN_ISATTY _isatty
#define QZN_FILENO _fileno
#else
#include <unistd.h>
#define QZN_ISATTY isatty
#define QZN_FILENO fileno
#endif

#include "cli/commands.h"
#include "cli/terminal_view.h"
#include "comlib/settings_guidance.h"
#include "log/log_channel.h"
#include "log/stderr_log_sink.h"
#include "package/update_control.h"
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
#include "updater/serial_posix.h"
#endif

namespace {

using qzn::cli::AnswerPolicy;

struct RunOptions {
    std::wstring packageDir = qzn::getModuleDir();
    std::string scenarioPath;
    std::string serialPorts;
    std::string emulatorReportPath;
    AnswerPolicy answers = AnswerPolicy::Ask;
    bool answersGiven = false;
    bool json = false;
    bool trace = false;
};

void printUsage(std::FILE* out) {
    std::fputs(
        "usage: qzn900-update run [--package DIR] [--emulate SCENARIO.json] [--serial-ports GLOB]\n"
        "                         [--yes | --no] [--json] [--trace] [--emulator-report FILE]\n",
        out);
}

// Returns 0 when the options are usable, 2 (usage) otherwise, or -1 for --help.
int parseOptions(int argc, char** argv, RunOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name, std::string& out) {
            const std::string prefix = std::string(name) + "=";
            if (arg == name && i + 1 < argc) {
                out = argv[++i];
                return true;
            }
            if (arg.rfind(prefix, 0) == 0) {
                out = arg.substr(prefix.size());
                return true;
            }
            return false;
        };
        std::string text;
        if (value("--package", text)) {
            options.packageDir = qzn::ansiToWide(text);
        } else if (value("--emulate", options.scenarioPath) || value("--serial-ports", options.serialPorts) ||
                   value("--emulator-report", options.emulatorReportPath)) {
        } else if (arg == "--yes" || arg == "--no") {
            const AnswerPolicy policy = arg == "--yes" ? AnswerPolicy::Yes : AnswerPolicy::No;
            if (options.answersGiven && options.answers != policy) {
                std::fputs("qzn900-update run: --yes and --no exclude each other\n", stderr);
                return 2;
            }
            options.answers = policy;
            options.answersGiven = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--help" || arg == "-h") {
            return -1;
        } else {
            std::fprintf(stderr, "qzn900-update run: unexpected argument '%s'\n", arg.c_str());
            return 2;
        }
    }
    if (!options.scenarioPath.empty() && !options.serialPorts.empty()) {
        std::fputs("qzn900-update run: --emulate and --serial-ports exclude each other\n", stderr);
        return 2;
    }
    return 0;
}

struct Summary {
    std::int32_t statusCode = 0;
    const char* outcome = "failed";
    std::wstring text;
    std::uint32_t unitSerial = 0;
    std::wstring unitBootVersion;
    bool bootLoaderUpdated = false;
    std::optional<bool> needGuidance;
};

const char* outcomeName(qzn::UpdateOutcome outcome) {
    switch (outcome) {
        case qzn::UpdateOutcome::Succeeded: return "success";
        case qzn::UpdateOutcome::Failed: return "failed";
        case qzn::UpdateOutcome::NoUnit: return "no-unit";
        case qzn::UpdateOutcome::SeveralUnits: return "several-units";
        case qzn::UpdateOutcome::PowerRefused: return "power";
    }
    return "failed";
}

int exitCodeOf(const std::string& outcome) {
    if (outcome == "success") return 0;
    if (outcome == "bad-package") return 2;
    if (outcome == "no-unit" || outcome == "several-units" || outcome == "power") return 3;
    return 1;
}

void printJson(const Summary& s) {
    picojson::object object;
    object["statusCode"] = picojson::value(static_cast<double>(s.statusCode));
    object["outcome"] = picojson::value(std::string(s.outcome));
    object["text"] = picojson::value(qzn::wideToUtf8(s.text));
    object["unitSerial"] = picojson::value(static_cast<double>(s.unitSerial));
    object["unitBootVersion"] = picojson::value(qzn::wideToUtf8(s.unitBootVersion));
    object["bootLoaderUpdated"] = picojson::value(s.bootLoaderUpdated);
    object["needGuidance"] = s.needGuidance ? picojson::value(*s.needGuidance) : picojson::value();
    std::string json = picojson::value(object).serialize(true);
    while (!json.empty() && json.back() == '\n') json.pop_back();
    std::printf("%s\n", json.c_str());
}

// The link to the unit for this run, and whatever has to live as long as it.
struct Backend {
    std::unique_ptr<qzn::Clock> clock = std::make_unique<qzn::SystemClock>();
#if defined(QZN_HAVE_EMULATOR)
    std::unique_ptr<qzn::emu::Emulator> emulator;
#endif
    std::unique_ptr<qzn::UsbSerialLink> ownLink;
    qzn::UsbSerialLink* link = nullptr;
    std::unique_ptr<qzn::CommandChannel> ownChannel;
    qzn::CommandChannel* channel = nullptr;  // null: this system has no command channel
};

// The settings check after a successful update, over the backend's command channel. Without one (POSIX
// serial devices) the check fails as an unreachable channel does.
qzn::SettingsCheck settingsCheck(Backend& backend) {
    return [&backend](std::uint32_t serial) {
        if (backend.channel == nullptr) throw std::runtime_error("no command channel on this system");
        return com::orvek::ftpSettingsNeedGuidance(*backend.channel, *backend.clock, serial);
    };
}

// 0, or 2 with a message when the backend cannot be set up.
int openBackend(const RunOptions& options, Backend& backend) {
    if (!options.scenarioPath.empty()) {
#if defined(QZN_HAVE_EMULATOR)
        try {
            backend.emulator =
                std::make_unique<qzn::emu::Emulator>(qzn::emu::loadScenarioFile(options.scenarioPath), *backend.clock);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qzn900-update run: %s\n", e.what());
            return 2;
        }
        backend.link = &backend.emulator->usbSerialLink();
        backend.channel = &backend.emulator->commandChannel();
        return 0;
#else
        std::fputs("qzn900-update run: this build has no emulator\n", stderr);
        return 2;
#endif
    }
#if defined(_WIN32)
    if (!options.serialPorts.empty()) {
        std::fputs("qzn900-update run: --serial-ports is not available on Windows\n", stderr);
        return 2;
    }
    std::wstring error;
    backend.ownLink = qzn::loadUsbSerialLink(error);
    if (backend.ownLink) backend.ownChannel = qzn::loadCommandChannel(error);
    if (!backend.ownLink || !backend.ownChannel) {
        std::fprintf(stderr, "qzn900-update run: %s\n", qzn::wideToUtf8(error).c_str());
        return 2;
    }
    backend.channel = backend.ownChannel.get();
#else
    backend.ownLink = std::make_unique<qzn::PosixSerialLink>(options.serialPorts);
#endif
    backend.link = backend.ownLink.get();
    return 0;
}

void writeEmulatorReport(const RunOptions& options, const Backend& backend) {
#if defined(QZN_HAVE_EMULATOR)
    if (options.emulatorReportPath.empty() || !backend.emulator) return;
    std::ofstream out(options.emulatorReportPath, std::ios::binary);
    out << backend.emulator->reportJson() << "\n";
#endif
}

}  // namespace

int runUpdateCommandLine(int argc, char** argv) {
    RunOptions options;
    const int parsed = parseOptions(argc, argv, options);
    if (parsed == -1) {
        printUsage(stdout);
        return 0;
    }
    if (parsed != 0) {
        printUsage(stderr);
        return 2;
    }

    // With --json standard output carries the one object; everything else goes to standard error.
    std::FILE* out = options.json ? stderr : stdout;
    const bool terminal = QZN_ISATTY(QZN_FILENO(out)) != 0;
    if (!options.answersGiven) {
        const bool canAsk = terminal && QZN_ISATTY(QZN_FILENO(stdin)) != 0;
        options.answers = canAsk ? AnswerPolicy::Ask : AnswerPolicy::No;
    }
    qzn::StderrLogSink traceSink;
    if (options.trace) {
        qzn::setLogSink(&traceSink);
        qzn::logEnabled.store(1);
    }

    Summary summary;
    qzn::UpdateControl control;
    const int loaded = qzn::loadControlFile(options.packageDir, control);
    if (loaded != 0) {
        summary.statusCode = loaded;
        summary.outcome = "bad-package";
        summary.text = qzn::loadResString(qzn::kTextBadControlFile);
        std::fprintf(out, "%s\n", qzn::wideToUtf8(summary.text).c_str());
        if (options.json) printJson(summary);
        qzn::setLogSink(nullptr);
        return exitCodeOf(summary.outcome);
    }

    Backend backend;
    if (const int rc = openBackend(options, backend); rc != 0) {
        qzn::setLogSink(nullptr);
        return rc;
    }

    qzn::UpdateStatus& status = qzn::updateStatus();
    qzn::cli::TerminalView view(out, terminal, options.answers, status);
    qzn::UpdateContext ctx{*backend.link, *backend.clock, control, status, view, options.packageDir};
    qzn::SystemClock pollClock;
    qzn::UpdateSession session(ctx, view, pollClock);

    const qzn::UpdateCommandResult result = session.runUpdateCommand();
    summary.statusCode = result.statusCode;
    summary.outcome = outcomeName(result.outcome);
    summary.text = result.text;
    summary.bootLoaderUpdated = result.bootLoaderUpdated;
    if (result.outcome == qzn::UpdateOutcome::Succeeded) {
        std::wstring shown;
        summary.needGuidance = session.runSettingsCheck(settingsCheck(backend), &shown);
        summary.text = shown;
    }
    summary.unitSerial = status.unitSerial.load();
    summary.unitBootVersion = status.unitBootVersion;

    writeEmulatorReport(options, backend);
    if (options.json) printJson(summary);
    qzn::setLogSink(nullptr);
    return exitCodeOf(summary.outcome);
}
