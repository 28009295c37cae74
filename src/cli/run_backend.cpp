/*
 * Sets up what an update talks to and the time it runs on: an emulated unit or real serial
 * devices, with a virtual or the system clock. Options are collected one by one with
 * takeBackendOption(), checked together by checkBackendOptions() and then turned into a Backend,
 * which owns the links, channel and clocks it hands out by reference or pointer. Sessions ask it
 * for their own clock and link, and error reporting asks it why a port or a unit was not found.
 * EmulatorReport opens its file on construction and is filled from the Backend later.
 */
#include "cli/run_backend.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "cli/cli_options.h"
#include "cli/paced_clock.h"
#include "comlib/settings_guidance.h"
#include "package/package_file.h"
#include "platform/text_convert.h"

#if defined(_WIN32)
#include "link/library_loader.h"
#include "link/serialized_libraries.h"
#else
#include "link/serial_search_report.h"
#endif

namespace qzn::cli {

namespace {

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
        // 10 is the length of that prefix; without the cut the word would appear twice in the
        // message.
        if (what.rfind("scenario: ", 0) == 0) what.erase(0, 10);
        throw UsageError("the scenario " + path + " is not valid: " + what, false);
    }
}
#endif

}  // namespace

// The first option that matches consumes the argument and ends the chain. False means that the
// argument is none of these and the caller has to try it elsewhere.
bool takeBackendOption(ArgReader& args, BackendOptions& options) {
    return args.value("--emulate", options.scenarioPath) || args.value("--clock", options.clock) ||
           args.value("--serial-ports", options.serialPorts) ||
           args.value("--emulator-report", options.emulatorReportPath);
}

// Call this once the whole command line is read: the options may come in any order, so their
// combinations cannot be judged one at a time.
void checkBackendOptions(const BackendOptions& options) {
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
}

Backend::Backend(const BackendOptions& options, Sessions sessions, std::function<bool()> caughtUp) {
    // An empty --clock counts as real.
    m_virtual = options.clock == "virtual";
    if (m_virtual && sessions == Sessions::Several) {
        // The raw pointer is kept beside the owner so that sessionClock() can later put a paced
        // clock per session on this one shared time.
        auto shared = std::make_unique<SharedVirtualTime>();
        m_sharedTime = shared.get();
        m_ownTime = std::move(shared);
        m_clock = m_ownTime.get();
    } else if (m_virtual) {
        m_ownTime = std::make_unique<VirtualClock>();
        // The paced clock works on *m_ownTime, so that object has to stay alive as long as m_paced
        // does.
        m_paced = std::make_unique<PacedVirtualClock>(std::move(caughtUp), *m_ownTime);
        m_clock = m_paced.get();
    } else {
        m_ownTime = std::make_unique<SystemClock>();
        m_clock = m_ownTime.get();
    }
    if (!options.scenarioPath.empty()) {
#if defined(QZN_HAVE_EMULATOR)
        // The clock had to be chosen first, because the emulator is built on it. The early return
        // leaves m_serialDevices unset, which is how the methods below tell an emulated unit from
        // real ports.
        m_emulator = std::make_unique<emu::Emulator>(readScenario(options.scenarioPath), *m_clock);
        m_link = &m_emulator->usbSerialLink();
        m_channel = &m_emulator->commandChannel();
        return;
#else
        throw UsageError("this build has no emulator (--emulate)");
#endif
    }
#if defined(_WIN32)
    if (!options.serialPorts.empty()) throw UsageError("--serial-ports is not available on Windows");
    std::wstring error;
    auto link = loadUsbSerialLink(error);
    std::unique_ptr<CommandChannel> channel;
    // The channel is loaded only if the link was, so the error text belongs to the first library
    // that failed.
    if (link) channel = loadCommandChannel(error);
    if (!link || !channel) throw UsageError(wideToUtf8(error), false);
    // The maker's libraries take calls from one thread at a time; sessions side by side take turns.
    m_ownLink = std::make_unique<SerializedUsbSerialLink>(std::move(link));
    m_ownChannel = std::make_unique<SerializedCommandChannel>(std::move(channel));
    m_channel = m_ownChannel.get();
#else
    m_serialPorts = options.serialPorts;
    // The numbering is shared with the links that sessionLink() makes, so that a port number means
    // the same device in all of them.
    m_portNumbers = std::make_shared<SerialPortNumbers>();
    auto serial = std::make_unique<PosixSerialLink>(options.serialPorts, m_portNumbers, nullptr);
    m_serialDevices = serial.get();
    m_ownLink = std::move(serial);
#endif
    m_link = m_ownLink.get();
}

Backend::~Backend() = default;

std::unique_ptr<Clock> Backend::sessionClock(std::function<bool()> caughtUp) {
    if (m_sharedTime != nullptr) return std::make_unique<PacedVirtualClock>(std::move(caughtUp), *m_sharedTime);
    return std::make_unique<SystemClock>();
}

// With real serial ports each call makes a new link that writes to the given trace. In the other
// cases every session gets the one common link and the trace is not used.
UsbSerialLink& Backend::sessionLink(const std::wstring&, LogSink* trace) {
#if !defined(_WIN32)
    if (m_serialDevices != nullptr) {
        // Sessions may call this from several threads, and the vector may move its elements when
        // it grows. The references stay valid because the links themselves are held through
        // unique_ptr.
        std::lock_guard lock(m_sessionLinksMutex);
        m_sessionLinks.push_back(std::make_unique<PosixSerialLink>(m_serialPorts, m_portNumbers, trace));
        return *m_sessionLinks.back();
    }
#endif
    (void)trace;
    return *m_link;
}

std::string Backend::devicePath(std::int32_t port) const {
#if !defined(_WIN32)
    if (m_serialDevices != nullptr) return m_serialDevices->pathOf(static_cast<std::uint16_t>(port));
#endif
    (void)port;
    return {};
}

// Gives the system's message for the error met when opening the port, or an empty string when none
// is known.
std::string Backend::whyNotOpened(std::int32_t port) const {
#if !defined(_WIN32)
    if (m_serialDevices != nullptr) {
        const std::string path = m_serialDevices->pathOf(static_cast<std::uint16_t>(port));
        const std::vector<std::string> candidates = m_serialDevices->candidates();
        const std::vector<int> errors = m_serialDevices->openErrors();
        // The two lists run in parallel, entry i of one belonging to entry i of the other; the
        // loop stops at the shorter one.
        for (std::size_t i = 0; i < candidates.size() && i < errors.size(); ++i) {
            if (candidates[i] == path && errors[i] != 0) return std::generic_category().message(errors[i]);
        }
    }
#endif
    (void)port;
    return {};
}

std::string Backend::unitSearchReason() const {
#if !defined(_WIN32)
    if (m_serialDevices != nullptr) {
        return serialSearchReason(m_serialDevices->searched(), m_serialDevices->candidates(),
                                  m_serialDevices->openErrors());
    }
#endif
    return {};
}

std::string Backend::emulatorReportJson() const {
#if defined(QZN_HAVE_EMULATOR)
    if (m_emulator) return m_emulator->reportJson();
#endif
    return {};
}

// The returned check keeps the channel pointer and a reference to the clock, so both must outlive
// it. Without a channel the result is empty, and callers have to test for that before calling it.
SettingsCheck settingsCheck(CommandChannel* channel, Clock& clock) {
    if (channel == nullptr) return {};
    return [channel, &clock](std::uint32_t serial) {
        return com::orvek::ftpSettingsNeedGuidance(*channel, clock, serial);
    };
}

// Opening the file here brings an unwritable path to light before there is anything to report. An
// existing file is emptied at once. An empty path leaves the stream closed, which write() takes as
// no report wanted.
EmulatorReport::EmulatorReport(const std::string& path) : m_path(path) {
    if (path.empty()) return;
    m_out.open(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    if (!m_out) {
        throw UsageError("cannot write the emulator report " + path + ": " +
                             std::error_code(errno, std::generic_category()).message(),
                         false);
    }
}

// Writes at most one report: the stream is closed afterwards, so a second call returns at the
// first test.
void EmulatorReport::write(const Backend& backend) {
    if (!m_out.is_open()) return;
    const std::string json = backend.emulatorReportJson();
    if (json.empty()) return;
    m_out << json << "\n";
    // Flushed before the test below, so that an error held back by buffering, such as a full disk,
    // is noticed. It is only reported on standard error and does not throw.
    m_out.flush();
    if (!m_out) std::fprintf(stderr, "qzn900-update: writing the emulator report %s failed\n", m_path.c_str());
    m_out.close();
}

}  // namespace qzn::cli
