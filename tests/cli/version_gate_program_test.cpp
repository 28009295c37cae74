// The last look before the first block, through the built program against emulated units: a package
// older than the unit is refused and --allow-older writes it; a dry run finds, claims and checks every
// unit, shows its plan, and sends no block, no wait and no restart request, and keeps no record.
#include <gtest/gtest.h>
#include <picojson.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_output.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

namespace fs = std::filesystem;

using test::lines;
using test::parseObject;

// Each test writes a scenario of emulated units into a temporary folder, runs the built program on
// it through runOn, and judges the run by its exit code, by its JSON lines and, in most cases, by
// the report of what the emulated units received. The report matters for refusals and dry runs,
// since the printed outcome alone would not show that a request had already gone out. Each run
// takes its own TempDir, so a report or record left by one run cannot be read as that of the next.
const std::string kProgram = QZN_UPDATE_PROGRAM;
const std::string kPackage = QZN_SAMPLE_PACKAGE;  // firmware 1.23, boot loader 2.00
const std::string kScenarios = QZN_SCENARIO_DIR;

struct GateRun {
    test::ProgramRun program;
    picojson::object result;   // the last JSON line
    picojson::array units;     // the emulated units' reports
};

// qzn900-update run on the scenario given as text, with the records kept in work/history.
GateRun runOn(const test::TempDir& work, const std::string& scenario, const std::string& options) {
    work.write("scenario.json", scenario);
    const fs::path report = work.path() / "report.json";
    GateRun run;
    // The environment variable puts the records inside work, so a test can tell by that folder
    // whether one was kept. Paths stand in single quotes for the shell, while options goes in as
    // it is: it may hold several options, and a path in it needs its own quotes.
    run.program = test::runShellCommand("QZN900_HISTORY_DIR='" + (work.path() / "history").string() + "' " + kProgram +
                                        " run --lang en --json --clock virtual --package '" + kPackage + "' --emulate '" +
                                        (work.path() / "scenario.json").string() + "' --emulator-report '" +
                                        report.string() + "' " + options);
    // A run that printed nothing leaves result empty; the at() calls of the tests then throw,
    // which gtest counts as a failure.
    if (!run.program.out.empty()) run.result = parseObject(lines(run.program.out).back());
    // Without a report units stays empty and expectUntouched has nothing to check; units.at(0) or
    // a check of the size is what proves that a report came.
    if (fs::exists(report)) run.units = parseObject(test::fileText(report)).at("units").get<picojson::array>();
    return run;
}

// A kind of request the report does not list counts as 0, so a misspelt name also reads as 0.
double requests(const picojson::value& unit, const char* name) {
    const picojson::object& all = unit.get<picojson::object>().at("requests").get<picojson::object>();
    return all.count(name) != 0 ? all.at(name).get<double>() : 0;
}

// Nothing that changes a unit reached it: no wait request, no block, no restart.
void expectUntouched(const GateRun& run) {
    for (const picojson::value& unit : run.units) {
        // A new kind of request that changes a unit has to be added here, or these checks will not
        // notice it.
        for (const char* request : {"EWAIT", "EFIRM", "EINIT"}) EXPECT_EQ(requests(unit, request), 0) << request;
    }
}

// Only fwv gets the prefix "V ": unitOn("1.100") gives "V 1.100" and a boot loader of plain
// "2.00". That default equals the package's boot loader, so the firmware alone decides unless a
// test passes bootv.
std::string unitOn(const char* fwv, const char* bootv = "2.00") {
    return std::string(R"({"units": [{"port": 3, "serial": "0012ABCD", "fwv": "V )") + fwv + R"(", "bootv": ")" +
           bootv + R"("}]})";
}

TEST(OlderPackage, IsRefusedBeforeAnyBlockNamingBothVersions) {
    test::TempDir work;
    // The parts compare as numbers: 100 is more than the package's 23, so the unit is newer. As
    // text or as a decimal fraction 1.100 would be below 1.23 and no refusal would come.
    const GateRun run = runOn(work, unitOn("1.100"), "--no-history");
    EXPECT_EQ(run.program.exitCode, 2) << run.program.err;
    EXPECT_EQ(run.result.at("outcome").get<std::string>(), "older-package");
    EXPECT_EQ(run.result.at("reasonCode").get<std::string>(), "older-package");
    const std::string reason = run.result.at("reason").get<std::string>();
    EXPECT_NE(reason.find("1.23"), std::string::npos) << reason;
    EXPECT_NE(reason.find("1.100"), std::string::npos) << reason;
    // at() throws on a missing key, so a refusal must carry statusCode as an explicit null.
    EXPECT_TRUE(run.result.at("statusCode").is<picojson::null>());
    expectUntouched(run);
    EXPECT_EQ(run.units.at(0).get<picojson::object>().at("fwv").get<std::string>(), "V 1.100");
}

TEST(OlderPackage, AllowOlderWritesIt) {
    test::TempDir work;
    const GateRun run = runOn(work, unitOn("1.100"), "--no-history --allow-older");
    EXPECT_EQ(run.program.exitCode, 0) << run.program.err;
    EXPECT_EQ(run.result.at("outcome").get<std::string>(), "success");
    // The report gives the version the unit holds after the run, so this shows that the older
    // firmware was really written.
    EXPECT_EQ(run.units.at(0).get<picojson::object>().at("fwv").get<std::string>(), "V 1.23");
}

TEST(OlderPackage, AnEqualOrNewerPackageGoesOnWithoutTheOption) {
    // 1.23 is equal; 1.9 is older because 9 is less than 23, though as text it is higher; 01.22 is
    // older whether or not the leading zero is read.
    for (const char* fwv : {"1.23", "1.9", "01.22"}) {
        test::TempDir work;
        const GateRun run = runOn(work, unitOn(fwv), "--no-history");
        EXPECT_EQ(run.program.exitCode, 0) << fwv << run.program.err;
    }
}

TEST(OlderPackage, RunAllLeavesTheNewerUnitAndUpdatesTheOthers) {
    test::TempDir work;
    // The package's 1.23 lies between the two units: 2.00 is refused and 1.00 is updated.
    const GateRun run = runOn(work, R"({"units": [{"port": 3, "serial": "0012ABCD", "fwv": "V 2.00"},
                                              {"port": 5, "serial": "00ABCDEF", "fwv": "V 1.00"}]})",
                          "--no-history --all");
    EXPECT_EQ(run.program.exitCode, 1) << run.program.out;
    for (const picojson::value& unit : run.units) {
        const bool newer = unit.get<picojson::object>().at("serial").get<std::string>() == "0012ABCD";
        // One comparison checks both ways: no EFIRM request for the newer unit, at least one for
        // the other.
        EXPECT_EQ(requests(unit, "EFIRM") == 0, newer);
    }
    // Without this flag the loop would also pass if the refused unit had no result line at all.
    bool refusedLine = false;
    for (const std::string& line : lines(run.program.out)) {
        const picojson::object object = parseObject(line);
        if (object.count("unitSerial") && object.at("unitSerial").get<std::string>() == "0012ABCD" &&
            object.at("event").get<std::string>() == "result") {
            EXPECT_EQ(object.at("outcome").get<std::string>(), "older-package");
            EXPECT_EQ(object.at("reasonCode").get<std::string>(), "older-package");
            refusedLine = true;
        }
    }
    EXPECT_TRUE(refusedLine) << run.program.out;
}

TEST(DryRun, ShowsThePlanSendsNothingThatChangesTheUnitAndKeepsNoRecord) {
    test::TempDir work;
    const GateRun run = runOn(work, unitOn("1.00"), "--dry-run");
    EXPECT_EQ(run.program.exitCode, 0) << run.program.err;
    EXPECT_EQ(run.result.at("outcome").get<std::string>(), "planned");
    // The unit's boot loader is already the package's 2.00, so the plan leaves it alone.
    EXPECT_EQ(run.result.at("text").get<std::string>(),
              "Plan for 0012ABCD: firmware 1.00 → 1.23; boot loader 2.00 not rewritten, unless the unit asks for it "
              "after the firmware");
    expectUntouched(run);
    // The unit was asked who it is and the power was checked, as before an update.
    EXPECT_GE(requests(run.units.at(0), "RUINF"), 1);
    // This run has no --no-history, so only the dry run can be why the folder is missing.
    EXPECT_FALSE(fs::exists(work.path() / "history"));
}

TEST(DryRun, NamesTheBootLoaderAUnitAsksForAndARefusal) {
    test::TempDir asks;
    // The boot loader version 00.00.00 is what turns the plan from "not rewritten" to "rewritten
    // to 2.00"; the firmware is the same as in the test before.
    const GateRun boot = runOn(asks, unitOn("1.00", "00.00.00"), "--dry-run");
    EXPECT_EQ(boot.program.exitCode, 0);
    EXPECT_NE(boot.result.at("text").get<std::string>().find("boot loader rewritten to 2.00"), std::string::npos);

    test::TempDir older;
    const GateRun refused = runOn(older, unitOn("9.0"), "--dry-run");
    // A refusal gives the same exit code in a dry run as in a real one.
    EXPECT_EQ(refused.program.exitCode, 2);
    EXPECT_EQ(refused.result.at("outcome").get<std::string>(), "older-package");
    EXPECT_NE(refused.result.at("text").get<std::string>().find("Plan for 0012ABCD: refused: the package's firmware 1.23 "
                                                                  "is older than the unit's 9.0"),
              std::string::npos);
    expectUntouched(refused);
}

TEST(DryRun, EveryUnitOfRunAll) {
    test::TempDir work;
    // The scenario must keep three units whose firmware is not newer than 1.23, or not every plan
    // would be "planned".
    const std::string scenario = test::fileText(fs::path(kScenarios) / "units-three.json");
    const GateRun run = runOn(work, scenario, "--dry-run --all");
    EXPECT_EQ(run.program.exitCode, 0) << run.program.out;
    EXPECT_EQ(run.units.size(), 3u);
    expectUntouched(run);
    int plans = 0;
    for (const std::string& line : lines(run.program.out)) {
        const picojson::object object = parseObject(line);
        // Result lines without a unitSerial are left out, so a line about the run as a whole would
        // not disturb the count.
        if (object.at("event").get<std::string>() == "result" && object.count("unitSerial")) {
            EXPECT_EQ(object.at("outcome").get<std::string>(), "planned");
            ++plans;
        }
    }
    EXPECT_EQ(plans, 3);
    EXPECT_FALSE(fs::exists(work.path() / "history"));
}

TEST(DryRun, WithHistoryIsBadUsage) {
    test::TempDir work;
    const GateRun run = runOn(work, unitOn("1.00"), "--dry-run --history '" + work.path().string() + "'");
    EXPECT_EQ(run.program.exitCode, 2);
    // Exit code 2 is also that of a refused package, so the outcome is what tells bad usage apart.
    EXPECT_EQ(run.result.at("outcome").get<std::string>(), "bad-usage");
}

}  // namespace
}  // namespace qzn
