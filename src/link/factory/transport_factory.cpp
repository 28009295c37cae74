/*
 * Chooses the transport by one option: a scenario path leads to the emulated units, an empty one
 * to the system's transport. There is no falling back from one to the other; a scenario that fails
 * gives null with the failure filled in. emulatedUnits exists in two forms, so makeUnitTransport
 * reads the same in builds with and without the emulator.
 */
#include "link/factory/transport_factory.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "package/package_file.h"
#include "platform/clock.h"
#include "platform/text_convert.h"

#if defined(QZN_HAVE_EMULATOR)
#include "emulator/emulator.h"
#endif

namespace qzn {

namespace {

#if defined(QZN_HAVE_EMULATOR)
// The scenario file, read as a package file is (so that a folder or a FIFO is refused with its reason).
std::optional<emu::Scenario> readScenario(const std::string& path, UnitTransportFailure& failure) {
    std::string whyNot;
    const auto bytes = readPackageFile(utf8ToWide(path), &whyNot);
    if (!bytes) {
        failure.reason = "cannot read the scenario " + path + ": " + whyNot;
        return std::nullopt;
    }
    try {
        // The parser reports a bad scenario by throwing; the exception ends here and becomes a
        // failure reason.
        return emu::parseScenario(std::string(bytes->begin(), bytes->end()));
    } catch (const std::exception& e) {
        // The reader's own messages start with "scenario: ".
        std::string what = e.what();
        // The prefix is 10 characters long, so "scenario: no units" becomes "no units" and the
        // word is not said twice.
        if (what.rfind("scenario: ", 0) == 0) what.erase(0, 10);
        failure.reason = "the scenario " + path + " is not valid: " + what;
        return std::nullopt;
    }
}

// The emulated units of a scenario, on the clock they are given.
class EmulatedUnitsTransport final : public UnitTransport {
public:
    // The clock comes by reference and stays the caller's.
    EmulatedUnitsTransport(emu::Scenario scenario, Clock& clock) : m_emulator(std::move(scenario), clock) {}

    UsbSerialLink& link() override { return m_emulator.usbSerialLink(); }
    CommandChannel* channel() override { return &m_emulator.commandChannel(); }
    std::string reportJson() const override { return m_emulator.reportJson(); }

private:
    emu::Emulator m_emulator;
};

std::unique_ptr<UnitTransport> emulatedUnits(const UnitTransportOptions& options, UnitTransportFailure& failure) {
    std::optional<emu::Scenario> scenario = readScenario(options.scenarioPath, failure);
    if (!scenario) return nullptr;
    // options.clock is dereferenced unchecked, so it must be set whenever a scenario path is.
    return std::make_unique<EmulatedUnitsTransport>(std::move(*scenario), *options.clock);
}
#else
std::unique_ptr<UnitTransport> emulatedUnits(const UnitTransportOptions&, UnitTransportFailure& failure) {
    // A flag instead of a reason text, so the caller can tell this case from a bad scenario.
    failure.noEmulator = true;
    return nullptr;
}
#endif

}  // namespace

std::unique_ptr<UnitTransport> makeUnitTransport(const UnitTransportOptions& options, UnitTransportFailure& failure) {
    if (!options.scenarioPath.empty()) return emulatedUnits(options, failure);
    return makeSystemTransport(options, failure);
}

}  // namespace qzn
