#include "cli/backends/run_backend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "cli/backends/paced_clock.h"
#include "cli/usage_error.h"
#include "link/factory/transport_factory.h"
#include "platform/shared_virtual_time.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// The transport to the units: the emulated units of --emulate, or this system's.
std::unique_ptr<UnitTransport> unitsOf(const BackendOptions& options, Clock& clock) {
    UnitTransportFailure failure;
    auto units = makeUnitTransport({options.serialPorts, options.scenarioPath, &clock}, failure);
    if (failure.serialPortsRefused) throw UsageError("--serial-ports is not available on Windows");
    if (failure.noEmulator) throw UsageError("this build has no emulator (--emulate)");
    if (!units) throw UsageError(failure.reason, false);
    return units;
}

// The bus that the options ask for: its clock, then the units.
class ChosenUnitsBus final : public UnitsBus {
public:
    ChosenUnitsBus(const BackendOptions& options, Sessions sessions, std::function<bool()> caughtUp) {
        const bool virtualTime = options.clock == "virtual";
        if (virtualTime && sessions == Sessions::Several) {
            auto shared = std::make_unique<SharedVirtualTime>();
            m_sharedTime = shared.get();
            m_ownTime = std::move(shared);
            m_clock = m_ownTime.get();
        } else if (virtualTime) {
            m_ownTime = std::make_unique<VirtualClock>();
            m_paced = std::make_unique<PacedVirtualClock>(std::move(caughtUp), *m_ownTime);
            m_clock = m_paced.get();
        } else {
            m_ownTime = std::make_unique<SystemClock>();
            m_clock = m_ownTime.get();
        }
        m_units = unitsOf(options, *m_clock);
        m_devices = options.scenarioPath.empty();
        // Emulated units belong to no station, so their claims are this process's alone, unless a lock
        // folder is named: then they are claimed on the station as real ones are, which lets a test put
        // another process's claim beside an emulated unit.
        const char* folder = std::getenv(kClaimFolderForTests);
        if (options.scenarioPath.empty() || (folder != nullptr && *folder != '\0')) {
            m_stationClaims = std::make_unique<StationUnitClaims>(stationClaimFolder());
        }
    }

    Clock& clock() override { return *m_clock; }
    UsbSerialLink& link() override { return m_units->link(); }
    CommandChannel* channel() override { return m_units->channel(); }
    SharedVirtualTime* sharedTime() override { return m_sharedTime; }

    // Paced by caughtUp on virtual time, the system's clock otherwise.
    std::unique_ptr<Clock> sessionClock(std::function<bool()> caughtUp) override {
        if (m_sharedTime != nullptr) return std::make_unique<PacedVirtualClock>(std::move(caughtUp), *m_sharedTime);
        return std::make_unique<SystemClock>();
    }

    // Each unit's session has a link of its own, kept by the unit's serial number, where the link can
    // trace per session (POSIX serial devices); the sessions share the bus's link otherwise.
    UsbSerialLink& sessionLink(const std::wstring& serial, LogSink* trace) override {
        std::lock_guard lock(m_sessionLinksMutex);
        std::unique_ptr<UsbSerialLink>& own = m_sessionLinks[serial];
        if (!own) own = m_units->makeSessionLink(trace);
        return own ? *own : m_units->link();
    }

    std::string devicePath(std::int32_t port) const override { return m_units->devicePath(port); }
    std::optional<UnitSearchFindings> searchFindings() const override { return m_units->searchFindings(); }
    std::optional<DeviceOpenFailure> openFailure(std::int32_t port) const override { return m_units->openFailure(port); }
    bool deviceGone(std::int32_t port) const override { return m_units->deviceGone(port); }
    std::string emulatorReportJson() const override { return m_units->reportJson(); }
    bool holdsDevices() const override { return m_devices; }
    // The station's claims for the units of a real link; this process's own for emulated units.
    UnitClaims& claims() override { return m_stationClaims ? *m_stationClaims : UnitsBus::claims(); }

private:
    std::unique_ptr<Clock> m_ownTime;
    std::unique_ptr<Clock> m_paced;
    SharedVirtualTime* m_sharedTime = nullptr;
    Clock* m_clock = nullptr;
    std::unique_ptr<UnitTransport> m_units;  // after the clock, which emulated units run on
    std::mutex m_sessionLinksMutex;
    std::map<std::wstring, std::unique_ptr<UsbSerialLink>> m_sessionLinks;
    std::unique_ptr<UnitClaims> m_stationClaims;  // null: the units are emulated, claimed in this process
    bool m_devices = false;  // the units are devices of this system, not emulated
};

}  // namespace

std::unique_ptr<UnitsBus> openUnitsBus(const BackendOptions& options, Sessions sessions,
                                       std::function<bool()> caughtUp) {
    return std::make_unique<ChosenUnitsBus>(options, sessions, std::move(caughtUp));
}

EmulatorReport::EmulatorReport(const std::string& path) : m_path(path) {
    if (path.empty()) return;
    m_out.open(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    if (!m_out) {
        throw UsageError("cannot write the emulator report " + path + ": " +
                             std::error_code(errno, std::generic_category()).message(),
                         false);
    }
}

void EmulatorReport::write(const UnitsBus& bus) {
    if (!m_out.is_open()) return;
    const std::string json = bus.emulatorReportJson();
    if (json.empty()) return;
    m_out << json << "\n";
    m_out.flush();
    if (!m_out) std::fprintf(stderr, "qzn900-update: writing the emulator report %s failed\n", m_path.c_str());
    m_out.close();
}

}  // namespace qzn::cli
