// Reading scenarios: defaults of a healthy unit, refusal of mistakes, and the shipped examples.
#include <gtest/gtest.h>
#include <picojson.h>

#include <filesystem>

#include "emulator/emulator.h"

namespace qzn::emu {
namespace {

// An empty object must give a usable setup. The codes and words checked here are the ones a unit
// compares with the blocks it receives, so a change to these defaults also changes which images
// are accepted.
TEST(Scenario, AbsentUnitsMeanOneHealthyUnitMatchingTheSamplePackage) {
    Scenario s = parseScenario("{}");
    ASSERT_EQ(s.units.size(), 1u);
    const UnitConfig& u = s.units[0];
    EXPECT_EQ(u.port, 3);
    EXPECT_EQ(u.firmwareCode, 900);
    EXPECT_EQ(u.firmwareX, 0x1A2B);
    EXPECT_EQ(u.firmwareY, 0x3C4D);
    EXPECT_EQ(u.bootLoaderCode, 77);
    // The first two characters, the "V " before the number, are skipped. This is the version that
    // an installed image brings, not the one the unit reports at the start.
    EXPECT_EQ(u.installedFwv.substr(2), "1.23");
    EXPECT_EQ(u.installedBootv, "2.00");
    EXPECT_EQ(u.settings.at("RNSRV").status, "0002-0000");
    // A missing list and an empty one differ: the first gives the default unit, the second gives
    // no unit at all.
    EXPECT_TRUE(parseScenario(R"({"units": []})").units.empty());
}

// Uses values that differ from the defaults, so a member that is read but not stored would show.
TEST(Scenario, ReadsEveryPartOfAUnitAndAFault) {
    Scenario s = parseScenario(R"({
      "units": [{"port": 256, "serial": "ab12", "firmwareX": "7fff", "firmwareY": 17, "absentMs": 10,
                 "restarts": [{"port": 4, "bootv": "00.00.00"}, {"neverReturns": true}],
                 "settings": {"RCURP": {"type": "E", "params": {"ENABLE": 1, "SBJ": null, "NEW": "x"}}}}],
      "ghostPorts": [9],
      "faults": [{"target": "EFIRM", "image": "bootLoader", "block": 2, "attempt": 3, "nth": 1, "times": 0,
                  "action": "status", "text": "1-5"}]})");
    const UnitConfig& u = s.units.at(0);
    EXPECT_EQ(u.port, 256);
    EXPECT_EQ(u.serial, "ab12");
    // A string is read as hexadecimal, while the plain number 17 on the next line is taken as it
    // is.
    EXPECT_EQ(u.firmwareX, 0x7fff);
    EXPECT_EQ(u.firmwareY, 17);
    ASSERT_EQ(u.restarts.size(), 2u);
    EXPECT_EQ(u.restarts[0].port, 4);
    EXPECT_EQ(u.restarts[0].bootv, "00.00.00");
    EXPECT_TRUE(u.restarts[1].neverReturns);
    const SettingsAnswer& rcurp = u.settings.at("RCURP");
    EXPECT_EQ(rcurp.frameType, 'E');
    // Looks a parameter up in the list of pairs and returns a marker when it is missing, so that a
    // removed parameter is not mistaken for one with an empty value.
    auto value = [&](const std::string& key) -> std::string {
        for (const auto& [k, v] : rcurp.params) {
            if (k == key) return v;
        }
        return "(absent)";
    };
    // The given params are laid over the defaults: the number 1 becomes the text "1", null removes
    // SBJ, NEW is added, and ROUTE, which is not mentioned, keeps its default.
    EXPECT_EQ(value("ENABLE"), "1");
    EXPECT_EQ(value("SBJ"), "(absent)");
    EXPECT_EQ(value("NEW"), "x");
    EXPECT_EQ(value("ROUTE"), "1");  // defaults stay
    EXPECT_EQ(s.ghostPorts, std::vector<int>{9});
    ASSERT_EQ(s.faults.size(), 1u);
    EXPECT_EQ(s.faults[0].image, "bootLoader");
    EXPECT_EQ(s.faults[0].attempt, 3);
    EXPECT_EQ(s.faults[0].times, 0);
    EXPECT_EQ(s.faults[0].action, FaultAction::Status);
}

// The cases also mark the limits. Ports run from 1 to 256, so 0 and 257 are refused. A serial has
// at most eight hexadecimal digits, so nine are too many. An unplug must end after it begins (5 to
// 5 is refused), and the next may not start before the unit is back (40 lies before 50).
TEST(Scenario, MistakesAreRefusedWithTheirPlace) {
    struct Case {
        const char* json;
        // A part of the message that must appear, mostly the path to the faulty member. The rest
        // of the wording may change without breaking the test.
        const char* mentions;
    } cases[] = {
        {"[", "not JSON"},
        {"[]", "top level"},
        {R"({"unit": []})", "\"unit\""},
        {R"({"units": [{"prot": 3}]})", "\"prot\""},
        {R"({"units": [{"port": 0}]})", "units[0].port"},
        {R"({"units": [{"port": 257}]})", "units[0].port"},
        {R"({"units": [{"port": 2.5}]})", "units[0].port"},
        {R"({"units": [{"serialReads": "all"}]})", "units[0].serialReads"},
        {R"({"units": [{"serialReads": true}]})", "units[0].serialReads"},
        {R"({"units": [{"serial": "12G4"}]})", "units[0].serial"},
        {R"({"units": [{"serial": "123456789"}]})", "units[0].serial"},
        {R"({"units": [{"firmwareX": "x1"}]})", "units[0].firmwareX"},
        {R"({"units": [{"restarts": [{"port": 300}]}]})", "units[0].restarts[0].port"},
        {R"({"units": [{"settings": {"RCURP": {"type": "3"}}}]})", "units[0].settings.RCURP.type"},
        {R"({"units": [{"settings": {"RCURP": {"params": {"A": true}}}}]})", "params.A"},
        {R"({"faults": [{"action": "status"}]})", "faults[0].target"},
        {R"({"faults": [{"target": "RUINF"}]})", "faults[0].action"},
        {R"({"faults": [{"target": "RUINF", "action": "explode"}]})", "explode"},
        {R"({"faults": [{"target": "RUINF", "action": "setField"}]})", "faults[0].key"},
        {R"({"faults": [{"target": "RUINF", "action": "frameType", "text": "3"}]})", "faults[0].text"},
        {R"({"faults": [{"target": "RUINF", "action": "noAnswer", "unit": 1}]})", "faults[0].unit"},
        {R"({"faults": [{"target": "EFIRM", "action": "noAnswer", "image": "kernel"}]})", "faults[0].image"},
        {R"({"faults": [{"target": "RUINF", "action": "noAnswer", "nth": 0}]})", "faults[0].nth"},
        {R"({"faults": [{"target": "CloseComm", "action": "fail"}]})", "both libraries"},
        {R"({"faults": [{"target": "Ruinf", "action": "fail"}]})", "unknown target"},
        {R"({"faults": [{"target": "OpenUSB", "action": "fail"}]})", "unknown target"},
        // Numbers beyond a double: picojson alone would throw without any text.
        {R"({"units": [{"absentMs": 1e999}]})", "units[0].absentMs: number out of range"},
        {R"({"faults": [{"target": "RUINF", "action": "delay", "delayMs": -1e999}]})", "faults[0].delayMs"},
        {R"({"ghostPorts": [3, 1e400]})", "ghostPorts[1]"},
        {"1e999", "top level"},
        {R"({"faults": [{"target": "RUINF", "action": "stray", "text": "a", "hex": "00"}]})", "not both"},
        {R"({"faults": [{"target": "RUINF", "action": "stray", "hex": "0"}]})", "faults[0].hex"},
        {R"({"faults": [{"target": "RUINF", "action": "stray", "hex": "0x12"}]})", "faults[0].hex"},
        {R"({"faults": [{"target": "RUINF", "action": "command", "hex": "41"}]})", "stray only"},
        {R"({"units": [{"chatter": [{"atMs": 5}]}]})", "units[0].chatter[0]: needs"},
        {R"({"units": [{"chatter": [{"text": "x"}]}]})", "units[0].chatter[0]: needs"},
        {R"({"units": [{"chatter": [{"text": "x", "atMs": 5, "count": 2}]}]})", "chatter[0].count"},
        {R"({"units": [{"chatter": [{"text": "x", "everyMs": 0}]}]})", "chatter[0].everyMs"},
        {R"({"units": [{"chatter": [{"hex": "zz", "atMs": 1}]}]})", "chatter[0].hex"},
        {R"({"units": [{"chatter": [{"text": "x", "atMs": 1, "when": 2}]}]})", "\"when\""},
        {R"({"units": [{"unplugs": [{"backAtMs": 5}]}]})", "units[0].unplugs[0].atMs: is required"},
        {R"({"units": [{"unplugs": [{"atMs": 5, "backAtMs": 5}]}]})", "unplugs[0].backAtMs"},
        {R"({"units": [{"arrivesMs": 100, "unplugs": [{"atMs": 50}]}]})", "unplugs[0].atMs"},
        {R"({"units": [{"unplugs": [{"atMs": 5, "backAtMs": 50}, {"atMs": 40}]}]})", "unplugs[1].atMs"},
        {R"({"units": [{"unplugs": [{"atMs": 5}, {"atMs": 40}]}]})", "unplugs[1]: follows an unplug for good"},
        {R"({"units": [{"unplugs": [{"atMs": 5, "forMs": 40}]}]})", "\"forMs\""},
    };
    for (const Case& c : cases) {
        try {
            parseScenario(c.json);
            // Reached only when the parser accepted the text. The loop goes on, so one run reports
            // all the cases that slip through.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const ScenarioError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

// A unit's own lines and noise of any byte value, 0x00 and 0x02 included, given as hexadecimal pairs.
TEST(Scenario, ReadsChatterAndNoiseBytes) {
    // In the raw string, \r\n is still a JSON escape and becomes two bytes only in the parser. The
    // hexadecimal text may be in either case and may have spaces between pairs.
    Scenario s = parseScenario(R"({
      "units": [{"chatter": [{"text": "BOOT\r\n", "atMs": 40},
                             {"hex": "54 45 02 00 00 00 58 3A", "everyMs": 250},
                             {"text": "x", "atMs": 7, "everyMs": 100, "count": 3}]}],
      "faults": [{"target": "EFIRM", "action": "stray", "hex": "54450200 0000583a"}]})");
    const std::vector<ChatterLine>& chatter = s.units.at(0).chatter;
    ASSERT_EQ(chatter.size(), 3u);
    // Expected twice, for the chatter line and for the stray fault, which spell the same bytes
    // differently.
    const std::vector<std::uint8_t> typeE{0x54, 0x45, 0x02, 0x00, 0x00, 0x00, 0x58, 0x3A};
    EXPECT_EQ(chatter[0].bytes, (std::vector<std::uint8_t>{'B', 'O', 'O', 'T', '\r', '\n'}));
    EXPECT_EQ(chatter[0].atMs, 40u);
    EXPECT_EQ(chatter[0].everyMs, 0u);
    // With atMs alone the line is said once: no period and a count of 1.
    EXPECT_EQ(chatter[0].count, 1u);
    EXPECT_EQ(chatter[1].bytes, typeE);
    EXPECT_EQ(chatter[1].atMs, 250u) << "the first line one period in";
    // A period without a count is stored as 0, which stands for no limit, as "times": 0 does for a
    // fault.
    EXPECT_EQ(chatter[1].count, 0u) << "without end";
    EXPECT_EQ(chatter[2].atMs, 7u);
    EXPECT_EQ(chatter[2].count, 3u);
    // The fault keeps its bytes in a string that contains zeros. The comparison goes from begin to
    // end, since reading it as a C string would stop after the third byte.
    EXPECT_EQ(std::vector<std::uint8_t>(s.faults.at(0).text.begin(), s.faults.at(0).text.end()), typeE);
}

// A short name is completed with the prefix of the library that has the call. CloseComm exists in
// both, so it has to be written in full, and a full name is kept unchanged.
TEST(Scenario, ShortCallNamesStandForTheFullOnes) {
    Scenario s = parseScenario(R"({"faults": [{"target": "OpenUSBComm", "action": "fail"},
        {"target": "CheckPort", "action": "fail"}, {"target": "OvQZN900_CloseComm", "action": "fail"}]})");
    EXPECT_EQ(s.faults.at(0).target, "OvQZN900_OpenUSBComm");
    EXPECT_EQ(s.faults.at(1).target, "Ov900UsbSerialEx_CheckPort");
    EXPECT_EQ(s.faults.at(2).target, "OvQZN900_CloseComm");
}

// Callers need to catch one type only: a file that cannot be read is reported like a mistake
// inside one.
TEST(Scenario, MissingFileIsAScenarioError) {
    EXPECT_THROW(loadScenarioFile("/nonexistent/scenario.json"), ScenarioError);
}

// On some systems a folder can be opened like a file and fails only when read, so the message has
// to name the real cause.
TEST(Scenario, FolderIsRefusedAsAFolder) {
    try {
        loadScenarioFile(QZN_SCENARIO_DIR);
        ADD_FAILURE() << "a folder was read as a scenario";
    } catch (const ScenarioError& e) {
        EXPECT_NE(std::string(e.what()).find("is a folder"), std::string::npos) << e.what();
    }
}

// Looks only at the .json files directly in the folder; subfolders are not entered.
TEST(Scenario, EveryShippedExampleLoads) {
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QZN_SCENARIO_DIR)) {
        if (entry.path().extension() != ".json") continue;
        ++seen;
        // A bad example is reported with its path and the loop continues, so all of them show in
        // one run.
        EXPECT_NO_THROW(loadScenarioFile(entry.path().string())) << entry.path();
    }
    // Without this check an empty folder would pass, as the loop would have tested nothing.
    EXPECT_GT(seen, 0);
}

// Parses the report again instead of comparing text, so spacing and the order of members do not
// matter.
TEST(Report, JsonCarriesPerUnitCountsAndImages) {
    // Declared before the emulator that is given it, so it is destroyed after it.
    VirtualClock clock;
    Emulator emulator(parseScenario(R"({"units": [{"serial": "00AB"}, {"port": 4, "restarts": [{"dropFwv": true}]}]})"),
                      clock);
    LinkHandle handle = nullptr;
    ASSERT_EQ(emulator.usbSerialLink().openComm(3, 5120, 5120, 19200, &handle), 0);
    emulator.usbSerialLink().closeComm(handle);
    picojson::value root;
    // picojson returns its error as a string, so an empty one means the report is valid JSON.
    ASSERT_EQ(picojson::parse(root, emulator.reportJson()), "");
    // A reference into root, which must stay alive and unchanged while the units are read.
    const auto& units = root.get("units").get<picojson::array>();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].get("serial").get<std::string>(), "00AB");
    // JSON numbers are read as double here, counts included.
    EXPECT_EQ(units[0].get("serialLink").get("opens").get<double>(), 1);
    EXPECT_EQ(units[0].get("serialLink").get("closes").get<double>(), 1);
    // With no image received the digest is an empty string, not the SHA-256 of zero bytes.
    EXPECT_EQ(units[0].get("firmware").get("sha256").get<std::string>(), "");
    EXPECT_EQ(units[1].get("port").get<double>(), 4);
    // dropFwv belongs to a restart step, so before that restart the version is still reported.
    EXPECT_EQ(units[1].get("fwv").get<std::string>(), "V 1.00");
    // The member is an array even when there is nothing to list, so a reader can loop over it
    // without first testing for null.
    EXPECT_TRUE(root.get("protocolErrors").is<picojson::array>());
}

}  // namespace
}  // namespace qzn::emu
