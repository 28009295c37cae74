// The emulator's scenario reader on any text. Checked: a refusal is a ScenarioError whose text names a
// place ("scenario: <member>: ..."), never another exception or an empty text; an accepted scenario
// holds only values within the ranges its format states; and an emulator built from it serves the
// settings check to its first unit, which ends in one of the check's own ways with every request it
// sent well formed (no protocol error from the command channel's strict decoder).
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "comlib/comlib_errors.h"
#include "comlib/settings_guidance.h"
#include "comlib/tcmd.h"
#include "emulator/emulator.h"
#include "emulator/scenario.h"
#include "fuzz/fuzz_check.h"
#include "platform/clock.h"

namespace {

using qzn::emu::FaultAction;

bool frameType(char type) { return type == '1' || type == '2' || type == '4' || type == 'E'; }

void requireInRange(const qzn::emu::Scenario& s) {
    for (const auto& unit : s.units) {
        FUZZ_REQUIRE(unit.port >= 1 && unit.port <= 256, "a port from 1 to 256");
        FUZZ_REQUIRE(!unit.serial.empty() && unit.serial.size() <= 8, "a serial of 1 to 8 digits");
        for (char c : unit.serial) FUZZ_REQUIRE(std::isxdigit(static_cast<unsigned char>(c)), "hexadecimal digits");
        FUZZ_REQUIRE(unit.firmwareX >= 0 && unit.firmwareY >= 0, "X and Y from 0 to 7FFFFFFF");
        FUZZ_REQUIRE(unit.absentMs <= 86'400'000 && unit.answerDelayMs <= 86'400'000, "times up to a day");
        for (const auto& step : unit.restarts) {
            FUZZ_REQUIRE(!step.port || (*step.port >= 1 && *step.port <= 256), "a restart's port from 1 to 256");
            FUZZ_REQUIRE(!step.absentMs || *step.absentMs <= 86'400'000, "a restart's time up to a day");
        }
        for (const char* word : {"RCURP", "RNSRV", "RSUCP", "RWARP"}) {
            FUZZ_REQUIRE(unit.settings.count(word) == 1, "an answer for each read command");
        }
        for (const auto& [word, answer] : unit.settings) FUZZ_REQUIRE(frameType(answer.frameType), "a frame type 1, 2, 4 or E");
    }
    for (int port : s.ghostPorts) FUZZ_REQUIRE(port >= 1 && port <= 256, "a ghost port from 1 to 256");
    for (const auto& rule : s.faults) {
        FUZZ_REQUIRE(!rule.target.empty(), "a target");
        FUZZ_REQUIRE(!rule.unit || (*rule.unit >= 0 && static_cast<std::size_t>(*rule.unit) < s.units.size()),
                     "a unit index into units");
        FUZZ_REQUIRE(!rule.port || (*rule.port >= 1 && *rule.port <= 256), "a fault's port from 1 to 256");
        FUZZ_REQUIRE(!rule.image || *rule.image == "firmware" || *rule.image == "bootLoader", "an image kind");
        FUZZ_REQUIRE(!rule.block || (*rule.block >= 0 && *rule.block <= 65535), "a block index of 16 bits");
        FUZZ_REQUIRE(!rule.attempt || *rule.attempt >= 1, "an attempt from 1");
        FUZZ_REQUIRE(rule.nth >= 1 && rule.times >= 0, "nth from 1, times from 0");
        FUZZ_REQUIRE(rule.bytes >= -1 && rule.bytes <= 65535, "bytes from -1 to 65535");
        if (rule.action == FaultAction::SetField || rule.action == FaultAction::DropField) {
            FUZZ_REQUIRE(!rule.key.empty(), "a key for setField and dropField");
        }
        if (rule.action == FaultAction::FrameType) {
            FUZZ_REQUIRE(rule.text.size() == 1 && frameType(rule.text[0]), "frameType names a type");
        }
    }
}

// The settings check against the first unit: it must end in one of its own ways.
void runSettingsCheck(const qzn::emu::Scenario& scenario) {
    if (scenario.units.empty()) return;
    qzn::VirtualClock clock;
    qzn::emu::Emulator emulator(scenario, clock);
    const auto serial = static_cast<std::uint32_t>(std::stoul(scenario.units[0].serial, nullptr, 16));
    try {
        com::orvek::ftpSettingsNeedGuidance(emulator.commandChannel(), clock, serial);
    } catch (const com::orvek::ExecResult&) {
    } catch (const com::orvek::Tcmd&) {
    } catch (const com::orvek::ComLibException&) {
        FUZZ_REQUIRE(false, "only an ExecResult of the command library gets out of the check");
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        FUZZ_REQUIRE(text.rfind("ftpSettingsNeedGuidance : -", 0) == 0, "one of the check's three errors");
    }
    for (const std::string& error : emulator.report().protocolErrors) {
        FUZZ_REQUIRE(error.find("command request refused") == std::string::npos,
                     "no malformed request from the command library");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qzn::emu::Scenario scenario;
    try {
        scenario = qzn::emu::parseScenario(text);
    } catch (const qzn::emu::ScenarioError& e) {
        const std::string message = e.what();
        FUZZ_REQUIRE(message.rfind("scenario: ", 0) == 0 && message.size() > 12, "a refusal names its place");
        return 0;
    }
    requireInRange(scenario);
    runSettingsCheck(scenario);
    return 0;
}
