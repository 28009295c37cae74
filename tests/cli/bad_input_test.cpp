// qzn900-update given something it cannot use, as a newcomer gives it: every case ends with the text the
// dialog would show, one line under it that names the path (or device) and the reason, the documented
// exit code, and, for a bad package, not one byte to the unit (the emulated unit's report shows it).
#include <gtest/gtest.h>
#include <picojson.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/text_convert.h"
#include "platform/texts.h"
#include "support/program_output.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

namespace fs = std::filesystem;

using test::lines;
using test::parseObject;

std::string english(unsigned id) { return wideToUtf8(builtInText(TextLanguage::English, id)); }

// A copy of the sample package, spoilt by the case.
struct Package {
    Package() {
        for (const auto& entry : fs::directory_iterator(QZN_SAMPLE_PACKAGE)) {
            fs::copy_file(entry.path(), dir.path() / entry.path().filename());
        }
    }
    std::string path(const std::string& name = "") const { return name.empty() ? dir.path().string() : (dir.path() / name).string(); }
    void replaceLine(const std::string& tag, const std::string& line) const {
        std::ifstream in(path("UpDateMng.txt"));
        std::string text;
        for (std::string l; std::getline(in, l);) text += (l.rfind(tag, 0) == 0 ? line : l) + "\n";
        dir.write("UpDateMng.txt", text);
    }
    test::TempDir dir;
};

struct BadPackageCase {
    const char* name;
    std::function<void(const Package&)> spoil;
    unsigned text;
    std::string reason;  // "$" stands for the package folder
    bool hasCode;        // statusCode -2 (an image); a control file has none
};

std::string inFolder(std::string reason, const std::string& folder) {
    for (std::size_t at; (at = reason.find('$')) != std::string::npos;) reason.replace(at, 1, folder);
    return reason;
}

class BadPackage : public ::testing::TestWithParam<BadPackageCase> {};

TEST_P(BadPackage, RunSaysWhyWhereAndTouchesNoUnit) {
    const BadPackageCase& c = GetParam();
    Package package;
    c.spoil(package);
    const std::string reason = inFolder(c.reason, package.path());
    test::TempDir work;
    const std::string report = (work.path() / "report.json").string();

    const test::ProgramRun run = test::runShellCommand(
        std::string(QZN_UPDATE_PROGRAM) + " run --lang en --json --emulate " + QZN_SCENARIO_DIR +
        "/success.json --emulator-report " + report + " --package '" + package.path() + "'");
    EXPECT_EQ(run.exitCode, 2);
    // The texts: the dialog's text, and the reason on the line after it.
    const std::vector<std::string> err = lines(run.err);
    ASSERT_GE(err.size(), 2u) << run.err;
    EXPECT_EQ(err[0], english(c.text));
    EXPECT_EQ(err[1], reason);
    // The result: the same, for a script.
    const picojson::object result = parseObject(lines(run.out).back());
    EXPECT_EQ(result.at("outcome").get<std::string>(), "bad-package");
    EXPECT_EQ(result.at("text").get<std::string>(), english(c.text));
    EXPECT_EQ(result.at("reason").get<std::string>(), reason);
    if (c.hasCode) {
        EXPECT_EQ(result.at("statusCode").get<double>(), -2);
    } else {
        EXPECT_TRUE(result.at("statusCode").is<picojson::null>());
    }
    // Not one request, not even an open, reached the unit.
    std::ifstream in(report);
    const std::string reportText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const picojson::object unit = parseObject(reportText).at("units").get<picojson::array>().at(0).get<picojson::object>();
    EXPECT_TRUE(unit.at("requests").get<picojson::object>().empty()) << reportText;
    EXPECT_EQ(unit.at("serialLink").get<picojson::object>().at("opens").get<double>(), 0);

    // inspect finds the same, exits 2 as well, and names it the same way.
    const test::ProgramRun inspect =
        test::runShellCommand(std::string(QZN_UPDATE_PROGRAM) + " inspect --lang en --package '" + package.path() + "'");
    EXPECT_EQ(inspect.exitCode, 2);
    EXPECT_NE(inspect.err.find(english(c.text) + "\n" + reason + "\n"), std::string::npos) << inspect.err;

    // list given the package ends in the very result line of run, code and all.
    const test::ProgramRun list = test::runShellCommand(std::string(QZN_UPDATE_PROGRAM) + " list --lang en --json --emulate " +
                                                        QZN_SCENARIO_DIR + "/success.json --package '" + package.path() + "'");
    EXPECT_EQ(list.exitCode, 2);
    // Apart from the moment each was written.
    picojson::object listed = parseObject(lines(list.out).back());
    picojson::object ran = result;
    listed.erase("time");
    ran.erase("time");
    EXPECT_EQ(picojson::value(listed).serialize(), picojson::value(ran).serialize()) << list.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadPackage,
    ::testing::Values(
        BadPackageCase{"NoControlFile", [](const Package& p) { fs::remove(p.path("UpDateMng.txt")); }, kTextBadControlFile,
                       "cannot read $/UpDateMng.txt: No such file or directory", false},
        BadPackageCase{"NumberWithoutDigits", [](const Package& p) { p.replaceLine("#X#", "#X# none"); },
                       kTextBadControlFile, "$/UpDateMng.txt line 4: #X# has no number", false},
        BadPackageCase{"NumberMissing", [](const Package& p) { p.replaceLine("#G#", "remark"); }, kTextBadControlFile,
                       "$/UpDateMng.txt: no #G# line", false},
        BadPackageCase{"FirmwareMissing", [](const Package& p) { fs::remove(p.path("QZN900XC_FW.bin")); },
                       kTextFirmwareUnreadable, "cannot read $/QZN900XC_FW.bin: No such file or directory", true},
        BadPackageCase{"FirmwareEmpty", [](const Package& p) { p.dir.write("QZN900XC_FW.bin", ""); },
                       kTextFirmwareUnreadable, "$/QZN900XC_FW.bin is empty", true},
        BadPackageCase{"FirmwareIsAFolder",
                       [](const Package& p) {
                           fs::remove(p.path("QZN900XC_FW.bin"));
                           fs::create_directory(p.path("QZN900XC_FW.bin"));
                       },
                       kTextFirmwareUnreadable, "cannot read $/QZN900XC_FW.bin: a folder, not a file", true},
        // The unit may never ask for its boot loader, but a package without that image is not whole.
        BadPackageCase{"BootLoaderMissing", [](const Package& p) { fs::remove(p.path("QZN900XC_BL.bin")); },
                       kTextBootLoaderUnreadable, "cannot read $/QZN900XC_BL.bin: No such file or directory", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct OneLineCase {
    const char* name;
    std::string arguments;  // after "run --lang en --json"; "$" stands for a fresh folder
    int exitCode;
    std::string outcome;
    std::vector<std::string> err;  // every line of standard error, "$" for the folder
};

class OneLineReason : public ::testing::TestWithParam<OneLineCase> {};

// A well-formed command line that names something unusable: one line says what and why, without the
// usage block, and the result says it again.
TEST_P(OneLineReason, SaysItOnce) {
    const OneLineCase& c = GetParam();
    test::TempDir dir;
    const std::string package = std::string(" --package ") + QZN_SAMPLE_PACKAGE;
    const test::ProgramRun run = test::runShellCommand(std::string(QZN_UPDATE_PROGRAM) + " run --lang en --json " +
                                                       inFolder(c.arguments, dir.path().string()) + package);
    EXPECT_EQ(run.exitCode, c.exitCode);
    std::vector<std::string> expected;
    for (const std::string& line : c.err) expected.push_back(inFolder(line, dir.path().string()));
    EXPECT_EQ(lines(run.err), expected);
    const std::vector<std::string> out = lines(run.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(parseObject(out.back()).at("outcome").get<std::string>(), c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneLineReason,
    ::testing::Values(
        OneLineCase{"ScenarioMissing", "--emulate $/absent.json", 2, "bad-usage",
                    {"qzn900-update run: cannot read the scenario $/absent.json: No such file or directory"}},
        OneLineCase{"ScenarioIsAFolder", "--emulate $", 2, "bad-usage",
                    {"qzn900-update run: cannot read the scenario $: a folder, not a file"}},
        OneLineCase{"ReportCannotBeWritten",
                    std::string("--emulate ") + QZN_SCENARIO_DIR + "/success.json --emulator-report $/no/such/report.json", 2,
                    "bad-usage",
                    {"qzn900-update run: cannot write the emulator report $/no/such/report.json: No such file or directory"}},
        // A device that exists but is no serial port is named with the reason it could not be opened.
        OneLineCase{"DeviceCannotBeOpened", "--serial-ports /dev/nul[l]", 3, "no-unit",
                    {english(kTextNoUnit).substr(0, english(kTextNoUnit).find('\n')),
                     english(kTextNoUnit).substr(english(kTextNoUnit).find('\n') + 1),
                     "/dev/null: does not open: Inappropriate ioctl for device"}},
        OneLineCase{"NoDeviceMatches", "--serial-ports '$/tty*'", 3, "no-unit",
                    {english(kTextNoUnit).substr(0, english(kTextNoUnit).find('\n')),
                     english(kTextNoUnit).substr(english(kTextNoUnit).find('\n') + 1), "no device matches $/tty*"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Installed in /usr/bin, the program finds the package in the folder it is run from.
TEST(PackageLocation, TheCurrentFolderWhenTheProgramsHasNoPackage) {
    const test::ProgramRun run =
        test::runShellCommand(std::string("cd ") + QZN_SAMPLE_PACKAGE + " && " + QZN_UPDATE_PROGRAM + " inspect --json");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const picojson::object o = parseObject(run.out);
    EXPECT_EQ(o.at("outcome").get<std::string>(), "ok");
    EXPECT_EQ(fs::path(o.at("package").get<std::string>()), fs::canonical(QZN_SAMPLE_PACKAGE));

    // Where neither has one, the reason names both places.
    test::TempDir empty;
    const test::ProgramRun none =
        test::runShellCommand("cd " + empty.path().string() + " && " + QZN_UPDATE_PROGRAM + " run --lang en --no");
    EXPECT_EQ(none.exitCode, 2);
    const std::string programDir = fs::path(QZN_UPDATE_PROGRAM).parent_path().string();
    EXPECT_EQ(lines(none.out), (std::vector<std::string>{english(kTextBadControlFile),
                                                          "cannot read " + fs::canonical(empty.path()).string() +
                                                              "/UpDateMng.txt: No such file or directory (nor is there one in " +
                                                              programDir + ", the program's folder)"}));
}

}  // namespace
}  // namespace qzn
