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
#include "protocol/update_requests.h"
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

// A second unit with the same serial number that the first search did not see answering: its port busy
// then, or plugged in during the restart. Whatever the updated unit does meanwhile (never back, back at
// its home, back with another version while the other already runs the package's), the update ends with
// -18 and is confirmed by neither unit; with places and without.
TEST(ClaimingUnitLocator, ASecondUnitWithTheSerialIsNeverThisUnit) {
    constexpr const char* kBusyAtTheSearch =
        R"("faults": [{"target": "Ov900UsbSerialEx_OpenComm", "port": 5, "nth": 1, "times": 1, "action": "fail"}])";
    struct Case {
        const char* name;
        const char* updated;  // the first unit's members beyond its port and serial
        const char* other;    // the second unit's members beyond its serial
        const char* rest;     // what the scenario adds
    };
    const Case cases[] = {
        {"busy at the search, the updated unit never back", R"("restarts": [{"neverReturns": true}])",
         R"("port": 5, "fwv": "V 1.23")", kBusyAtTheSearch},
        {"busy at the search, the updated unit back", R"("fwv": "V 1.00")", R"("port": 5, "fwv": "V 1.23")",
         kBusyAtTheSearch},
        {"busy at the search and on the package's version, the updated unit back late with another",
         R"("restarts": [{"fwv": "V 1.22", "absentMs": 30000}])", R"("port": 5, "fwv": "V 1.23")", kBusyAtTheSearch},
        {"plugged in during the restart, the updated unit never back", R"("restarts": [{"neverReturns": true}])",
         R"("port": 5, "fwv": "V 1.23", "arrivesMs": 2000)", R"("faults": [])"},
        {"plugged in during the restart on the updated unit's port, which comes back elsewhere",
         R"("restarts": [{"port": 7, "absentMs": 8000}])", R"("port": 3, "fwv": "V 1.23", "arrivesMs": 2000)",
         R"("faults": [])"},
    };
    for (const bool places : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (places ? ", with places" : ", without places"));
            const std::string noPlace = places ? "" : R"(, "usbPath": "")";
            PlainRun r(std::string(R"({"units": [{"port": 3, "serial": "00C0FFEE", )") + c.updated + noPlace +
                       R"(}, {"serial": "C0FFEE", )" + c.other + noPlace + "}], " + c.rest + "}");
            ASSERT_EQ(findUnit(r.ctx), 0);
            ASSERT_EQ(r.status.portNumber.load(), 3);
            r.restart(3);
            r.clock.sleepMs(10'000);
            EXPECT_EQ(readUnitInfo(r.ctx, 50), ERR_SAME_SERIAL);
            EXPECT_EQ(r.status.unitSerialText, L"");  // no answer was taken for the unit's
            EXPECT_EQ(r.status.unitFirmwareVersion, L"");
            const SameSerialSighting* twice = r.locator.sameSerial();
            ASSERT_NE(twice, nullptr);
            EXPECT_EQ(twice->home.port, 3);
            EXPECT_EQ(twice->home.place, places ? "1-1.1" : "");
            EXPECT_EQ(twice->other.place, places ? "1-1.2" : "");
            EXPECT_EQ(serialKey(twice->serial), L"C0FFEE");
            // Once seen, no later search takes any unit for this one, and a re-check ends at once.
            EXPECT_EQ(readUnitInfo(r.ctx, 2), ERR_SAME_SERIAL);
            EXPECT_FALSE(r.locator.isThisUnit(L"00C0FFEE"));
            // The second unit was only ever asked who it is.
            for (const auto& [request, count] : r.requestsOf(1)) EXPECT_EQ(request, "RUINF");
        }
    }
}

// The restart request could not be written, and the user checks the version again: the unit never left
// its port, but the check's search asks every port all the same, and a second unit with the serial,
// busy at the first search, ends it.
TEST(ClaimingUnitLocator, ARecheckOfAUnitThatNeverRestartedAsksEveryPort) {
    PlainRun r(R"({"units": [{"port": 3, "serial": "00C0FFEE", "fwv": "V 1.23"}, {"port": 5, "serial": "C0FFEE", "fwv": "V 1.23"}],
                  "faults": [{"target": "Ov900UsbSerialEx_OpenComm", "port": 5, "nth": 1, "times": 1, "action": "fail"}]})");
    ASSERT_EQ(findUnit(r.ctx), 0);
    EXPECT_EQ(readUnitInfo(r.ctx, 2), ERR_SAME_SERIAL);
    ASSERT_NE(r.locator.sameSerial(), nullptr);
    EXPECT_EQ(r.locator.sameSerial()->other.port, 5);
}

// The updated unit comes back at its place on another port: where the link tells places it is this unit;
// where it tells none, it cannot be told from a second unit, and the update is not confirmed.
TEST(ClaimingUnitLocator, BackOnAnotherPortIsThisUnitOnlyWhereThePlaceIsTold) {
    for (const bool places : {true, false}) {
        SCOPED_TRACE(places ? "with places" : "without places");
        PlainRun r(std::string(R"({"units": [{"port": 3, "serial": "00C0FFEE", "restarts": [{"port": 7, "fwv": "V 1.23"}])") +
                   (places ? "" : R"(, "usbPath": "")") + "}]}");
        ASSERT_EQ(findUnit(r.ctx), 0);
        r.restart(3);
        r.clock.sleepMs(10'000);
        EXPECT_EQ(readUnitInfo(r.ctx, 50), places ? STATUS_OK : ERR_SAME_SERIAL);
        EXPECT_EQ(r.status.portNumber.load(), places ? 7 : 0);
        EXPECT_EQ(r.locator.sameSerial() != nullptr, !places);
    }
}

// The version read after the restart and the boot loader's check decide only on an answer that carries
// the unit's serial number: one with another (or none) is no answer of this unit's.
TEST(ClaimingUnitLocator, TheAnswersThatDecideCarryTheSerial) {
    struct Case {
        const char* name;
        const char* fault;
        const char* traced;
    };
    const Case cases[] = {
        {"another serial", R"("action": "setField", "key": "SER", "text": "00C0FFE9")",
         "Port 3: unit 00C0FFE9 answered, not this unit"},
        {"no serial", R"("action": "dropField", "key": "SER")",
         "Port 3: unit without a serial number answered, not this unit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // RUINF 1 is the first search's, 2 the search's after the restart, 3 the version read's.
        PlainRun r(std::string(R"({"units": [{"port": 3, "serial": "00C0FFEE", "fwv": "V 1.23"}],
                                   "faults": [{"target": "RUINF", "nth": 3, "times": 1, )") + c.fault + "}]}");
        ASSERT_EQ(findUnit(r.ctx), 0);
        r.restart(3);
        r.clock.sleepMs(10'000);
        // The next attempt's answers carry the serial again.
        EXPECT_EQ(readUnitInfo(r.ctx, 50), STATUS_OK);
        EXPECT_TRUE(r.log.has(c.traced));
        EXPECT_EQ(r.status.unitSerialText, L"00C0FFEE");
        EXPECT_EQ(r.requestsOf(0).at("RUINF"), 5);

        PlainRun boot(std::string(R"({"units": [{"port": 3, "serial": "00C0FFEE"}],
                                      "faults": [{"target": "RUINF", "nth": 2, "times": 1, )") + c.fault + "}]}");
        ASSERT_EQ(findUnit(boot.ctx), 0);
        EXPECT_EQ(checkBootLoaderVersion(boot.ctx), ERR_BOOT_LOADER_CHECK);
        EXPECT_EQ(boot.status.unitBootVersion, L"");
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
