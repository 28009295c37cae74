// A package with SHA256SUMS through the built program: a damaged copy is refused by inspect, list and
// run with the file and both digests, before the emulated unit receives anything; seal writes a file
// that sha256sum accepts and that the program then takes; without SHA256SUMS nothing changes.
#include <gtest/gtest.h>
#include <picojson.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "digest/sha256.h"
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

// Runs the built program in a shell on temporary copies of the sample package and checks its exit
// codes, printed lines, JSON results and emulator reports. SealedPackage makes the copy and its
// SHA256SUMS; a SumsCase then spoils it and returns the sentence the program should print, with
// "$" where the folder goes. One parameterized test puts each spoilt package through run, list and
// inspect. The tests of seal and of the unsealed package start from the same copy with SHA256SUMS
// removed. Digests come from the bytes on disk, so a case has to take the old one before it
// overwrites a file.
const std::string kProgram = QZN_UPDATE_PROGRAM;
const std::string kScenario = std::string(QZN_SCENARIO_DIR) + "/success.json";
constexpr const char* kFirmware = "QZN900XC_FW.bin";
constexpr const char* kBootLoader = "QZN900XC_BL.bin";

// Binary mode keeps the bytes as they are, which the digests depend on. A file that does not open
// gives an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The empty string is valid input: digest("") is the well-formed digest of a file with no bytes,
// which cases use for lines about notes.txt.
std::string digest(const std::string& bytes) {
    return sha256Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Puts the file name where the text has its first "%s"; the 2 is the length of that mark. A text
// without the mark makes replace throw std::out_of_range, so the test fails rather than comparing
// an unfilled text.
std::string textOf(TextLanguage language, const std::string& file) {
    std::wstring text = builtInText(language, kTextPackageNotWhole);
    text.replace(text.find(L"%s"), 2, utf8ToWide(file));
    return wideToUtf8(text);
}

// A copy of the sample package with SHA256SUMS over its three files, spoilt by the case.
struct SealedPackage {
    SealedPackage() {
        for (const auto& entry : fs::directory_iterator(QZN_SAMPLE_PACKAGE)) {
            if (entry.path().filename() != "SHA256SUMS") fs::copy_file(entry.path(), dir.path() / entry.path().filename());
        }
        for (const char* name : {"UpDateMng.txt", kFirmware, kBootLoader}) sums += line(name);
        dir.write("SHA256SUMS", sums);
    }
    // Without a name this is the folder itself.
    std::string path(const std::string& name = "") const {
        return name.empty() ? dir.path().string() : (dir.path() / name).string();
    }
    // Reads the disk at each call, so after a case has spoilt a file this returns the spoilt
    // bytes.
    std::string content(const std::string& name) const { return readFile(dir.path() / name); }
    // One line as sha256sum writes it: hex digits, two blanks, name, line feed. The digest is that
    // of the present content, so a line made after a change would match the changed file.
    std::string line(const std::string& name) const { return digest(content(name)) + "  " + name + "\n"; }
    test::TempDir dir;
    // The list as first written. It stays the same when files change, so cases can put a line
    // before or after it and write the result back.
    std::string sums;
};

struct SumsCase {
    // Becomes the last part of the test's name, so GoogleTest needs it unique and made of letters,
    // digits or underscores only.
    const char* name;
    // Spoils the package; returns the line expected under the text, "$" for the folder.
    std::function<std::string(SealedPackage&)> spoil;
    std::string file;      // the file text 1016 names
    bool digests;          // a file differs: "expected" and "actual" are set
};

// Fills in the folder once the case has run, so the expected sentences need not know the temporary
// path: with /tmp/p, "$/a does not match $/b" becomes "/tmp/p/a does not match /tmp/p/b". The
// search starts from the front again after each replacement, so the folder must not contain "$"
// itself, or the loop would not end.
std::string inFolder(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, folder);
    return text;
}

// Changes one bit and keeps the size, so the length cannot give the damage away: a last byte 0x41
// becomes 0x40. The first digest is taken before the change and equals the one in SHA256SUMS. The
// file must not be empty, since back() needs a byte.
std::string flipLastBit(SealedPackage& p, const std::string& name) {
    std::string bytes = p.content(name);
    const std::string before = digest(bytes);
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
    p.dir.write(name, bytes);
    return "$/" + name + " does not match $/SHA256SUMS: expected " + before + ", actual " + digest(bytes);
}

class DamagedPackage : public ::testing::TestWithParam<SumsCase> {};

// One folder, spoilt once, goes through the three commands in turn, so their answers can be
// compared with each other as well as with the case.
TEST_P(DamagedPackage, IsRefusedByEveryCommandBeforeTheUnitHearsAnything) {
    const SumsCase& c = GetParam();
    SealedPackage package;
    // The package is spoilt here, before any command starts; the returned sentence is exact and is
    // compared whole below.
    const std::string reason = inFolder(c.spoil(package), package.path());
    // A folder of its own, so the reports do not turn up among the files of the package under
    // test.
    test::TempDir work;
    const std::string report = (work.path() / "report.json").string();
    // The quotes keep a path with blanks one word for the shell.
    const std::string packageOption = " --package '" + package.path() + "'";

    const test::ProgramRun run = test::runShellCommand(kProgram + " run --lang en --json --clock virtual --emulate " +
                                                       kScenario + " --emulator-report " + report + packageOption);
    EXPECT_EQ(run.exitCode, 2);
    // With --json the messages go to the error output: the text's two lines, then the reason, and
    // nothing else. Comparing the whole vector also catches an extra line.
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{
                                  lines(textOf(TextLanguage::English, c.file)).at(0),
                                  lines(textOf(TextLanguage::English, c.file)).at(1), reason}));
    // Only the last line of the output is taken as the result, whatever was printed before it.
    const picojson::object result = parseObject(lines(run.out).back());
    EXPECT_EQ(result.at("outcome").get<std::string>(), "bad-package");
    EXPECT_EQ(result.at("text").get<std::string>(), textOf(TextLanguage::English, c.file));
    EXPECT_EQ(result.at("reason").get<std::string>(), reason);
    // The key has to be there with a null value; at() throws if it is absent.
    EXPECT_TRUE(result.at("statusCode").is<picojson::null>());
    EXPECT_EQ(result.at("file").get<std::string>(), c.file);
    // Checked in both directions: a string where a digest differs, and no string where the list
    // itself or a missing file is the trouble.
    EXPECT_EQ(result.at("expected").is<std::string>(), c.digests);
    EXPECT_EQ(result.at("actual").is<std::string>(), c.digests);
    if (c.digests) {
        // The sentence was already matched against the case, so finding the JSON digests in it
        // ties the fields to the digests computed here.
        EXPECT_NE(reason.find(result.at("expected").get<std::string>()), std::string::npos);
        EXPECT_NE(reason.find(result.at("actual").get<std::string>()), std::string::npos);
    }
    // Not one request, not even an open, reached the unit.
    const picojson::object unit =
        parseObject(readFile(report)).at("units").get<picojson::array>().at(0).get<picojson::object>();
    // On failure the whole report is printed, which shows the requests that got through.
    EXPECT_TRUE(unit.at("requests").get<picojson::object>().empty()) << readFile(report);
    EXPECT_EQ(unit.at("serialLink").get<picojson::object>().at("opens").get<double>(), 0);

    // list given the package ends in the very result line of run; it asks no unit either.
    const std::string listReport = (work.path() / "list-report.json").string();
    // Writes to a report of its own; with the path used by run, the check on opens below could
    // read the earlier report.
    const test::ProgramRun list = test::runShellCommand(kProgram + " list --lang en --json --clock virtual --emulate " +
                                                        kScenario + " --emulator-report " + listReport + packageOption);
    EXPECT_EQ(list.exitCode, 2);
    // The same in all but the moment each was written.
    picojson::object listResult = parseObject(lines(list.out).back());
    // A copy, because the result of run is needed again for inspect. A picojson object is a sorted
    // map, so the serialized forms compare equal whatever order the program printed the keys in.
    picojson::object runResult = result;
    listResult.erase("time");
    runResult.erase("time");
    EXPECT_EQ(picojson::value(listResult).serialize(), picojson::value(runResult).serialize());
    EXPECT_EQ(parseObject(readFile(listReport)).at("units").get<picojson::array>().at(0).get<picojson::object>()
                  .at("serialLink").get<picojson::object>().at("opens").get<double>(), 0);

    // inspect: the same text and line, exit 2, and in JSON not sealed, with the same fields.
    const test::ProgramRun inspect = test::runShellCommand(kProgram + " inspect --lang en --json" + packageOption);
    EXPECT_EQ(inspect.exitCode, 2);
    EXPECT_EQ(lines(inspect.err).back(), reason);
    // The whole output is one JSON object here, so it is parsed without picking out a last line.
    const picojson::object shown = parseObject(inspect.out);
    EXPECT_FALSE(shown.at("sealed").get<bool>());
    EXPECT_EQ(shown.at("outcome").get<std::string>(), "bad-package");
    EXPECT_EQ(shown.at("file").get<std::string>(), c.file);
    // Serializing compares a digest and a null in the same way, so this holds for cases with
    // digests and without.
    EXPECT_EQ(shown.at("expected").serialize(), result.at("expected").serialize());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedPackage,
    ::testing::Values(
        SumsCase{"DamagedFirmware", [](SealedPackage& p) { return flipLastBit(p, kFirmware); }, kFirmware, true},
        SumsCase{"DamagedBootLoader", [](SealedPackage& p) { return flipLastBit(p, kBootLoader); }, kBootLoader, true},
        // The control file still reads as a good one: only its digest tells.
        SumsCase{"DamagedControlFile",
                 [](SealedPackage& p) {
                     // Taken while the file is still intact; after the write below, content()
                     // would give the changed bytes.
                     const std::string before = digest(p.content("UpDateMng.txt"));
                     const std::string changed = p.content("UpDateMng.txt") + "remark\n";
                     p.dir.write("UpDateMng.txt", changed);
                     return "$/UpDateMng.txt does not match $/SHA256SUMS: expected " + before + ", actual " +
                            digest(changed);
                 },
                 "UpDateMng.txt", true},
        SumsCase{"ImageNotListed",
                 [](SealedPackage& p) {
                     // The two remaining lines match their files, so the boot loader image missing
                     // from the list is the only thing wrong.
                     p.dir.write("SHA256SUMS", p.line("UpDateMng.txt") + p.line(kFirmware));
                     return std::string("$/SHA256SUMS does not list ") + kBootLoader;
                 },
                 kBootLoader, false},
        SumsCase{"ListedFileMissing",
                 [](SealedPackage& p) {
                     // The added line is well formed and the file is never created, so what fails
                     // is reading it, not the form of the line or a digest.
                     p.dir.write("SHA256SUMS", p.sums + digest("") + "  notes.txt\n");
                     return std::string("cannot read $/notes.txt, listed in $/SHA256SUMS: No such file or directory");
                 },
                 "notes.txt", false},
        SumsCase{"NameClimbsOut",
                 [](SealedPackage& p) {
                     p.dir.write("SHA256SUMS", p.sums + digest("") + "  ../notes.txt\n");
                     return std::string("$/SHA256SUMS line 4: \"../notes.txt\" is not a file of the package folder");
                 },
                 "SHA256SUMS", false},
        SumsCase{"MalformedLine",
                 [](SealedPackage& p) {
                     // Put in front, so the number reported is 1; the good lines after it do not
                     // save the list.
                     p.dir.write("SHA256SUMS", "MD5 (x) = 0\n" + p.sums);
                     return std::string("$/SHA256SUMS line 1: not 64 hex digits, two blanks (or a blank and *) and a file name");
                 },
                 "SHA256SUMS", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DamagedPackageJapanese, TheTextAndTheLineAreJapanese) {
    SealedPackage package;
    // Spoils the package and keeps the English sentence, which the last check needs to show that
    // the line was really translated.
    const std::string english = inFolder(flipLastBit(package, kFirmware), package.path());
    const test::ProgramRun run =
        test::runShellCommand(kProgram + " run --lang ja --clock virtual --emulate " + kScenario + " --package '" + package.path() + "'");
    EXPECT_EQ(run.exitCode, 2);
    const std::vector<std::string> out = lines(run.out);
    // Without --json the text and the reason go to the standard output. An assertion that stops
    // the test, because the three entries are indexed next.
    ASSERT_EQ(out.size(), 3u) << run.out;
    EXPECT_EQ(out[0] + "\n" + out[1], textOf(TextLanguage::Japanese, kFirmware));
    EXPECT_NE(out[2].find(" が "), std::string::npos) << out[2];
    EXPECT_NE(out[2].find("期待値"), std::string::npos) << out[2];
    EXPECT_NE(out[2], english);
}

// seal writes what sha256sum -c accepts; then the package is sealed, and the update goes on as usual.
TEST(Seal, ShaSumAcceptsItAndTheUpdateGoesOn) {
    SealedPackage package;
    // Takes away the list the constructor wrote, so the one checked below can only come from seal.
    fs::remove(package.path("SHA256SUMS"));
    const test::ProgramRun seal = test::runShellCommand(kProgram + " seal --lang en '" + package.path() + "'");
    ASSERT_EQ(seal.exitCode, 0) << seal.err;
    const std::string sums = package.content("SHA256SUMS");
    EXPECT_EQ(lines(seal.out).at(0), "Wrote " + package.path("SHA256SUMS") + ":");
    // What follows the heading line has to equal the file byte for byte.
    EXPECT_EQ(seal.out.substr(seal.out.find('\n') + 1), sums) << "it says what it wrote";
    // Sorted by name, byte by byte as sort(1) in the C locale does.
    EXPECT_EQ(sums, package.line(kBootLoader) + package.line(kFirmware) + package.line("UpDateMng.txt"));

    // Where sha256sum is not installed this check is skipped and the others still run.
    if (std::system("sha256sum --version > /dev/null 2>&1") == 0) {
        // The names in the list are relative, hence the cd. With --strict a badly formed line also
        // makes the exit code nonzero, not just a wrong digest.
        const test::ProgramRun check =
            test::runShellCommand("cd '" + package.path() + "' && sha256sum --strict -c SHA256SUMS");
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }

    const test::ProgramRun inspect = test::runShellCommand(kProgram + " inspect --lang en --package '" + package.path() + "'");
    EXPECT_EQ(inspect.exitCode, 0) << inspect.err;
    EXPECT_EQ(test::lineStarting(inspect.out, "Sealed:"), "Sealed:               yes, SHA256SUMS lists 3 files and each matches");
    const test::ProgramRun json = test::runShellCommand(kProgram + " inspect --json --package '" + package.path() + "'");
    EXPECT_TRUE(parseObject(json.out).at("sealed").get<bool>());

    const test::ProgramRun run = test::runShellCommand(kProgram + " run --lang en --json --clock virtual --emulate " +
                                                       kScenario + " --package '" + package.path() + "'");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(parseObject(lines(run.out).back()).at("outcome").get<std::string>(), "success");
}

// The folder as run finds it, or --package; a package that cannot be used is not sealed.
TEST(Seal, FindsThePackageAsRunDoesAndRefusesOneThatCannotBeUsed) {
    SealedPackage package;
    fs::remove(package.path("SHA256SUMS"));
    // No folder is given, so seal has to find the package in the current one. The program's own
    // path must still hold after the cd.
    const test::ProgramRun here = test::runShellCommand("cd '" + package.path() + "' && " + kProgram + " seal --json");
    EXPECT_EQ(here.exitCode, 0) << here.err;
    const picojson::object result = parseObject(lines(here.out).back());
    EXPECT_EQ(result.at("outcome").get<std::string>(), "ok");
    EXPECT_EQ(result.at("files").get<picojson::array>().size(), 3u);
    EXPECT_TRUE(fs::exists(package.path("SHA256SUMS")));

    // An image missing: the package's own text and reason, exit 2, and the older SHA256SUMS stays.
    const std::string before = package.content("SHA256SUMS");
    fs::remove(package.path(kBootLoader));
    const test::ProgramRun refused = test::runShellCommand(kProgram + " seal --lang en --package '" + package.path() + "'");
    EXPECT_EQ(refused.exitCode, 2);
    // The whole output is compared, so a refused seal must not print a list or a "Wrote" line as
    // well.
    EXPECT_EQ(lines(refused.out), (std::vector<std::string>{
                                      wideToUtf8(builtInText(TextLanguage::English, kTextBootLoaderUnreadable)),
                                      "cannot read " + package.path(kBootLoader) + ": No such file or directory"}));
    EXPECT_EQ(package.content("SHA256SUMS"), before);

    // Two folders is a usage error.
    const test::ProgramRun twice = test::runShellCommand(kProgram + " seal a --package b");
    // A bad package also exits with 2, so the message is what tells the usage error apart.
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_NE(twice.err.find("the package folder is given twice"), std::string::npos) << twice.err;
}

// Without SHA256SUMS everything is as it was: the package is whole, only not sealed.
TEST(Unsealed, InspectSaysSoAndTakesThePackage) {
    SealedPackage package;
    fs::remove(package.path("SHA256SUMS"));
    const test::ProgramRun inspect = test::runShellCommand(kProgram + " inspect --lang en --package '" + package.path() + "'");
    EXPECT_EQ(inspect.exitCode, 0);
    EXPECT_EQ(inspect.err, "");
    EXPECT_EQ(test::lineStarting(inspect.out, "Sealed:"), "Sealed:               no (no SHA256SUMS)");
    const test::ProgramRun json = test::runShellCommand(kProgram + " inspect --json --package '" + package.path() + "'");
    const picojson::object shown = parseObject(json.out);
    EXPECT_FALSE(shown.at("sealed").get<bool>());
    // The key is absent, not null: no file is to blame. An unsealed package differs from a damaged
    // one by its outcome, as "sealed" is false for both.
    EXPECT_EQ(shown.count("file"), 0u);
    EXPECT_EQ(shown.at("outcome").get<std::string>(), "ok");
}

}  // namespace
}  // namespace qzn
