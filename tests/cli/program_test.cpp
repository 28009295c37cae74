// qzn900-update as a user and a script meet it: the version, the language of its texts, and bad usage
// that still ends in the one final JSON object.

#include <gtest/gtest.h>
#include <picojson.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/text_convert.h"
#include "platform/texts.h"
#include "qzn_version.h"
#include "support/program_output.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

using test::ProgramRun;

// Runs the program through the shell: environment assignments go first, as in "LANG=C prog ...". The
// locale variables are cleared first, so that only the ones a case gives count.
ProgramRun runProgram(const std::string& environment, const std::string& arguments) {
    // env drops the three inherited variables first, then sets the assignments given here, so an
    // empty environment means no locale at all. The shell splits the joined line at spaces, so one
    // string can carry several assignments or arguments.
    return test::runShellCommand("env -u LC_ALL -u LC_MESSAGES -u LANG " + environment + " " + QZN_UPDATE_PROGRAM +
                                 " " + arguments);
}

using test::lines;
using test::parseObject;

// The expected wording comes from the program's own text table, so a reworded text needs no change
// in these tests. The table is wide and the program's output is compared as UTF-8, hence the
// conversion.
std::string utf8Text(unsigned id, TextLanguage language) { return wideToUtf8(builtInText(language, id)); }

// Both spellings must work alone and after a command. "run" and "inspect" are given no package
// here, so asking for the version has to win before a package is looked for.
TEST(Program, VersionEverywhere) {
    for (const char* arguments : {"--version", "-V", "run --version", "run -V", "inspect --version", "inspect -V"}) {
        const ProgramRun run = runProgram("", arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments;
        // The whole output is compared, so a banner or a second line would fail as well.
        EXPECT_EQ(run.out, std::string("qzn900-update ") + QZN_VERSION + "\n") << arguments;
    }
}

// One way to choose the language: shell assignments for runProgram, options put after the command,
// and the language the texts must then have.
struct LanguageCase {
    const char* environment;
    const char* options;
    TextLanguage expected;
};

// Fixes the order in which the language is chosen: --lang, then LC_ALL, then LC_MESSAGES, then
// LANG, and English when none is set. Each case goes through both inspect and run, so that neither
// command can have a rule of its own.
TEST(Program, TextsFollowTheLocaleAndLang) {
    test::TempDir broken;
    // A control file with this one line is refused by both commands, which gives a known text to
    // look for without a unit or an emulation.
    broken.write("UpDateMng.txt", "#N# 0\n");
    // With LANG=ja_JP.UTF-8 and LC_ALL=C.UTF-8 the answer is English, because LC_ALL outranks LANG
    // and C is not Japanese. With LANG=en_US.UTF-8 and LC_MESSAGES=ja_JP.UTF-8 it is Japanese. The
    // last two cases set --lang against the locale, once in each spelling, and --lang wins both
    // times.
    const LanguageCase cases[] = {
        {"LANG=en_US.UTF-8", "", TextLanguage::English},
        {"LANG=ja_JP.UTF-8", "", TextLanguage::Japanese},
        {"", "", TextLanguage::English},
        {"LANG=ja_JP.UTF-8 LC_ALL=C.UTF-8", "", TextLanguage::English},
        {"LANG=en_US.UTF-8 LC_MESSAGES=ja_JP.UTF-8", "", TextLanguage::Japanese},
        {"LANG=en_US.UTF-8", "--lang ja", TextLanguage::Japanese},
        {"LC_ALL=ja_JP.UTF-8", "--lang=en", TextLanguage::English},
    };
    for (const LanguageCase& c : cases) {
        const std::string where = std::string(c.environment) + " " + c.options;
        for (const char* command : {"inspect", "run"}) {
            const ProgramRun run =
                runProgram(c.environment, std::string(command) + " --package " + broken.path().string() + " " + c.options);
            EXPECT_EQ(run.exitCode, 2) << command << " " << where;
            const std::string text = utf8Text(kTextBadControlFile, c.expected);
            // Both streams are searched together: this test is about the language, not about which
            // stream a command writes the text to.
            EXPECT_NE((run.out + run.err).find(text), std::string::npos)
                << command << " " << where << "\n" << run.out << run.err;
        }
    }
}

// Only "text" may change with --lang. A script that reads "outcome" must find the same word in
// both languages, so that one is compared with a literal and the text with the table.
TEST(Program, JsonTextsAreInTheLanguageShownAndCodesStay) {
    test::TempDir broken;
    broken.write("UpDateMng.txt", "#N# 0\n");
    for (const TextLanguage language : {TextLanguage::English, TextLanguage::Japanese}) {
        const char* lang = language == TextLanguage::English ? "en" : "ja";
        const ProgramRun run = runProgram("", "run --json --lang " + std::string(lang) + " --package " + broken.path().string());
        EXPECT_EQ(run.exitCode, 2);
        // run --json writes one object a line, and the result is the last of them.
        const picojson::object o = parseObject(lines(run.out).back());
        EXPECT_EQ(o.at("text").get<std::string>(), utf8Text(kTextBadControlFile, language));
        EXPECT_EQ(o.at("outcome").get<std::string>(), "bad-package");
        // The reason names the line in either language; a control file has no code of its own.
        EXPECT_EQ(o.at("reason").get<std::string>().rfind(
                      broken.path().string() + "/UpDateMng.txt line 1: #N# is 0; no #X# line; no #Y# line; no #G# line; ", 0),
                  0u);
        // The key must be there and hold null: at() throws if it is missing. A 0 would be wrong
        // too, since that is the code of a successful update.
        EXPECT_TRUE(o.at("statusCode").is<picojson::null>());
    }
}

// A control file that cannot even be read (here a folder of that name) is a bad package, never an abort.
TEST(Program, UnreadableControlFileIsABadPackage) {
    test::TempDir dir;
    // A folder in the file's place cannot be read by any user, whereas a file without read
    // permission would still open for root.
    std::filesystem::create_directory(dir.path() / "UpDateMng.txt");
    const std::string package = " --package " + dir.path().string();
    // inspect's whole output is parsed as one object, while for run below only the last line is
    // taken.
    const ProgramRun inspect = runProgram("", "inspect --json --lang ja" + package);
    EXPECT_EQ(inspect.exitCode, 2);
    EXPECT_EQ(parseObject(inspect.out).at("outcome").get<std::string>(), "bad-package");
    // The reason stays in English even under --lang ja; the translated sentence goes to stderr, as
    // checked next.
    EXPECT_EQ(parseObject(inspect.out).at("reason").get<std::string>(),
              "cannot read " + dir.path().string() + "/UpDateMng.txt: a folder, not a file");
    EXPECT_NE(inspect.err.find(utf8Text(kTextBadControlFile, TextLanguage::Japanese)), std::string::npos) << inspect.err;
    const ProgramRun run = runProgram("", "run --json --lang ja" + package);
    EXPECT_EQ(run.exitCode, 2);
    const picojson::object o = parseObject(lines(run.out).back());
    EXPECT_EQ(o.at("outcome").get<std::string>(), "bad-package");
    EXPECT_EQ(o.at("text").get<std::string>(), utf8Text(kTextBadControlFile, TextLanguage::Japanese));
}

// A script can rely on three things after bad usage: exit code 2, a single JSON line on stdout,
// and the usage text on stderr, where it does not disturb the JSON.
TEST(Program, EveryBadUsageEndsInOneJsonObject) {
    test::TempDir dir;
    const std::string scenario = std::string(QZN_SCENARIO_DIR) + "/success.json";
    const std::string package = std::string(" --package ") + QZN_SAMPLE_PACKAGE;
    // Where a case appends the sample package or a scenario, those are valid, so the refusal must
    // come from the option under test. For example, --clock virtual is accepted in the
    // virtual-clock run below, which has --emulate, and is refused here without it.
    const std::string cases[] = {
        "bogus --json",
        "--json",
        "run --json --bogus",
        "run --json --clock virtual" + package,
        "run --json --emulator-report " + (dir.path() / "report.json").string() + package,
        "run --json --emulate " + scenario + " --clock fast" + package,
        "run --json --emulate " + scenario + " --serial-ports /dev/null" + package,
        "run --json --yes --no",
        "run --json --lang de",
        "run --json --package",
        "run --json --all --unit 12AB",
        "run --json --unit 12-AB",
        "list --json --bogus",
        "list --json --clock virtual",
        "inspect --json --bogus",
    };
    for (const std::string& arguments : cases) {
        const ProgramRun run = runProgram("", arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        const std::vector<std::string> out = lines(run.out);
        // ASSERT rather than EXPECT, because out[0] is read next and would not exist if nothing
        // was printed. It also ends the test, so later cases are not run after such a failure.
        ASSERT_EQ(out.size(), 1u) << arguments << "\n" << run.out;
        const picojson::object o = parseObject(out[0]);
        EXPECT_EQ(o.at("event").get<std::string>(), "result") << arguments;
        EXPECT_EQ(o.at("outcome").get<std::string>(), "bad-usage") << arguments;
        EXPECT_FALSE(o.at("text").get<std::string>().empty()) << arguments;
        // "usage:" is the English heading. It can be expected here because runProgram clears the
        // locale; under a Japanese one the heading is 使い方:.
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << arguments;
    }
}

// Every command that reads a package refuses a second folder alike, before it reads either.
TEST(Program, EveryCommandRefusesTwoPackageFolders) {
    // Neither folder is meant to exist. A command that tried to read the first before checking its
    // arguments would complain about that folder and not about the repetition.
    for (const char* command : {"inspect", "list", "run", "seal"}) {
        const ProgramRun run = runProgram("", std::string(command) + " --lang en --package /nowhere/a --package /nowhere/b");
        EXPECT_EQ(run.exitCode, 2) << command;
        EXPECT_NE(run.err.find("the package folder is given twice"), std::string::npos) << command << "\n" << run.err;
    }
}

// "help COMMAND" is "COMMAND --help", in either language, and differs from the other commands' help.
TEST(Program, HelpOfACommandIsThatCommandsHelp) {
    for (const char* lang : {"en", "ja"}) {
        // A set keeps equal texts once, so its size tells how many different helps were seen. It
        // starts afresh for each language.
        std::set<std::string> helps;
        for (const char* command : {"run", "list", "inspect"}) {
            const std::string where = std::string(command) + " --lang " + lang;
            const ProgramRun asked = runProgram("", std::string("help ") + command + " --lang " + lang);
            const ProgramRun own = runProgram("", std::string(command) + " --help --lang " + lang);
            EXPECT_EQ(asked.exitCode, 0) << where;
            EXPECT_EQ(own.exitCode, 0) << where;
            EXPECT_EQ(asked.out, own.out) << where;
            // Help that was asked for is not an error, so stderr stays empty.
            EXPECT_TRUE(asked.err.empty() && own.err.empty()) << where << "\n" << asked.err << own.err;
            helps.insert(asked.out);
        }
        const ProgramRun general = runProgram("", std::string("help --lang ") + lang);
        EXPECT_EQ(general.exitCode, 0);
        helps.insert(general.out);
        // Three commands and the general help make 4; a smaller number means that two of them
        // printed the same text.
        EXPECT_EQ(helps.size(), 4u) << lang;
    }
    // The language may also come first.
    EXPECT_EQ(runProgram("", "--lang ja help run").out, runProgram("", "run --help --lang ja").out);
    // The run's help lists every result code, -25 among them, in the language asked for.
    EXPECT_NE(runProgram("LANG=ja_JP.UTF-8", "help run").out.find("-25   電源確認"), std::string::npos);
    // An unknown command is bad usage rather than a reason to fall back to the general help, and
    // the message repeats the word so that a typing error is seen.
    const ProgramRun unknown = runProgram("", "help frobnicate");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("frobnicate"), std::string::npos) << unknown.err;
}

// Bad usage speaks the user's language too.
TEST(Program, UsageErrorsFollowTheLanguage) {
    // There is no --lang here: the locale alone must set the language, even though the command
    // line itself is refused.
    const ProgramRun english = runProgram("LANG=en_US.UTF-8", "list --bogus");
    const ProgramRun japanese = runProgram("LANG=ja_JP.UTF-8", "list --bogus");
    EXPECT_EQ(english.exitCode, 2);
    EXPECT_EQ(japanese.exitCode, 2);
    EXPECT_NE(english.err.find("unexpected argument '--bogus'"), std::string::npos) << english.err;
    EXPECT_NE(japanese.err.find("予期しない引数 '--bogus'"), std::string::npos) << japanese.err;
    EXPECT_NE(japanese.err.find("使い方:"), std::string::npos) << japanese.err;
}

// list looks for the package where run does: without --package, in the current folder; a folder
// without one only leaves out the package's column.
TEST(Program, ListFindsThePackageWhereRunDoes) {
    test::TempDir folder;
    // The file gives no boot loader version or power source, yet the tables below show 2.00 and AC
    // adapter for this unit. The "V " before the version is not shown.
    folder.write("units.json", R"({"units": [{"port": 3, "serial": "0012ABCD", "fwv": "V 1.23"}]})");
    // The command runs after a cd, so the paths of the program and of units.json must not depend
    // on the current folder. It bypasses runProgram and its clearing of the locale, so --lang en
    // fixes the table's language.
    const std::string list = std::string(QZN_UPDATE_PROGRAM) + " list --lang en --clock virtual --emulate " +
                             (folder.path() / "units.json").string();
    const ProgramRun inPackage = test::runShellCommand(std::string("cd ") + QZN_SAMPLE_PACKAGE + " && " + list);
    EXPECT_EQ(inPackage.exitCode, 0) << inPackage.err;
    EXPECT_EQ(lines(inPackage.out), (std::vector<std::string>{
                                        "PORT    SERIAL    FIRMWARE  BOOT LOADER  POWER       PACKAGE 1.23",
                                        "port 3  0012ABCD  1.23      2.00         AC adapter  runs it"}));
    // This folder holds units.json but no control file. The unit's row must stay the same and the
    // exit code 0, with only the last column gone.
    const ProgramRun elsewhere = test::runShellCommand("cd " + folder.path().string() + " && " + list);
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
    EXPECT_EQ(lines(elsewhere.out), (std::vector<std::string>{"PORT    SERIAL    FIRMWARE  BOOT LOADER  POWER",
                                                             "port 3  0012ABCD  1.23      2.00         AC adapter"}));
}

// inspect labels the package's values in words of the user's language; the JSON keeps its keys.
TEST(Program, InspectLabelsAreWordsInBothLanguages) {
    // The member lines holds how certain output lines must begin; the call lines(run.out) below is
    // the helper that splits the output.
    const struct {
        const char* lang;
        std::vector<std::string> lines;
    } cases[] = {
        {"en", {"Firmware code:", "Firmware version:", "Firmware image:", "Power check:"}},
        {"ja", {"ファームウェアコード:", "ファームウェアバージョン:", "ファームウェアイメージ:", "電源確認:"}},
    };
    for (const auto& c : cases) {
        const ProgramRun run =
            runProgram("", std::string("inspect --lang ") + c.lang + " --package " + QZN_SAMPLE_PACKAGE);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const std::string& start : c.lines) {
            bool found = false;
            // rfind with position 0 matches only at the start of a line, so a label in the middle
            // of another line does not count.
            for (const std::string& line : lines(run.out)) found = found || line.rfind(start, 0) == 0;
            EXPECT_TRUE(found) << start << "\n" << run.out;
        }
        // The JSON key must not show up in the output meant for people.
        EXPECT_EQ(run.out.find("firmwareCode"), std::string::npos) << run.out;
    }
    const ProgramRun json = runProgram("", std::string("inspect --json --lang ja --package ") + QZN_SAMPLE_PACKAGE);
    EXPECT_NE(json.out.find("\"firmwareCode\""), std::string::npos) << json.out;
}

TEST(Program, VirtualClockRunIsQuickAndEndsWithTheResultLine) {
    // This is real time, measured around the whole process, since the program's own clock is
    // virtual. A steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun run = runProgram("", std::string("run --json --clock virtual --emulate ") + QZN_SCENARIO_DIR +
                                              "/bootloader.json --package " + QZN_SAMPLE_PACKAGE);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The real-time run takes about half a minute of fixed pauses; this must not wait for any of them.
    EXPECT_LT(took, std::chrono::seconds(10));
    const std::vector<std::string> out = lines(run.out);
    ASSERT_FALSE(out.empty());
    // The parsed value is dropped: the call is there to check that each line, not just the last,
    // is a JSON object.
    for (const std::string& line : out) parseObject(line);
    const picojson::object result = parseObject(out.back());
    EXPECT_EQ(result.at("event").get<std::string>(), "result");
    EXPECT_EQ(result.at("outcome").get<std::string>(), "success");
    // The scenario must take the run through the boot loader as well, so the time limit above
    // covers both transfers.
    EXPECT_TRUE(result.at("bootLoaderUpdated").get<bool>());
}

}  // namespace
}  // namespace qzn
