// The settings guidance check against the emulated unit: its decoder and answers are written
// independently of the command library, so the two check each other.
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "comlib/models/qzn900xc_commands.h"
#include "comlib/settings_guidance.h"
#include "emulator/emulator.h"

namespace com::orvek {
namespace {

constexpr std::uint32_t kSerial = 0x0012ABCD;  // the scenario's "0012ABCD"

// Settings of a unit that sends current values by FTP; httpInterval and the faults vary.
std::string scenario(const std::string& httpInterval, const std::string& faults = "[]",
                     const std::string& unitExtras = "") {
    // The arguments are pasted into the JSON as they are: httpInterval lands between quotes,
    // faults must be a complete array, and unitExtras must begin with a comma because it follows
    // the serial member directly.
    return R"({"units": [{"serial": "0012ABCD")" + unitExtras + R"(, "settings": {
                 "RNSRV": {"params": {"HTTPINT": ")" + httpInterval + R"(", "FTPPW": "pw"}},
                 "RCURP": {"params": {"ENABLE": "1", "ROUTE": "1"}},
                 "RSUCP": {"type": "4", "params": {"ENABLE": "0", "ROUTE": "1"}},
                 "RWARP": {"type": "E", "params": {"ENABLE": "0", "ROUTE": "4"}}}}],
              "faults": )" + faults + "}";
}

// One run of the check against one scenario: what goes in, how it must end, and what the emulator
// must have counted by then.
struct EmulatedCase {
    const char* label;
    std::string scenario;
    std::uint32_t serial;
    // Checks what the check threw; empty when it must return.
    std::function<void()> expectThrown;
    // Compared only when expectThrown is empty; the throwing cases carry false as a filler.
    bool guidance;
    // Also used as the expected number of opens, so each successful open must be matched by a
    // close.
    int closes;           // closes of the command channel that the emulator counted
    int rsucpRequests;    // RSUCP requests that reached the unit
};

// Call this only from within a handler, since a bare throw without a current exception ends the
// program. It rethrows that exception to look at its type; any other type passes through and makes
// the test fail.
void expectResult(std::int32_t code, std::vector<std::int32_t> details) {
    try {
        throw;
    } catch (const ExecResult& r) {
        EXPECT_EQ(r.m_result, code);
        EXPECT_EQ(r.m_details, details);
    }
}

class GuidanceAgainstEmulator : public testing::TestWithParam<EmulatedCase> {};

TEST_P(GuidanceAgainstEmulator, AnswersOrThrowsAndClosesTheChannel) {
    const EmulatedCase& c = GetParam();
    // Handed to both the emulator and the check, so the two sides agree on the time.
    qzn::VirtualClock clock;
    qzn::emu::Emulator emulator(qzn::emu::parseScenario(c.scenario), clock);
    if (c.expectThrown) {
        try {
            ftpSettingsNeedGuidance(emulator.commandChannel(), clock, c.serial);
            ADD_FAILURE() << "no throw";
        } catch (...) {
            c.expectThrown();
        }
    } else {
        EXPECT_EQ(ftpSettingsNeedGuidance(emulator.commandChannel(), clock, c.serial), c.guidance);
    }
    // Taken after the check has returned or thrown, so a close made while an exception was leaving
    // is counted too.
    const qzn::emu::Report report = emulator.report();
    ASSERT_FALSE(report.units.empty());
    const auto& unit = report.units[0];
    EXPECT_EQ(unit.commandChannel.closes, c.closes);
    EXPECT_EQ(unit.commandChannel.opens, c.closes);
    const auto rsucp = unit.requests.find("RSUCP");
    // A command that was never requested has no entry, which counts as 0.
    EXPECT_EQ(rsucp == unit.requests.end() ? 0 : rsucp->second, c.rsucpRequests);
    // GoogleTest evaluates the streamed part only on failure, so front is not called on an empty
    // list.
    EXPECT_TRUE(report.protocolErrors.empty()) << report.protocolErrors.front();
}

// The RSUCP counts show how far the check got. A fault at RCURP or a failing status of RWARP
// leaves 0, so both come before RSUCP; a bad checksum at RNSRV leaves 1, so that command comes
// after it. In the details, a channel result appears as 1000 minus its value: -26 gives 1026 and
// -22 gives 1022, followed by 103 for a receive and 101 for the open. A malformed answer gives a
// single detail instead, 1 or 2.
INSTANTIATE_TEST_SUITE_P(
    SettingsGuidance, GuidanceAgainstEmulator,
    testing::Values(
        EmulatedCase{"HttpAndFtp", scenario("10"), kSerial, nullptr, true, 1, 1},
        EmulatedCase{"FtpOnly", scenario("0"), kSerial, nullptr, false, 1, 1},
        EmulatedCase{"ReceiveError",
                     scenario("10", R"([{"target": "RSUCP", "action": "readError", "result": -26}])"), kSerial,
                     [] { expectResult(ExecResult::Failed, {1026, 103}); }, false, 1, 1},
        EmulatedCase{"NoAnswer", scenario("10", R"([{"target": "RCURP", "action": "noAnswer"}])"), kSerial,
                     [] { expectResult(ExecResult::Failed, {1028, 103}); }, false, 1, 0},
        EmulatedCase{"BadChecksum", scenario("10", R"([{"target": "RNSRV", "action": "badChecksum"}])"), kSerial,
                     [] { expectResult(ExecResult::Failed, {1}); }, false, 1, 1},
        EmulatedCase{"FrameOverrun", scenario("10", R"([{"target": "RCURP", "action": "frameOverrun"}])"), kSerial,
                     [] { expectResult(ExecResult::Failed, {1}); }, false, 1, 0},
        EmulatedCase{"FieldOverrun", scenario("10", R"([{"target": "RCURP", "action": "fieldOverrun"}])"), kSerial,
                     [] { expectResult(ExecResult::Failed, {2}); }, false, 1, 0},
        EmulatedCase{"OpenRefused",
                     scenario("10", R"([{"target": "OvQZN900_OpenUSBComm", "action": "fail", "result": -22}])"), kSerial,
                     [] { expectResult(ExecResult::Failed, {1022, 101}); }, false, 0, 0},
        EmulatedCase{"FailingStatusOfRwarp",
                     scenario("10", R"([{"target": "RWARP", "action": "status", "text": "0002-0001"}])"), kSerial,
                     [] {
                         // A failing status is reported by throwing the command itself, so the
                         // type caught tells which command failed and the object still holds its
                         // status numbers.
                         try {
                             throw;
                         } catch (const QZN900XC::CmdRWARP& rwarp) {
                             EXPECT_EQ(rwarp.m_statusSecond, 1);
                         }
                     },
                     false, 1, 0},
        EmulatedCase{"UnitNotOnTheChannel", scenario("10", "[]", R"(, "onCommandChannel": false)"), kSerial,
                     [] {
                         // The message ends in a code that tells the two lookup failures apart: -1
                         // here, where the unit is not on the channel, and -3 in the next case,
                         // where the serial differs from the unit's in its last digit. In both the
                         // channel is never opened, hence no closes.
                         try {
                             throw;
                         } catch (const std::runtime_error& e) {
                             EXPECT_STREQ(e.what(), "ftpSettingsNeedGuidance : -1");
                         }
                     },
                     false, 0, 0},
        EmulatedCase{"OtherSerial", scenario("10"), 0x0012ABCE,
                     [] {
                         try {
                             throw;
                         } catch (const std::runtime_error& e) {
                             EXPECT_STREQ(e.what(), "ftpSettingsNeedGuidance : -3");
                         }
                     },
                     false, 0, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// The scenarios shipped for demonstrations decide as their descriptions say.
TEST(GuidanceAgainstEmulator, ExampleScenarios) {
    struct Case {
        const char* file;
        bool guidance;
    };
    for (const Case& c : {Case{"guidance.json", true}, Case{"ftp-only.json", false}}) {
        SCOPED_TRACE(c.file);
        qzn::VirtualClock clock;
        // The path starts from the source directory set at build time, so the test does not depend
        // on the directory it is run from.
        qzn::emu::Emulator emulator(
            qzn::emu::loadScenarioFile(std::string(QZN_SOURCE_DIR) + "/examples/scenarios/" + c.file), clock);
        EXPECT_EQ(ftpSettingsNeedGuidance(emulator.commandChannel(), clock, kSerial), c.guidance);
        // Uses at, which throws if the report lists no unit, so a missing unit fails the test.
        EXPECT_EQ(emulator.report().units.at(0).commandChannel.closes, 1);
    }
}

}  // namespace
}  // namespace com::orvek
