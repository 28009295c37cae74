// The soak's own rules: which ends the drawn faults allow (a rule that is too loose hides faults of the
// update, one that is too strict makes the soak cry wolf), and that every drawn scenario is one the
// emulator takes and the same for the same seed.
#include <gtest/gtest.h>

#include <set>

#include "emulator/scenario.h"
#include "tools/soak/allowed_outcomes.h"
#include "tools/soak/random_source.h"
#include "tools/soak/run_plan.h"
#include "tools/soak/unit_output_draw.h"

namespace qzn::soak {
namespace {

constexpr int kFirmwareBlocks = 26;  // the sample package
constexpr int kBootLoaderBlocks = 2;

// A healthy unit that needs the package's firmware, as drawRun describes it.
RunPlan healthyUnit() {
    RunPlan p;
    p.fwv = "V 1.00";
    p.bootv = "2.00";
    p.installedFwv = "V 1.23";
    p.installedBootv = "2.00";
    p.ext = "1";
    p.batt = "5";
    p.absentMs = 3000;
    return p;
}

BlockFault blockFault(int block, int attempt, AnswerFault kind, std::uint32_t lateMs = 0) {
    BlockFault f;
    f.block = block;
    f.attempt = attempt;
    f.kind = kind;
    f.lateMs = lateMs;
    return f;
}

// A re-flash: the unit already runs the package's version, so only its image tells a partial one.
void reflashWithTheLastBlockRefusedOnce(RunPlan& p) {
    p.fwv = "V 1.23";
    p.blockFaults.push_back(blockFault(kFirmwareBlocks - 1, 1, AnswerFault::Refused));
}

RestartPlan neverReturning() {
    RestartPlan step;
    step.neverReturns = true;
    return step;
}

RestartPlan askingForBootLoader() {
    RestartPlan step;
    step.bootv = "00.00.00";
    return step;
}

struct RuleCase {
    const char* name;
    void (*change)(RunPlan&);
    std::set<std::string> allowed;
};

class AllowedOutcomesRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AllowedOutcomesRules, AreExactlyThese) {
    RunPlan plan = healthyUnit();
    GetParam().change(plan);
    EXPECT_EQ(allowedOutcomes(plan, kFirmwareBlocks, kBootLoaderBlocks).outcomes, GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Soak, AllowedOutcomesRules,
    ::testing::Values(
        RuleCase{"NoFaults", [](RunPlan&) {}, {"success"}},
        RuleCase{"NoUnit", [](RunPlan& p) { p.bus = Bus::NoUnit; }, {"no-unit"}},
        RuleCase{"SeveralUnits", [](RunPlan& p) { p.bus = Bus::SeveralUnits; }, {"several-units"}},
        RuleCase{"BatteryLow", [](RunPlan& p) { p.ext = "0"; p.batt = "1"; }, {"power -25"}},
        RuleCase{"BatteryLowWithoutPowerCheck", [](RunPlan& p) { p.ext = "0"; p.batt = "1"; p.powerCheck = false; },
                 {"success"}},
        RuleCase{"ExternalPowerTwoZeros", [](RunPlan& p) { p.ext = "00"; p.batt = "0"; }, {"success"}},
        RuleCase{"BatteryWithoutDigits", [](RunPlan& p) { p.ext = "0"; p.batt = "x"; }, {"power -25"}},
        RuleCase{"PowerAnswerLost", [](RunPlan& p) { p.powerFaults = {AnswerFault::Lost}; }, {"power -12"}},
        // One block answered late, a later one refused once: the whole image must still arrive.
        RuleCase{"LateAnswerThenRefusal",
                 [](RunPlan& p) {
                     p.blockFaults = {blockFault(1, 1, AnswerFault::Late, 650), blockFault(25, 1, AnswerFault::Refused)};
                 },
                 {"success"}},
        RuleCase{"LateAnswerWithinTheWait",
                 [](RunPlan& p) { p.blockFaults = {blockFault(3, 1, AnswerFault::Late, 300)}; }, {"success"}},
        RuleCase{"AnswerMuchTooLate",
                 [](RunPlan& p) { p.blockFaults = {blockFault(3, 1, AnswerFault::Late, 3000)}; },
                 {"success", "failed -11"}},
        RuleCase{"ThreeRefusals",
                 [](RunPlan& p) {
                     p.blockFaults = {blockFault(1, 1, AnswerFault::Refused), blockFault(1, 2, AnswerFault::Refused),
                                      blockFault(1, 3, AnswerFault::Refused)};
                 },
                 {"failed -12"}},
        RuleCase{"ThreeWritesFail",
                 [](RunPlan& p) {
                     p.blockFaults = {blockFault(0, 1, AnswerFault::WriteFailed), blockFault(0, 2, AnswerFault::WriteFailed),
                                      blockFault(0, 3, AnswerFault::WriteFailed)};
                 },
                 {"failed -10"}},
        RuleCase{"TwoLostAnswersOnOneBlock",
                 [](RunPlan& p) {
                     p.blockFaults = {blockFault(4, 1, AnswerFault::Lost), blockFault(4, 2, AnswerFault::Lost)};
                 },
                 {"success"}},
        // Answers that never come stay owed: three of them leave no attempt for a later block's own answer.
        RuleCase{"LostAnswersOnThreeBlocks",
                 [](RunPlan& p) {
                     p.blockFaults = {blockFault(2, 1, AnswerFault::Lost), blockFault(7, 1, AnswerFault::Lost),
                                      blockFault(9, 1, AnswerFault::Lost)};
                 },
                 {"success", "failed -11"}},
        // A copy of an answer and an answer that never comes, in one image, cancel out: the transfer may
        // take the image for stored while the unit refused a block. The unit then keeps its firmware, and
        // the version check after the restart ends the update.
        RuleCase{"CopyAndWriteTheUnitNeverSawInOneImage",
                 [](RunPlan& p) {
                     p.blockFaults = {blockFault(21, 1, AnswerFault::Duplicated), blockFault(25, 1, AnswerFault::WriteFailed),
                                      blockFault(25, 2, AnswerFault::Refused)};
                 },
                 {"success", "failed -11", "failed -12", "failed -21"}},
        // Bytes that are no whole frame are no answer: lost, with the same cost.
        RuleCase{"UnframedAnswersOnThreeBlocks",
                 [](RunPlan& p) {
                     p.blockFaults = {blockFault(2, 1, AnswerFault::Unframed), blockFault(7, 1, AnswerFault::Unframed),
                                      blockFault(9, 1, AnswerFault::Unframed)};
                 },
                 {"success", "failed -11"}},
        // A failed write stays owed an answer: later blocks pay an attempt for it, but one is not enough
        // to run any of them out.
        RuleCase{"OneWriteFails", [](RunPlan& p) { p.blockFaults = {blockFault(2, 1, AnswerFault::WriteFailed)}; },
                 {"success"}},
        // The unit took the write whose call failed: its answer may accept the block during a later attempt.
        RuleCase{"WrittenButFailedThenRefusedTwice",
                 [](RunPlan& p) {
                     p.blockFaults = {blockFault(1, 1, AnswerFault::WrittenFailed), blockFault(1, 2, AnswerFault::Refused),
                                      blockFault(1, 3, AnswerFault::Refused)};
                 },
                 {"success", "failed -10", "failed -12"}},
        RuleCase{"NoiseBeforeAnAnswerWithinTheWait",
                 [](RunPlan& p) { p.blockFaults = {blockFault(3, 1, AnswerFault::Pieces, 300)}; }, {"success"}},
        RuleCase{"RestartWritesFail", [](RunPlan& p) { p.rebootWriteErrors = 3; }, {"failed -16"}},
        RuleCase{"RestartWritesFailOnAReflash",
                 [](RunPlan& p) {
                     p.rebootWriteErrors = 3;
                     p.fwv = "V 1.23";
                     p.answersYes = true;
                 },
                 {"failed -16", "success"}},
        RuleCase{"RestartRefused", [](RunPlan& p) { p.rebootRefused = true; }, {"failed -21"}},
        RuleCase{"NeverReturns", [](RunPlan& p) { p.restarts = {neverReturning()}; }, {"failed -17"}},
        RuleCase{"AwayLongerThanTheWait", [](RunPlan& p) { p.absentMs = 70000; }, {"failed -17"}},
        RuleCase{"AwayLongerThanTheWaitReChecked",
                 [](RunPlan& p) {
                     p.absentMs = 62000;
                     p.answersYes = true;
                 },
                 {"failed -17", "success"}},
        RuleCase{"WrongVersion", [](RunPlan& p) { p.installedFwv = "V 1.22"; }, {"failed -21"}},
        RuleCase{"BootLoaderRequested",
                 [](RunPlan& p) { p.restarts = {askingForBootLoader()}; },
                 {"success"}},
        RuleCase{"BootLoaderWithTheWrongVersion",
                 [](RunPlan& p) {
                     p.restarts = {askingForBootLoader()};
                     p.installedBootv = "1.99";
                 },
                 {"failed -31"}},
        RuleCase{"CheckPortFailsFromTheWaitOn",
                 [](RunPlan& p) { p.checkPort = CallFault{2, 0}; }, {"failed -17"}},
        RuleCase{"CheckPortFailsAfterTheUnitWasFound",
                 [](RunPlan& p) { p.checkPort = CallFault{6, 0}; }, {"success"}},
        // The boot-loader sequence waits for the unit a second time, with the CheckPort calls left.
        RuleCase{"CheckPortFailsBeforeTheSecondWait",
                 [](RunPlan& p) {
                     p.restarts = {askingForBootLoader()};
                     p.checkPort = CallFault{3, 0};
                 },
                 {"failed -17"}},
        RuleCase{"CheckPortFailsAfterBothWaits",
                 [](RunPlan& p) {
                     p.restarts = {askingForBootLoader()};
                     p.checkPort = CallFault{8, 0};
                 },
                 {"success"}},
        RuleCase{"TransferLinkDoesNotOpen", [](RunPlan& p) { p.openComm = CallFault{4, 1}; }, {"failed -1"}},
        RuleCase{"SettingsCheckFaultsOnly", [](RunPlan& p) { p.commandChannelClean = false; }, {"success"}},
        // Lines of the unit's own, before an answer or at any time, are never an answer: they cost nothing.
        RuleCase{"LinesOfItsOwnOnAReflashWithARefusal",
                 [](RunPlan& p) {
                     reflashWithTheLastBlockRefusedOnce(p);
                     p.chatters = true;
                     p.blockFaults.push_back(blockFault(kFirmwareBlocks - 1, 2, AnswerFault::Pieces, 200));
                 },
                 {"success"}},
        // One answer more than the writes: the image may fail, at any distance of the copy, never succeed
        // partly (that is checked on the unit's image).
        RuleCase{"AnswerTwiceOnAReflashWithARefusal",
                 [](RunPlan& p) {
                     reflashWithTheLastBlockRefusedOnce(p);
                     p.blockFaults.push_back(blockFault(3, 1, AnswerFault::Duplicated, 2500));
                 },
                 {"success", "failed -11", "failed -12"}},
        RuleCase{"LateWaitAnswerUnderAnotherName",
                 [](RunPlan& p) {
                     reflashWithTheLastBlockRefusedOnce(p);
                     p.surplusAnswer = true;
                 },
                 {"success", "failed -11", "failed -12"}},
        // A copy in the boot-loader image costs the firmware image nothing.
        RuleCase{"AnswerTwiceInTheBootLoaderImage",
                 [](RunPlan& p) {
                     p.restarts = {askingForBootLoader()};
                     BlockFault copy = blockFault(1, 1, AnswerFault::Duplicated, 30);
                     copy.bootLoader = true;
                     p.blockFaults = {copy};
                 },
                 {"success", "failed -11", "failed -12"}},
        // A second unit that opens only later: the run follows its unit by the serial it read, and one that
        // cannot be followed is left alone (no unit).
        RuleCase{"BusySecondUnit", [](RunPlan& p) { p.busyNeighbour = BusyNeighbour{"B12345", 0xB12345, 3}; },
                 {"success", "failed -17", "no-unit"}},
        // Following the unit by serial writes and reads the unit-information request first: the power
        // request is the second write, and the read that answers it comes after the search's reads.
        RuleCase{"BusySecondUnitAndThePowerRequestsWriteFails",
                 [](RunPlan& p) {
                     p.busyNeighbour = BusyNeighbour{"B12345", 0xB12345, 4};
                     p.writeCall = CallFault{2, 2};
                 },
                 {"no-unit", "power -10"}},
        RuleCase{"BusySecondUnitAndTheSearchsWriteFails",
                 [](RunPlan& p) {
                     p.busyNeighbour = BusyNeighbour{"B12345", 0xB12345, 4};
                     p.writeCall = CallFault{1, 1};
                 },
                 {"no-unit", "success", "failed -17"}},
        RuleCase{"BusySecondUnitAndAReadFails",
                 [](RunPlan& p) {
                     p.busyNeighbour = BusyNeighbour{"B12345", 0xB12345, 4};
                     p.readCall = CallFault{2, 1};
                 },
                 {"no-unit", "power -12", "success", "failed -17"}},
        // The search by serial may find no unit before the power check's open fails.
        RuleCase{"BusySecondUnitAndThePowerChecksOpenFails",
                 [](RunPlan& p) {
                     p.busyNeighbour = BusyNeighbour{"B12345", 0xB12345, 4};
                     p.openComm = CallFault{2, 2};
                 },
                 {"no-unit", "power -1"}},
        // A garbled answer may be a frame of another type, no answer at all: with a failed write and a lost
        // answer it leaves three owed, and the last lost answer's block may run out of attempts.
        RuleCase{"GarbledFailedAndLostAnswersStayOwed",
                 [](RunPlan& p) {
                     p.blockFaults = {blockFault(0, 1, AnswerFault::Garbled), blockFault(9, 1, AnswerFault::WriteFailed),
                                      blockFault(25, 1, AnswerFault::Lost)};
                 },
                 {"success", "failed -11"}},
        // A second unit with the unit's serial number, there at every search after the restart: the
        // update is never confirmed, whatever the unit does.
        RuleCase{"LateTwin", [](RunPlan& p) { p.lateTwin = LateTwin{1, "00c0ffee", false, 4000}; },
                 {"failed -17", "failed -18", "no-unit"}},
        RuleCase{"LateTwinAndTheUnitNeverBack",
                 [](RunPlan& p) {
                     p.lateTwin = LateTwin{1, "00c0ffee", true, 0};
                     p.restarts = {neverReturning()};
                 },
                 {"failed -17", "failed -18", "no-unit"}},
        RuleCase{"LateTwinAndARefusedImage",
                 [](RunPlan& p) {
                     p.lateTwin = LateTwin{1, "00c0ffee", true, 0};
                     for (int attempt = 1; attempt <= 3; ++attempt) p.blockFaults.push_back(blockFault(2, attempt, AnswerFault::Refused));
                 },
                 {"failed -12", "no-unit"}},
        // A unit that answers every time with another serial number is followed by that one: the unit
        // plugged in with its real serial number is no twin, and the update may be confirmed.
        RuleCase{"LateTwinOfAUnitThatAlwaysAnswersAnotherSerial",
                 [](RunPlan& p) {
                     p.lateTwin = LateTwin{1, "00c0ffee", false, 4000};
                     UnitInfoFault changed;
                     changed.endless = true;
                     changed.times = 0;
                     changed.corrupts = true;
                     changed.changesSerial = true;
                     p.unitInfo = changed;
                 },
                 {"failed -17", "failed -20", "failed -21", "no-unit", "success"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoakDraw, EveryScenarioIsTakenAndTheSameForTheSameSeed) {
    for (std::uint64_t k = 0; k < 500; ++k) {
        const std::uint64_t seed = runSeed(42, k);
        const RunPlan plan = drawRun(seed, true, kFirmwareBlocks, kBootLoaderBlocks);
        EXPECT_NO_THROW(emu::parseScenario(plan.scenarioJson)) << plan.scenarioJson;
        EXPECT_EQ(drawRun(seed, true, kFirmwareBlocks, kBootLoaderBlocks).scenarioJson, plan.scenarioJson);
        for (const RunPlan& unit : plan.bus == Bus::Units ? plan.units : std::vector<RunPlan>{plan}) {
            EXPECT_FALSE(allowedOutcomes(unit, kFirmwareBlocks, kBootLoaderBlocks).outcomes.empty()) << plan.scenarioJson;
        }
    }
}

// A run of several units: each unit is told from the others by its serial, and each fault hits one unit
// alone, so that each unit's end can be judged by its own faults, whatever the others did.
TEST(SoakDraw, SeveralUnitsAreToldApartAndEachFaultHitsOneUnit) {
    int runs = 0;
    for (std::uint64_t k = 0; k < 2000; ++k) {
        const RunPlan plan = drawRun(runSeed(42, k), true, kFirmwareBlocks, kBootLoaderBlocks);
        if (plan.bus != Bus::Units) continue;
        ++runs;
        const emu::Scenario scenario = emu::parseScenario(plan.scenarioJson);
        ASSERT_EQ(scenario.units.size(), plan.units.size());
        EXPECT_GE(plan.units.size(), 1u);
        EXPECT_LE(plan.units.size(), 4u);
        std::set<std::uint32_t> serials;
        for (std::size_t i = 0; i < plan.units.size(); ++i) {
            EXPECT_EQ(scenario.units[i].serial, plan.serials[i]);
            EXPECT_EQ(std::stoul(plan.serials[i], nullptr, 16), plan.units[i].serialValue);
            serials.insert(plan.units[i].serialValue);
            // Every unit answers the search for it in time.
            EXPECT_LE(scenario.units[i].answerDelayMs, 400u) << plan.scenarioJson;
        }
        EXPECT_EQ(serials.size(), plan.units.size()) << plan.scenarioJson;
        for (const emu::FaultRule& fault : scenario.faults) {
            ASSERT_TRUE(fault.unit.has_value()) << fault.target;
            EXPECT_LT(static_cast<std::size_t>(*fault.unit), plan.units.size());
            // Neither a call that every unit makes alike nor the answer that every search asks for.
            EXPECT_NE(fault.target, "Ov900UsbSerialEx_CheckPort");
            EXPECT_NE(fault.target, "Ov900UsbSerialEx_OpenComm");
            EXPECT_NE(fault.target, "RUINF");
            EXPECT_EQ(fault.target.rfind("OvQZN900_", 0), std::string::npos) << fault.target;
        }
    }
    EXPECT_GT(runs, 300);
}

// Package changes are drawn in every form, at moments from the first blocks to the boot loader's, in
// runs of one unit and of several alike.
TEST(SoakDraw, PackageChangesAreDrawnInEveryFormAndMoment) {
    std::set<std::string> seen;
    int changed = 0;
    for (std::uint64_t k = 0; k < 2000; ++k) {
        const RunPlan plan = drawRun(runSeed(42, k), true, kFirmwareBlocks, kBootLoaderBlocks);
        if (!plan.packageChange) continue;
        ++changed;
        const PackageChange& c = *plan.packageChange;
        seen.insert(std::string(c.bootLoader ? "boot loader " : "firmware ") + std::to_string(static_cast<int>(c.kind)));
        seen.insert(c.atMs < 4000 ? "while the firmware goes out" : c.atMs < 20000 ? "restart" : "later");
        seen.insert(plan.bus == Bus::Units ? "several units" : "one unit");
        EXPECT_GE(c.cutBytes, 1u);
        EXPECT_EQ(plan.notes.back().rfind("the package's ", 0), 0u);
    }
    EXPECT_GT(changed, 150);
    EXPECT_LT(changed, 350);
    EXPECT_EQ(seen, (std::set<std::string>{"firmware 0", "firmware 1", "firmware 2", "boot loader 0", "boot loader 1",
                                           "boot loader 2", "while the firmware goes out", "restart", "later",
                                           "several units", "one unit"}));
}

// What units send beyond their answers is drawn in every form, the two byte strings that hold whole
// frames among them, beside the faults of before: a stream of its own leaves those as they were.
TEST(SoakDraw, UnitOutputIsDrawnInEveryForm) {
    std::set<std::string> seen;
    for (std::uint64_t k = 0; k < 2000; ++k) {
        const RunPlan plan = drawRun(runSeed(42, k), true, kFirmwareBlocks, kBootLoaderBlocks);
        const emu::Scenario scenario = emu::parseScenario(plan.scenarioJson);
        for (const emu::UnitConfig& unit : scenario.units) {
            for (const emu::ChatterLine& line : unit.chatter) {
                const std::string bytes(line.bytes.begin(), line.bytes.end());
                if (bytes == kFifoOverrunLine) seen.insert("chatter: the fifo line");
                if (bytes == std::string("TE\x02\0\0\0X:", 8)) seen.insert("chatter: the type-E bytes");
                EXPECT_TRUE(unit.readsJoinAnswers) << "a port hands over the lines with the answers";
            }
        }
        for (const emu::FaultRule& f : scenario.faults) {
            if (f.action == emu::FaultAction::Stray && f.text == kFifoOverrunLine) seen.insert("stray: the fifo line");
            if (f.action == emu::FaultAction::Stray && f.text == std::string("TE\x02\0\0\0X:", 8)) {
                seen.insert("stray: the type-E bytes");
            }
            if (f.action == emu::FaultAction::Duplicate) {
                seen.insert(f.delayMs < 100 ? "copy: ms apart" : f.delayMs < 1000 ? "copy: 100s of ms" : "copy: seconds");
            }
            if (f.target == "EWAIT" && f.action == emu::FaultAction::Command) seen.insert("surplus under another name");
        }
        if (plan.lateTwin) {
            seen.insert(plan.lateTwin->busyAtSearch ? "second unit with the serial: busy" : "second unit with the serial: late");
            EXPECT_EQ(plan.bus, Bus::OneUnit);
            const emu::UnitConfig& twin = scenario.units.at(static_cast<std::size_t>(plan.lateTwin->index));
            EXPECT_EQ(std::stoul(twin.serial, nullptr, 16), std::stoul(scenario.units[0].serial, nullptr, 16));
            EXPECT_EQ(twin.usbPath.empty(), scenario.units[0].usbPath.empty());
            EXPECT_NE(twin.port, scenario.units[0].port);
            EXPECT_EQ(twin.arrivesMs, plan.lateTwin->arrivesMs);
            EXPECT_FALSE(allowedOutcomes(plan, kFirmwareBlocks, kBootLoaderBlocks).allows("success")) << plan.scenarioJson;
            for (const emu::FaultRule& f : scenario.faults) {
                if (f.target != "Ov900UsbSerialEx_CheckPort" && f.target.rfind("OvQZN900_Get", 0) != 0) {
                    EXPECT_TRUE(f.unit.has_value()) << f.target << ": every fault for one unit";
                }
            }
        }
        if (plan.busyNeighbour) {
            seen.insert("busy second unit");
            EXPECT_EQ(plan.bus, Bus::OneUnit);
            ASSERT_EQ(scenario.units.size(), plan.lateTwin ? 3u : 2u);
            for (const emu::FaultRule& f : scenario.faults) {
                if (f.target != "Ov900UsbSerialEx_CheckPort" && f.target.rfind("OvQZN900_Get", 0) != 0) {
                    EXPECT_TRUE(f.unit.has_value()) << f.target << ": every fault for one unit";
                }
            }
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"chatter: the fifo line", "chatter: the type-E bytes", "stray: the fifo line",
                                            "stray: the type-E bytes", "copy: ms apart", "copy: 100s of ms",
                                            "copy: seconds", "surplus under another name", "busy second unit",
                                            "second unit with the serial: busy", "second unit with the serial: late"}));
}

TEST(SoakDraw, RunSeedsDifferByRunAndSoak) {
    EXPECT_NE(runSeed(1, 0), runSeed(1, 1));
    EXPECT_NE(runSeed(1, 0), runSeed(2, 0));
    EXPECT_EQ(runSeed(7, 123), runSeed(7, 123));
}

}  // namespace
}  // namespace qzn::soak
