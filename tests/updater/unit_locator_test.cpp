// Plain run's locator: the one unit as the dialog counts units, less those another run has claimed,
// asked for its serial number and claimed for this run; from then on that unit by its serial number
// only, so that after its restart no other unit can stand in for it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "emulator/emulator.h"
#include "tests/updater/step_fixture.h"
#include "protocol/t_frame.h"
#include "updater/unit_locator.h"
#include "updater/update_steps.h"

namespace qzn::test {
namespace {

// This process's claims, and the units that other runs hold, by key, with their process ids.
class OtherRuns final : public UnitClaims {
public:
    explicit OtherRuns(std::map<std::wstring, std::int64_t> held) : m_held(std::move(held)) {}
    ClaimAttempt claim(const std::wstring& key) override {
        const auto other = m_held.find(key);
        if (other == m_held.end()) return m_own.claim(key);
        ClaimAttempt refused;
        refused.holder = other->second;
        return refused;
    }

private:
    std::map<std::wstring, std::int64_t> m_held;
    ProcessUnitClaims m_own;
};

struct PlainRun {
    PlainRun(const std::string& scenario, std::map<std::wstring, std::int64_t> otherRuns = {})
        : emulator(emu::parseScenario(scenario), clock), claims(std::move(otherRuns)) {}

    std::map<std::string, int> requestsOf(std::size_t i) const { return emulator.report().units.at(i).requests; }
    // Restarts the unit on port as the reboot step asks it to, and tells the locator.
    void restart(std::uint16_t port) {
        LinkHandle handle = nullptr;
        ASSERT_EQ(emulator.usbSerialLink().openComm(port, 5120, 5120, 19200, &handle), 0);
        const Bytes request = einitRestartRequest();
        emulator.usbSerialLink().writeComm(handle, request.data(), static_cast<std::int32_t>(request.size()));
        emulator.usbSerialLink().closeComm(handle);
        locator.unitRestarting();
    }

    LogLines log;
    VirtualClock clock;
    emu::Emulator emulator;
    UpdateControl control = sampleControl();
    UpdateStatus status;
    RecordingPrompt prompt;
    OtherRuns claims;
    ClaimingUnitLocator locator{claims};
    UpdateContext ctx{emulator.usbSerialLink(), clock, control, status, prompt, nullptr, AnswerWait::Paused, &locator};
};

using Why = UnitLeftAlone::Why;

TEST(ClaimingUnitLocator, FirstSearchCountsUnitsAsTheDialogDoesLessThoseOfOtherRuns) {
    struct Case {
        const char* name;
        const char* scenario;
        std::map<std::wstring, std::int64_t> otherRuns;
        std::int32_t found;
        std::int32_t port;  // the record's port after the search
        std::vector<std::pair<Why, std::int32_t>> leftAlone;
        std::int64_t holder;  // of the first unit left alone
    };
    const char* const two = R"({"units": [{"port": 3, "serial": "0012ABCD", "fwv": "V 1.05"}, {"port": 5, "serial": "00ABCDEF"}]})";
    const Case cases[] = {
        {"one unit", R"({"units": [{"port": 3, "serial": "0012ABCD", "fwv": "V 1.05"}]})", {}, 0, 3, {}, 0},
        {"no unit", R"({"units": []})", {}, -1, 0, {}, 0},
        {"two units", two, {}, -2, 0, {}, 0},
        {"two units, one another run's", two, {{L"ABCDEF", 4242}}, 0, 3, {{Why::ClaimedElsewhere, 5}}, 4242},
        {"the only unit another run's", two, {{L"ABCDEF", 4242}, {L"12ABCD", 77}}, -1, 0,
         {{Why::ClaimedElsewhere, 3}, {Why::ClaimedElsewhere, 5}}, 77},
        // A port that does not open is no unit, as for the dialog.
        {"a port that does not open", R"({"ghostPorts": [2], "units": [{"port": 3, "serial": "0012ABCD", "fwv": "V 1.05"}]})",
         {}, 0, 3, {}, 0},
        // A unit that does not say who it is cannot be followed through its restart.
        {"a silent unit", R"({"units": [{"port": 3}], "faults": [{"target": "RUINF", "times": 0, "action": "noAnswer"}]})",
         {}, -1, 0, {{Why::NoSerial, 3}}, 0},
        {"a silent unit and another", R"({"units": [{"port": 3, "serial": "0012ABCD"}, {"port": 5, "serial": "00ABCDEF"}],
                                           "faults": [{"target": "RUINF", "unit": 1, "times": 0, "action": "noAnswer"}]})",
         {}, -2, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlainRun r(c.scenario, c.otherRuns);
        EXPECT_EQ(findUnit(r.ctx), c.found);
        EXPECT_EQ(r.status.portNumber.load(), c.port);
        std::vector<std::pair<Why, std::int32_t>> leftAlone;
        for (const UnitLeftAlone& unit : r.locator.leftAlone()) leftAlone.emplace_back(unit.why, unit.port);
        EXPECT_EQ(leftAlone, c.leftAlone);
        if (!c.leftAlone.empty()) {
            EXPECT_EQ(r.locator.leftAlone().front().holder, c.holder);
        }
        EXPECT_EQ(r.locator.firmwareVersionBefore(), c.found == 0 ? L"1.05" : L"");
        // Only the one unit found is claimed, and it stays claimed.
        for (const wchar_t* key : {L"12ABCD", L"ABCDEF"}) {
            if (c.otherRuns.count(key) != 0) continue;
            const bool ours = c.found == 0 && key == std::wstring(L"12ABCD");
            EXPECT_EQ(r.claims.claim(key).taken(), !ours);
        }
        // Every unit was asked who it is, and nothing else.
        for (const emu::UnitReport& unit : r.emulator.report().units) {
            EXPECT_EQ(unit.requests, (std::map<std::string, int>{{"RUINF", 1}})) << unit.serial;
        }
        // The dialog's trace lines stay as they were.
        EXPECT_TRUE(r.log.has("Ov900UsbSerialEx_CheckPort Success"));
        EXPECT_TRUE(r.log.has("Connect_Port = " + std::to_string(c.found == 0 ? c.port : c.found)));
    }
}

// Two units; the second one's port does not open while the first search looks, so the first unit is
// the only one. After its restart, the second unit answers with the package's version: it is not this
// unit, and this one, had it never come back, is not confirmed by it.
TEST(ClaimingUnitLocator, AfterTheRestartOnlyThisUnitIsThisUnit) {
    const std::string units =
        R"("units": [{"port": 3, "serial": "00C0FFE1"%s}, {"port": 5, "serial": "00C0FFE2", "fwv": "V 1.23"}],
           "faults": [{"target": "Ov900UsbSerialEx_OpenComm", "port": 5, "nth": 1, "times": 1, "action": "fail"}])";
    struct Case {
        const char* name;
        const char* firstUnit;
        std::int32_t result;
        std::int32_t port;
        const wchar_t* serial;
    };
    const Case cases[] = {
        {"never back", R"(, "restarts": [{"neverReturns": true}])", ERR_REBOOT_TIMEOUT, 0, L""},
        {"back with its old firmware", "", ERR_FIRMWARE_VERSION, 3, L"00C0FFE1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string scenario = "{" + units + "}";
        scenario.replace(scenario.find("%s"), 2, c.firstUnit);
        PlainRun r(scenario);
        ASSERT_EQ(findUnit(r.ctx), 0);
        EXPECT_EQ(r.status.portNumber.load(), 3);
        r.restart(3);
        EXPECT_EQ(readUnitInfo(r.ctx, 50), c.result);
        EXPECT_EQ(r.status.portNumber.load(), c.port);
        EXPECT_EQ(r.status.unitSerialText, c.serial);
        EXPECT_NE(r.status.unitFirmwareVersion, L"1.23");
        EXPECT_TRUE(r.log.has("Port 5: unit 00C0FFE2 answered, not this unit"));
        // The other unit was only ever asked who it is.
        EXPECT_EQ(r.requestsOf(1).size(), 1u);
        EXPECT_GT(r.requestsOf(1).at("RUINF"), 0);
    }
}

// The same two units found by the dialog's discovery, which cannot tell them apart: the second unit
// confirms the update of the first. This is what plain run no longer does.
TEST(OneUnitLocator, CannotTellTheUnitsApart) {
    VirtualClock clock;
    emu::Emulator emulator(emu::parseScenario(R"({
        "units": [{"port": 3, "serial": "00C0FFE1", "restarts": [{"neverReturns": true}]},
                  {"port": 5, "serial": "00C0FFE2", "fwv": "V 1.23"}],
        "faults": [{"target": "Ov900UsbSerialEx_OpenComm", "port": 5, "nth": 1, "times": 1, "action": "fail"}]})"),
                           clock);
    UpdateControl control = sampleControl();
    UpdateStatus status;
    RecordingPrompt prompt;
    UpdateContext ctx{emulator.usbSerialLink(), clock, control, status, prompt, nullptr};
    ASSERT_EQ(findUnit(ctx), 0);
    EXPECT_EQ(status.portNumber.load(), 3);
    LinkHandle handle = nullptr;
    ASSERT_EQ(emulator.usbSerialLink().openComm(3, 5120, 5120, 19200, &handle), 0);
    const Bytes request = einitRestartRequest();
    emulator.usbSerialLink().writeComm(handle, request.data(), static_cast<std::int32_t>(request.size()));
    emulator.usbSerialLink().closeComm(handle);
    EXPECT_EQ(readUnitInfo(ctx, 50), STATUS_OK);
    EXPECT_EQ(status.unitSerialText, L"00C0FFE2");
}

}  // namespace
}  // namespace qzn::test
