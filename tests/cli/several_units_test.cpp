// qzn900-update with several units connected, end to end through the built program on the virtual
// clock: run --all updates every unit side by side and tells them apart, run --unit updates the one
// asked for, list shows each port, plain run still refuses several units and follows its one unit by
// its serial number, and a unit that another process has claimed is left alone by every command.
#include <gtest/gtest.h>
#include <picojson.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "digest/sha256.h"
#include "platform/lock_holders.h"
#include "platform/unit_claim.h"
#include "support/program_output.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

using test::lines;
using test::parseObject;

std::string sampleSha(const char* file) {
    std::ifstream in(std::string(QZN_SAMPLE_PACKAGE) + "/" + file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return qzn::sha256Hex(bytes.data(), bytes.size());
}

// One run of the program against the scenario (its JSON text, or "file:NAME" of the example scenarios),
// with what the emulated units saw. environment: assignments put in front of the command.
struct UnitsRun {
    UnitsRun(const std::string& scenario, const std::string& arguments, const std::string& environment = "") {
        std::string scenarioPath = (dir.path() / "scenario.json").string();
        if (scenario.rfind("file:", 0) == 0) {
            scenarioPath = std::string(QZN_SCENARIO_DIR) + "/" + scenario.substr(5);
        } else {
            dir.write("scenario.json", scenario);
        }
        const std::string reportPath = (dir.path() / "report.json").string();
        run = test::runShellCommand(environment + std::string(QZN_UPDATE_PROGRAM) + " " + arguments + " --emulate " + scenarioPath +
                                    " --clock virtual --emulator-report " + reportPath + " --package " +
                                    QZN_SAMPLE_PACKAGE + " --lang en");
        std::ifstream in(reportPath);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        report = parseObject(text);
        for (const std::string& line : lines(run.out)) {
            if (!line.empty() && line[0] == '{') events.push_back(parseObject(line));
        }
    }
    // The emulated unit with this serial.
    picojson::object unit(const std::string& serial) const {
        for (const auto& u : report.at("units").get<picojson::array>()) {
            if (u.get("serial").get<std::string>() == serial) return u.get<picojson::object>();
        }
        ADD_FAILURE() << "no unit " << serial;
        return {};
    }
    int requests(const std::string& serial, const std::string& word) const {
        const picojson::object u = unit(serial);
        const picojson::object& r = u.at("requests").get<picojson::object>();
        return r.count(word) ? static_cast<int>(r.at(word).get<double>()) : 0;
    }
    // The result event of a plain run (the one without "unit").
    picojson::object result() const {
        for (const auto& e : events) {
            if (e.at("event").get<std::string>() == "result" && e.count("unit") == 0) return e;
        }
        ADD_FAILURE() << "no result line";
        return {};
    }
    bool logged(const std::string& text) const {
        return std::any_of(events.begin(), events.end(), [&text](const picojson::object& e) {
            return e.at("event").get<std::string>() == "log" && e.at("text").get<std::string>() == text;
        });
    }
    // The result event of each unit, by its serial.
    std::map<std::string, picojson::object> results() const {
        std::map<std::string, picojson::object> out;
        for (const auto& e : events) {
            if (e.at("event").get<std::string>() == "result") out[e.at("unit").get<std::string>()] = e;
        }
        return out;
    }
    // Every link a unit opened was closed, and no unit saw anything a real one would refuse.
    void expectCleanLinks() const {
        EXPECT_TRUE(report.at("protocolErrors").get<picojson::array>().empty()) << report.at("protocolErrors").serialize();
        for (const auto& u : report.at("units").get<picojson::array>()) {
            const picojson::value& link = u.get("serialLink");
            EXPECT_EQ(link.get("opens").get<double>(), link.get("closes").get<double>()) << u.serialize();
        }
    }

    test::TempDir dir;
    test::ProgramRun run;
    picojson::object report;
    std::vector<picojson::object> events;
};

constexpr const char* kThreeUnitsOneRefusing = "file:units-one-refusing.json";

TEST(SeveralUnits, OneRefusingABlockThriceFailsAloneAndTheOthersGetWholeImages) {
    const UnitsRun r(kThreeUnitsOneRefusing, "run --all --json");
    EXPECT_EQ(r.run.exitCode, 1) << r.run.err;
    const auto results = r.results();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results.at("00ABCDEF").at("outcome").get<std::string>(), "failed");
    EXPECT_EQ(results.at("00ABCDEF").at("statusCode").get<double>(), -12);
    EXPECT_EQ(r.unit("00ABCDEF").at("restarts").get<double>(), 0);
    for (const char* serial : {"0012ABCD", "0000BEEF"}) {
        EXPECT_EQ(results.at(serial).at("outcome").get<std::string>(), "success") << serial;
        EXPECT_EQ(results.at(serial).at("unitSerial").get<std::string>(), serial);
        EXPECT_EQ(r.unit(serial).at("firmware").get("sha256").get<std::string>(), sampleSha("QZN900XC_FW.bin"));
        EXPECT_EQ(r.unit(serial).at("fwv").get<std::string>(), "V 1.23");
    }
    r.expectCleanLinks();

    // Every event names its unit (null for the trace of the search before the units are told apart); each
    // unit's result is its last event; the summary ends the run.
    std::set<std::string> ended;
    for (std::size_t i = 0; i + 1 < r.events.size(); ++i) {
        const picojson::object& e = r.events[i];
        ASSERT_TRUE(e.count("unit")) << picojson::value(e).serialize();
        const std::string unit = e.at("unit").get<std::string>();
        EXPECT_EQ(ended.count(unit), 0u) << "an event after the result of " << unit;
        if (e.at("event").get<std::string>() == "result") ended.insert(unit);
    }
    const picojson::object& summary = r.events.back();
    EXPECT_EQ(summary.at("event").get<std::string>(), "summary");
    EXPECT_EQ(summary.at("outcome").get<std::string>(), "failed");
    EXPECT_EQ(summary.at("units").get<double>(), 3);
    EXPECT_EQ(summary.at("succeeded").get<double>(), 2);
    EXPECT_EQ(summary.at("outcomes").get("failed").get<double>(), 1);
}

struct ComingBackCase {
    const char* scenario;
    std::map<std::string, int> portAtTheEnd;
    std::map<std::string, int> restarts;
    const char* bootLoaderUpdated;  // the unit that asked for it, or ""
};

// Units that come back on another port, on each other's, or late: each is still its own, and ends with
// the package's images.
TEST(SeveralUnits, UnitsBackOnOtherPortsAreStillTheirOwn) {
    const ComingBackCase cases[] = {
        {"file:units-swap.json", {{"0012ABCD", 5}, {"00ABCDEF", 3}}, {{"0012ABCD", 1}, {"00ABCDEF", 1}}, ""},
        {"file:units-three.json",
         {{"0012ABCD", 8}, {"00ABCDEF", 5}, {"0000BEEF", 7}},
         {{"0012ABCD", 1}, {"00ABCDEF", 1}, {"0000BEEF", 2}},
         "0000BEEF"},
        // Both back where the other was, one of them via its boot-loader sequence and a third port.
        {R"({"units": [
            {"port": 3, "serial": "0012ABCD", "restarts": [{"port": 5}]},
            {"port": 5, "serial": "00ABCDEF", "absentMs": 4500, "restarts": [{"port": 9, "bootv": "00.00.00"}, {"port": 3}]}]})",
         {{"0012ABCD", 5}, {"00ABCDEF", 3}},
         {{"0012ABCD", 1}, {"00ABCDEF", 2}},
         "00ABCDEF"},
    };
    for (const ComingBackCase& c : cases) {
        const UnitsRun r(c.scenario, "run --all --json");
        EXPECT_EQ(r.run.exitCode, 0) << c.scenario << r.run.err;
        const auto results = r.results();
        ASSERT_EQ(results.size(), c.portAtTheEnd.size()) << c.scenario;
        for (const auto& [serial, result] : results) {
            EXPECT_EQ(result.at("outcome").get<std::string>(), "success") << serial;
            EXPECT_EQ(result.at("unitSerial").get<std::string>(), serial);
            EXPECT_EQ(result.at("port").get<double>(), c.portAtTheEnd.at(serial)) << serial;
            EXPECT_EQ(r.unit(serial).at("firmware").get("sha256").get<std::string>(), sampleSha("QZN900XC_FW.bin"));
            EXPECT_EQ(r.requests(serial, "EINIT"), c.restarts.at(serial)) << serial;
            const bool asked = serial == c.bootLoaderUpdated;
            EXPECT_EQ(result.at("bootLoaderUpdated").get<bool>(), asked) << serial;
            if (asked) {
                EXPECT_EQ(r.unit(serial).at("bootLoader").get("sha256").get<std::string>(),
                          sampleSha("QZN900XC_BL.bin"));
            }
        }
        r.expectCleanLinks();
    }
}

TEST(SeveralUnits, AnAbsentSerialIsNoUnitAndNothingIsWritten) {
    const UnitsRun r(kThreeUnitsOneRefusing, "run --unit 12ABCE --json");
    EXPECT_EQ(r.run.exitCode, 3);
    ASSERT_EQ(r.events.size(), 1u);
    const picojson::object& summary = r.events.back();
    EXPECT_EQ(summary.at("event").get<std::string>(), "summary");
    EXPECT_EQ(summary.at("outcome").get<std::string>(), "no-unit");
    EXPECT_EQ(summary.at("reason").get<std::string>(),
              "no unit with the serial number 12ABCE is connected; found: 0012ABCD (port 3), 00ABCDEF (port 5), "
              "0000BEEF (port 7)");
    EXPECT_NE(r.run.err.find("No QZN900XC was found."), std::string::npos) << r.run.err;
    for (const char* serial : {"0012ABCD", "00ABCDEF", "0000BEEF"}) {
        EXPECT_EQ(r.requests(serial, "RUINF"), 1) << serial;  // asked who it is, and nothing else
        EXPECT_EQ(r.unit(serial).at("requests").get<picojson::object>().size(), 1u) << serial;
    }
}

TEST(SeveralUnits, UnitUpdatesOnlyTheOneAskedForWhateverTheCaseAndLeadingZeros) {
    const UnitsRun r(kThreeUnitsOneRefusing, "run --unit beef");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.out << r.run.err;
    EXPECT_EQ(r.unit("0000BEEF").at("firmware").get("sha256").get<std::string>(), sampleSha("QZN900XC_FW.bin"));
    EXPECT_EQ(r.requests("0012ABCD", "EFIRM") + r.requests("00ABCDEF", "EFIRM"), 0);
    // Without a terminal each line of the unit starts with its serial.
    const std::vector<std::string> out = lines(r.run.out);
    EXPECT_NE(std::find(out.begin(), out.end(), "0000BEEF: Restarting."), out.end()) << r.run.out;
    EXPECT_NE(std::find(out.begin(), out.end(), "Unit 0000BEEF: firmware 1.00 → 1.23; boot loader 2.00, not rewritten"),
              out.end())
        << r.run.out;
}

TEST(SeveralUnits, TraceLinesCarryTheirUnit) {
    const UnitsRun r(R"({"units": [{"port": 3, "serial": "0012ABCD"}, {"port": 5, "serial": "00ABCDEF"}]})",
                     "run --all --json --trace");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err;
    std::map<std::string, int> connects;
    int searchLines = 0;
    for (const picojson::object& e : r.events) {
        if (e.at("event").get<std::string>() == "summary") continue;
        ASSERT_TRUE(e.count("unit")) << picojson::value(e).serialize();
        if (e.at("unit").is<picojson::null>()) {
            EXPECT_EQ(e.at("event").get<std::string>(), "log");
            ++searchLines;
            continue;
        }
        if (e.at("event").get<std::string>() != "log") continue;
        const std::string text = e.at("text").get<std::string>();
        if (text.rfind("Connect_Port = ", 0) == 0 && text != "Connect_Port = -1") ++connects[e.at("unit").get<std::string>()];
    }
    // Found at the start and again after the restart, each by its own session.
    EXPECT_EQ(connects, (std::map<std::string, int>{{"0012ABCD", 2}, {"00ABCDEF", 2}}));
    EXPECT_GT(searchLines, 0);
    EXPECT_NE(r.run.err.find("\n00ABCDEF: RUINF Complete"), std::string::npos);
}

// A port that does not open, or whose unit does not answer, is no unit to update, but is named: a unit
// the user may not open is still connected.
TEST(SeveralUnits, PortsLeftAloneAreNamed) {
    const UnitsRun r(R"({"ghostPorts": [2], "units": [{"port": 3, "serial": "0012ABCD"}, {"port": 9, "serial": "0000BEEF"}],
                         "faults": [{"target": "RUINF", "unit": 1, "times": 0, "action": "noAnswer"}]})",
                     "run --all");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.out << r.run.err;
    const std::vector<std::string> out = lines(r.run.out);
    for (const char* line : {"port 2: does not open; left alone", "port 9: no unit answers there; left alone",
                             "Updating 1 unit: 0012ABCD (port 3)", "Updated 1 of 1 unit"}) {
        EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << r.run.out;
    }
    EXPECT_EQ(r.requests("0000BEEF", "EFIRM"), 0);
}

TEST(SeveralUnits, PlainRunStillRefusesSeveralAndSaysHowToGoOn) {
    const UnitsRun r(kThreeUnitsOneRefusing, "run");
    EXPECT_EQ(r.run.exitCode, 3);
    EXPECT_NE(r.run.out.find("Several QZN900XC units were found."), std::string::npos) << r.run.out;
    EXPECT_NE(r.run.out.find("--unit SERIAL"), std::string::npos) << r.run.out;
    EXPECT_NE(r.run.out.find("--all"), std::string::npos) << r.run.out;
}

// Two units; the second one's port does not open while plain run searches, so the first is the only one.
// Whatever the first does after its restart, the second, which already runs the package's version, never
// confirms its update.
TEST(SeveralUnits, PlainRunIsConfirmedByItsOwnUnitOnly) {
    const std::string units =
        R"("units": [{"port": 3, "serial": "00C0FFE1"%s}, {"port": 5, "serial": "00C0FFE2", "fwv": "V 1.23"}],
           "faults": [{"target": "Ov900UsbSerialEx_OpenComm", "port": 5, "nth": 1, "times": 1, "action": "fail"}])";
    struct Case {
        const char* name;
        const char* firstUnit;
        int exitCode;
        double statusCode;
        const char* outcome;
        const char* lastLine;
    };
    const Case cases[] = {
        {"never back", R"(, "restarts": [{"neverReturns": true}])", 1, -17, "failed",
         "The firmware version after the update could not be confirmed."},
        {"back", "", 0, 0, "success", "Unit 00C0FFE1: firmware 1.00 → 1.23; boot loader 2.00, not rewritten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string scenario = "{" + units + "}";
        scenario.replace(scenario.find("%s"), 2, c.firstUnit);
        const UnitsRun r(scenario, "run --json --trace --no");
        EXPECT_EQ(r.run.exitCode, c.exitCode) << r.run.err;
        const picojson::object result = r.result();
        EXPECT_EQ(result.at("statusCode").get<double>(), c.statusCode);
        EXPECT_EQ(result.at("outcome").get<std::string>(), c.outcome);
        EXPECT_NE(result.at("unitSerial").get<std::string>(), "00C0FFE2");
        EXPECT_EQ(lines(r.run.err).back(), c.lastLine) << r.run.err;
        // The second unit answered after the restart and was told apart: once the unit has restarted,
        // every search asks every port.
        EXPECT_TRUE(r.logged("Port 5: unit 00C0FFE2 answered, not this unit"));
        const picojson::object other = r.unit("00C0FFE2");
        for (const auto& [request, count] : other.at("requests").get<picojson::object>()) {
            EXPECT_EQ(request, "RUINF");  // asked who it is, and nothing else
        }
        EXPECT_EQ(r.unit("00C0FFE1").at("firmware").get("sha256").get<std::string>(), sampleSha("QZN900XC_FW.bin"));
        r.expectCleanLinks();
    }
}

// A second unit with the serial number of the unit being updated, which the first search did not see
// answering: its port busy then, or plugged in during the restart. Whatever the updated unit does, every
// kind of run, with and without --fast, ends in a failure that names both devices, and never in success.
TEST(SeveralUnits, ASecondUnitWithTheSerialNeverConfirmsAndFailsTheRun) {
    constexpr const char* kBusyAtTheSearch =
        R"(, "faults": [{"target": "Ov900UsbSerialEx_OpenComm", "port": 5, "nth": 1, "times": 1, "action": "fail"}])";
    struct Case {
        const char* name;
        const char* updated;  // the updated unit's members beyond its port and serial
        const char* other;    // the second unit's members beyond its serial
        const char* rest;
        const char* arguments;
    };
    const Case cases[] = {
        {"busy at the search, the updated unit never back", R"("restarts": [{"neverReturns": true}])",
         R"("port": 5, "fwv": "V 1.23")", kBusyAtTheSearch, "run"},
        {"busy at the search, the updated unit back", R"("fwv": "V 1.00")", R"("port": 5, "fwv": "V 1.23")",
         kBusyAtTheSearch, "run --all --fast"},
        {"busy at the search on the package's version, the updated unit back late with another",
         R"("restarts": [{"fwv": "V 1.22", "absentMs": 30000}])", R"("port": 5, "fwv": "V 1.23")", kBusyAtTheSearch,
         "run --fast"},
        {"the same, one unit asked for", R"("restarts": [{"fwv": "V 1.22", "absentMs": 30000}])",
         R"("port": 5, "fwv": "V 1.23")", kBusyAtTheSearch, "run --unit c0ffee --fast"},
        {"the same, every unit", R"("restarts": [{"fwv": "V 1.22", "absentMs": 30000}])",
         R"("port": 5, "fwv": "V 1.23")", kBusyAtTheSearch, "run --all"},
        {"plugged in during the restart, the updated unit never back", R"("restarts": [{"neverReturns": true}])",
         R"("port": 5, "fwv": "V 1.23", "arrivesMs": 12000)", "", "run --all"},
        {"plugged in during the restart, the updated unit back", R"("fwv": "V 1.00")",
         R"("port": 5, "fwv": "V 1.23", "arrivesMs": 12000)", "", "run --unit 00C0FFEE"},
        {"plugged in during the restart, no place told", R"("usbPath": "")",
         R"("port": 5, "fwv": "V 1.23", "arrivesMs": 12000, "usbPath": "")", "", "run --fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.arguments);
        const UnitsRun r(std::string(R"({"units": [{"port": 3, "serial": "00C0FFEE", )") + c.updated +
                             R"(}, {"serial": "C0FFEE", )" + c.other + "}]" + c.rest + "}",
                         std::string(c.arguments) + " --json --yes");
        EXPECT_EQ(r.run.exitCode, 1) << r.run.out << r.run.err;
        const std::string arguments = c.arguments;
        const bool several = arguments.find("--all") != std::string::npos || arguments.find("--unit") != std::string::npos;
        const picojson::object result = several ? r.results().at("00C0FFEE") : r.result();
        EXPECT_EQ(result.at("outcome").get<std::string>(), "failed");
        EXPECT_EQ(result.at("statusCode").get<double>(), -18);
        EXPECT_EQ(result.at("reasonCode").get<std::string>(), "same-serial");
        const std::string reason = result.at("reason").get<std::string>();
        const bool placed = std::string(c.name).find("no place") == std::string::npos;
        EXPECT_NE(reason.find(placed ? "port 5 at USB 1-1.2" : "port 5:"), std::string::npos) << reason;
        EXPECT_NE(reason.find(placed ? "(port 3 at USB 1-1.1)" : "(port 3)"), std::string::npos) << reason;
        if (several) {
            EXPECT_EQ(r.events.back().at("outcome").get<std::string>(), "failed");
        }
        // The second unit was asked who it is and nothing more.
        const picojson::object other = r.unit("C0FFEE");
        for (const auto& [request, count] : other.at("requests").get<picojson::object>()) EXPECT_EQ(request, "RUINF");
        r.expectCleanLinks();
    }
}

// Two units with one serial number that both answer at the first search: run --all updates the others,
// leaves the two alone and fails, naming both.
TEST(SeveralUnits, TwoUnitsWithOneSerialAtTheSearchFailRunAll) {
    const UnitsRun r(R"({"units": [{"port": 3, "serial": "00C0FFEE"}, {"port": 5, "serial": "C0FFEE"},
                                   {"port": 7, "serial": "0012ABCD"}]})",
                     "run --all --json");
    EXPECT_EQ(r.run.exitCode, 1) << r.run.out << r.run.err;
    const auto results = r.results();
    EXPECT_EQ(results.at("0012ABCD").at("outcome").get<std::string>(), "success");
    const picojson::object& twice = results.at("00C0FFEE");
    EXPECT_EQ(twice.at("outcome").get<std::string>(), "failed");
    EXPECT_EQ(twice.at("statusCode").get<double>(), -18);
    EXPECT_EQ(twice.at("reasonCode").get<std::string>(), "same-serial");
    const std::string reason = twice.at("reason").get<std::string>();
    EXPECT_NE(reason.find("port 3"), std::string::npos) << reason;
    EXPECT_NE(reason.find("port 5"), std::string::npos) << reason;
    EXPECT_EQ(r.events.back().at("outcome").get<std::string>(), "failed");
    for (const char* serial : {"00C0FFEE", "C0FFEE"}) EXPECT_EQ(r.requests(serial, "EFIRM"), 0) << serial;
}

// A unit that another process has claimed (this test, through the lock folder it names) is that
// process's: every command asks it who it is and leaves it alone, naming the process; the units that are
// free go on as before.
TEST(SeveralUnits, AUnitClaimedByAnotherProcessIsLeftAloneAndItsProcessNamed) {
    test::TempDir locks;
    StationUnitClaims claims({locks.wide(), false});
    const ClaimAttempt held = claims.claim(L"12ABCD");
    ASSERT_TRUE(held.taken()) << held.error;
    // Named as the system's locks name it: the process and its name.
    const std::string holder = std::to_string(getpid()) + " (" + processName(getpid()) + ")";
    const std::string environment = "QZN900_UPDATE_LOCK_DIR=" + locks.path().string() + " ";
    const std::string both = R"({"units": [{"port": 3, "serial": "0012ABCD"}, {"port": 5, "serial": "00ABCDEF"}]})";
    const std::string leftAlone = "port 3: the unit 0012ABCD is being updated by process " + holder + "; left alone";
    // The reason line under text 1030 reads as the note does, without "left alone".
    const std::string busy = "port 3: the unit 0012ABCD is being updated by process " + holder;
    struct Case {
        std::string scenario;
        std::string arguments;
        int exitCode;
        std::vector<std::string> lines;  // among the lines on standard output
        bool otherUpdated;
    };
    const Case cases[] = {
        {both, "run", 0, {leftAlone, "Unit 00ABCDEF: firmware 1.00 → 1.23; boot loader 2.00, not rewritten"}, true},
        {R"({"units": [{"port": 3, "serial": "0012ABCD"}]})", "run", 3, {"The unit is being updated by another run.", busy}, false},
        {both, "run --all", 0, {leftAlone, "Updating 1 unit: 00ABCDEF (port 5)", "Updated 1 of 1 unit"}, true},
        {both, "run --unit 12abcd", 3, {"The unit is being updated by another run.", busy}, false},
        {both, "list", 0, {"port 3: the unit 0012ABCD is being updated by process " + holder}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const UnitsRun r(c.scenario, c.arguments, environment);
        EXPECT_EQ(r.run.exitCode, c.exitCode) << r.run.out << r.run.err;
        const std::vector<std::string> out = lines(r.run.out);
        for (const std::string& line : c.lines) {
            EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << r.run.out;
        }
        const picojson::object unit = r.unit("0012ABCD");
        const picojson::object& requests = unit.at("requests").get<picojson::object>();
        // Asked who it is (again by the searches after the other unit's restart, which ask every free
        // port for a second unit with that unit's serial), and nothing more.
        EXPECT_EQ(requests.at("RUINF").get<double>(), c.otherUpdated ? 2 : 1);
        EXPECT_EQ(requests.size(), c.arguments == "list" ? 2u : 1u);  // list asks for the power too
        if (c.otherUpdated) {
            EXPECT_EQ(r.unit("00ABCDEF").at("firmware").get("sha256").get<std::string>(), sampleSha("QZN900XC_FW.bin"));
        }
        // The claim is still this process's, and the run let go of the unit it updated.
        EXPECT_FALSE(claims.claim(L"12ABCD").taken());
        EXPECT_TRUE(claims.claim(L"ABCDEF").taken());
    }
}

// What lies in the claim folder under a unit's claim name and is no claim (a FIFO, a folder, a link,
// another user's file in a folder that every user may write, a folder with no room for a claim) keeps
// the unit from this run and says so, with the reason, under a headline that says the unit cannot be
// claimed: it was found, and is not "not found". The unit is asked who it is and nothing more.
TEST(SeveralUnits, WhatLiesInPlaceOfAClaimIsNamedAndTheUnitIsNotTaken) {
    struct Case {
        const char* name;
        bool needsRoot;
        // Prepares the folder; returns what to undo afterwards (empty: nothing).
        std::function<std::function<void()>(const std::filesystem::path& folder, const std::filesystem::path& lock)> plant;
        std::string reason;  // the end of the reason line
    };
    const Case cases[] = {
        {"fifo", false, [](const auto&, const auto& lock) {
             EXPECT_EQ(mkfifo(lock.c_str(), 0666), 0);
             return std::function<void()>();
         }, "is a FIFO, not a claim file"},
        {"folder", false, [](const auto&, const auto& lock) {
             std::filesystem::create_directory(lock);
             return std::function<void()>();
         }, "is a folder, not a claim file"},
        {"link", false, [](const auto& folder, const auto& lock) {
             std::filesystem::create_symlink(folder / "elsewhere", lock);
             return std::function<void()>();
         }, "is a symbolic link, not a claim file"},
        {"another user's file", true, [](const auto& folder, const auto& lock) {
             std::filesystem::permissions(folder, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
             std::ofstream(lock) << "1\n";
             EXPECT_EQ(chown(lock.c_str(), 65534, 65534), 0);
             EXPECT_EQ(chmod(lock.c_str(), 0666), 0);
             return std::function<void()>();
         }, "belongs to the user nobody and the group nogroup, who may not claim units here"},
        {"a full folder", true, [](const auto& folder, const auto&) {
             // Room for the folder and one file, which another took.
             if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k,nr_inodes=2") != 0) return std::function<void()>();
             std::ofstream(folder / "filler") << "x";
             return std::function<void()>([folder] { umount(folder.c_str()); });
         }, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;
        test::TempDir place;
        const std::filesystem::path folder = place.path() / "claims";
        std::filesystem::create_directory(folder);
        const std::filesystem::path lock = folder / "qzn900-update-unit-12ABCD.lock";
        const std::function<void()> undo = c.plant(folder, lock);
        if (std::string(c.name) == "a full folder" && !undo) continue;  // no tmpfs can be mounted here
        const std::string environment = "QZN900_UPDATE_LOCK_DIR=" + folder.string() + " ";
        for (const std::string arguments : {"run", "run --all", "run --unit 12abcd"}) {
            SCOPED_TRACE(arguments);
            const UnitsRun r(R"({"units": [{"port": 3, "serial": "0012ABCD"}]})", arguments, environment);
            EXPECT_EQ(r.run.exitCode, 3) << r.run.out << r.run.err;
            const std::vector<std::string> out = lines(r.run.out);
            EXPECT_NE(std::find(out.begin(), out.end(), "The unit cannot be claimed for this run."), out.end()) << r.run.out;
            const std::string start = "port 3: the unit 0012ABCD cannot be claimed for this run: " + lock.string();
            const bool named = std::any_of(out.begin(), out.end(), [&](const std::string& line) {
                return line.rfind(c.name == std::string("a full folder") ? "port 3: the unit 0012ABCD cannot be claimed" : start, 0) == 0 &&
                       line.size() >= c.reason.size() && line.compare(line.size() - c.reason.size(), c.reason.size(), c.reason) == 0;
            });
            EXPECT_TRUE(named) << r.run.out;
            EXPECT_EQ(std::find(out.begin(), out.end(), "No QZN900XC was found."), out.end()) << r.run.out;
            EXPECT_EQ(r.requests("0012ABCD", "RUINF"), 1);
            EXPECT_EQ(r.requests("0012ABCD", "EWAIT"), 0);
        }
        if (undo) undo();
    }
}

// A unit already on the package's version is named before it is rewritten, as the dialog rewrites it;
// with --skip-current it is left as it is, named in the summary, and the run succeeds when the others do.
TEST(SeveralUnits, AUnitAlreadyOnThePackagesVersion) {
    const std::string current = R"({"units": [{"port": 3, "serial": "0012ABCD", "fwv": "V 1.23"}, {"port": 5, "serial": "00ABCDEF"}]})";
    const std::string notice = "0012ABCD (port 3): already runs firmware 1.23, the package's version; it is rewritten all the same";
    struct Case {
        std::string scenario;
        std::string arguments;
        int exitCode;
        bool currentRewritten;
        std::vector<std::string> lines;  // among the lines on standard error (the texts, with --json)
        std::map<std::string, std::string> outcomes;
    };
    const Case cases[] = {
        {current, "run --all --json", 0, true, {notice}, {{"0012ABCD", "success"}, {"00ABCDEF", "success"}}},
        {current, "run --all --skip-current --json", 0, false,
         {"0012ABCD: already runs firmware 1.23, the package's version; left as it is (--skip-current)",
          "Updated 1 of 1 unit; skipped, already on 1.23: 0012ABCD"},
         {{"0012ABCD", "skipped"}, {"00ABCDEF", "success"}}},
        {current, "run --unit 12abcd --skip-current --json", 0, false,
         {"Every unit already runs firmware 1.23, the package's version; none was rewritten: 0012ABCD"},
         {{"0012ABCD", "skipped"}}},
        {R"({"units": [{"port": 3, "serial": "0012ABCD", "fwv": "V 1.23"}]})", "run --json", 0, true, {notice}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const UnitsRun r(c.scenario, c.arguments);
        EXPECT_EQ(r.run.exitCode, c.exitCode) << r.run.out << r.run.err;
        const std::vector<std::string> err = lines(r.run.err);
        for (const std::string& line : c.lines) {
            EXPECT_NE(std::find(err.begin(), err.end(), line), err.end()) << line << "\n" << r.run.err;
        }
        EXPECT_EQ(r.requests("0012ABCD", "EFIRM") > 0, c.currentRewritten);
        if (c.outcomes.empty()) continue;
        const auto results = r.results();
        for (const auto& [serial, outcome] : c.outcomes) {
            ASSERT_EQ(results.count(serial), 1u) << serial;
            EXPECT_EQ(results.at(serial).at("outcome").get<std::string>(), outcome) << serial;
            EXPECT_EQ(results.at(serial).at("unitSerial").get<std::string>(), serial);
        }
        if (c.outcomes.count("0012ABCD") && c.outcomes.at("0012ABCD") == "skipped") {
            EXPECT_EQ(r.events.back().at("skipped").get<double>(), 1);
            EXPECT_EQ(r.events.back().at("notSucceeded").get<double>(), 0);
        }
    }
}

TEST(SeveralUnits, SkipCurrentNeedsAllOrUnit) {
    const test::ProgramRun run = test::runShellCommand(std::string(QZN_UPDATE_PROGRAM) + " run --skip-current --emulate " +
                                                       QZN_SCENARIO_DIR + "/success.json --package " + QZN_SAMPLE_PACKAGE);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("--skip-current needs --all or --unit"), std::string::npos) << run.err;
}

// Every event has its time (UTC, milliseconds); results name the port and the device; a unit refused for
// power still has the serial the search read.
TEST(RunJson, EventsHaveTheirTimeAndResultsTheirUnitsPortAndSerial) {
    for (const char* arguments : {"run --json", "run --all --json"}) {
        SCOPED_TRACE(arguments);
        const UnitsRun r("file:power-low.json", arguments);
        EXPECT_EQ(r.run.exitCode, std::string(arguments) == "run --json" ? 3 : 1) << r.run.err;
        ASSERT_FALSE(r.events.empty());
        for (const picojson::object& e : r.events) {
            ASSERT_EQ(e.count("time"), 1u) << picojson::value(e).serialize();
            const std::string time = e.at("time").get<std::string>();
            // 2026-12-16T06:47:28.123Z
            EXPECT_EQ(time.size(), 24u) << time;
            EXPECT_EQ(time.substr(10, 1) + time.substr(19, 1) + time.substr(23), "T.Z") << time;
        }
        const auto result = std::find_if(r.events.begin(), r.events.end(),
                                         [](const picojson::object& e) { return e.at("event").get<std::string>() == "result"; });
        ASSERT_NE(result, r.events.end());
        EXPECT_EQ(result->at("outcome").get<std::string>(), "power");
        EXPECT_EQ(result->at("unitSerial").get<std::string>(), "0012ABCD");
        EXPECT_EQ(result->at("unitSerialNumber").get<double>(), 0x0012ABCD);
        EXPECT_EQ(result->at("port").get<double>(), 3);
        EXPECT_TRUE(result->at("device").is<picojson::null>());  // an emulated unit has no device path
    }
}

TEST(ListUnits, OneRowPerPortEvenWhenItCannotBeRead) {
    // A ghost port never opens; the unit on port 9 never answers; the one on 5 already runs 1.23, on battery.
    const UnitsRun r(R"({"ghostPorts": [2],
        "units": [{"port": 3, "serial": "0012ABCD"},
                  {"port": 5, "serial": "00ABCDEF", "fwv": "V 1.23", "ext": "0", "batt": "2"},
                  {"port": 9, "serial": "0000BEEF"}],
        "faults": [{"target": "RUINF", "unit": 2, "times": 0, "action": "noAnswer"}]})",
                     "list --json");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err;
    ASSERT_EQ(r.events.size(), 5u);
    const auto& ghost = r.events[0];
    EXPECT_EQ(ghost.at("port").get<double>(), 2);
    EXPECT_EQ(ghost.at("state").get<std::string>(), "cannot-open");
    EXPECT_EQ(r.events[1].at("state").get<std::string>(), "answered");
    EXPECT_EQ(r.events[1].at("serial").get<std::string>(), "0012ABCD");
    EXPECT_EQ(r.events[1].at("firmwareVersion").get<std::string>(), "1.00");
    EXPECT_EQ(r.events[1].at("bootLoaderVersion").get<std::string>(), "2.00");
    EXPECT_EQ(r.events[1].at("power").get<std::string>(), "external");
    EXPECT_FALSE(r.events[1].at("runsPackageVersion").get<bool>());
    EXPECT_EQ(r.events[2].at("power").get<std::string>(), "low");
    EXPECT_EQ(r.events[2].at("battery").get<double>(), 2);
    EXPECT_TRUE(r.events[2].at("runsPackageVersion").get<bool>());
    EXPECT_EQ(r.events[3].at("state").get<std::string>(), "no-answer");
    EXPECT_TRUE(r.events[3].at("serial").is<picojson::null>());
    EXPECT_EQ(r.events[4].at("event").get<std::string>(), "summary");
    EXPECT_EQ(r.events[4].at("units").get<double>(), 2);
    EXPECT_EQ(r.events[4].at("ports").get<double>(), 4);
    // Asking changed nothing: no unit was sent anything but the two questions.
    for (const char* serial : {"0012ABCD", "00ABCDEF"}) {
        EXPECT_EQ(r.requests(serial, "RUINF"), 1);
        EXPECT_EQ(r.requests(serial, "EBSTS"), 1);
        EXPECT_EQ(r.unit(serial).at("requests").get<picojson::object>().size(), 2u);
    }
    r.expectCleanLinks();

    const UnitsRun table(R"({"units": [{"port": 3, "serial": "0012ABCD", "fwv": "V 1.23"}]})", "list");
    EXPECT_EQ(table.run.exitCode, 0);
    EXPECT_EQ(lines(table.run.out), (std::vector<std::string>{
                                        "PORT    SERIAL    FIRMWARE  BOOT LOADER  POWER       PACKAGE 1.23",
                                        "port 3  0012ABCD  1.23      2.00         AC adapter  runs it"}));
    const UnitsRun empty(R"({"units": []})", "list");
    EXPECT_EQ(empty.run.exitCode, 3);
    EXPECT_NE(empty.run.out.find("No QZN900XC was found."), std::string::npos) << empty.run.out;
}

}  // namespace
}  // namespace qzn
