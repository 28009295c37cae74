// qzn900-update inspect: the record, the images and the exit code, as a user sees them.

#include <gtest/gtest.h>
#include <picojson.h>

#include <cstdio>
#include <string>

#include "platform/text_convert.h"
#include "platform/texts.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

using test::ProgramRun;

// Runs inspect with arguments, in Japanese: the texts this test loads itself (the program follows the
// locale). Standard error is kept apart, so that standard output is the JSON alone.
ProgramRun runInspect(const std::string& arguments, std::string* err = nullptr) {
    ProgramRun run = test::runShellCommand("LC_ALL=ja_JP.UTF-8 " + std::string(QZN_UPDATE_PROGRAM) + " inspect " + arguments);
    if (err != nullptr) *err = run.err;
    return run;
}

picojson::object parse(const std::string& text) {
    picojson::value value;
    const std::string error = picojson::parse(value, text);
    EXPECT_TRUE(error.empty()) << error << "\n" << text;
    return value.is<picojson::object>() ? value.get<picojson::object>() : picojson::object{};
}

double num(const picojson::object& o, const std::string& key) { return o.at(key).get<double>(); }
std::string str(const picojson::object& o, const std::string& key) { return o.at(key).get<std::string>(); }

TEST(InspectCommand, JsonRecordAndImages) {
    test::TempDir dir;
    dir.write("UpDateMng.txt",
              "remark line\r\n#T# QZN900XA\r\n#N#12\r\n#V# 2.00 \r\n#X#  0x1A\r\n#Y# 80000000\r\n#F# fw.bin\r\n"
              "#B# missing.bin\r\n#G# 99999999999\r\n#H# 00.00.01\r\n#C# 0\r\n#V# 2.01");
    dir.write("fw.bin", std::string(8193, '\x5A'));
    const ProgramRun run = runInspect("--package " + dir.path().string() + " --json");
    // The boot-loader image is missing: the record is shown, and the package is not whole.
    EXPECT_EQ(run.exitCode, 2);
    const picojson::object o = parse(run.out);
    EXPECT_EQ(str(o, "outcome"), "bad-package");
    EXPECT_EQ(str(o, "reason"), "cannot read " + dir.path().string() + "/missing.bin: No such file or directory");
    EXPECT_EQ(str(o, "package"), dir.path().string());
    EXPECT_EQ(str(o, "title"), "QZN900XA " + wideToUtf8(loadResString(kTextCaption)));
    EXPECT_EQ(num(o, "firmwareCode"), 2);  // fifth-character rule
    EXPECT_EQ(str(o, "firmwareVersion"), "2.01");  // last one wins
    EXPECT_EQ(num(o, "firmwareX"), 26);
    EXPECT_EQ(num(o, "firmwareY"), 2147483647);
    EXPECT_EQ(str(o, "firmwareFile"), "fw.bin");
    EXPECT_EQ(str(o, "bootLoaderFile"), "missing.bin");
    EXPECT_EQ(num(o, "bootLoaderCode"), 2147483647);
    EXPECT_EQ(str(o, "bootLoaderVersion"), "00.00.01");
    EXPECT_EQ(num(o, "powerCheck"), 0);
    const auto& firmware = o.at("firmwareImage").get<picojson::object>();
    EXPECT_EQ(num(firmware, "size"), 8193);
    EXPECT_EQ(num(firmware, "blocks"), 3);
    EXPECT_TRUE(o.at("bootLoaderImage").is<picojson::null>());
    EXPECT_FALSE(o.at("sealed").get<bool>());  // no SHA256SUMS
    // Not signed, and no key trusted: no signature problem, so no code of one.
    EXPECT_EQ(str(o.at("signature").get<picojson::object>(), "verdict"), "unsigned");
    EXPECT_TRUE(o.at("reasonCode").is<picojson::null>());
    EXPECT_EQ(o.size(), 18u);
}

TEST(InspectCommand, AWholePackageExitsZero) {
    test::TempDir dir;
    dir.write("UpDateMng.txt", "#N# 1\n#X# 1\n#Y# 1\n#G# 1\n#F# fw.bin\n#B# bl.bin\n");
    dir.write("fw.bin", "F");
    dir.write("bl.bin", "B");
    std::string err;
    const ProgramRun run = runInspect("--json --package " + dir.path().string(), &err);
    EXPECT_EQ(run.exitCode, 0) << err;
    EXPECT_EQ(str(parse(run.out), "outcome"), "ok");
    EXPECT_TRUE(parse(run.out).at("reason").is<picojson::null>());
    EXPECT_EQ(err, "");
}

struct BadPackageCase {
    const char* name;
    const char* control;  // null: no control file
    const char* reason;   // "$" stands for the package folder
};

class InspectBadPackageTest : public ::testing::TestWithParam<BadPackageCase> {};

// Words instead of the reader's own codes, which would read like the update's result codes.
TEST_P(InspectBadPackageTest, ShowsTextAndReasonAndExitsTwo) {
    test::TempDir dir;
    if (GetParam().control != nullptr) dir.write("UpDateMng.txt", GetParam().control);
    std::string err;
    const ProgramRun text = runInspect("--package " + dir.path().string(), &err);
    EXPECT_EQ(text.exitCode, 2);
    std::string reason = GetParam().reason;
    reason.replace(reason.find('$'), 1, dir.path().string());
    EXPECT_EQ(err.find(wideToUtf8(loadResString(kTextBadControlFile)) + "\n" + reason), 0u) << err;
    EXPECT_EQ(err.find("code="), std::string::npos) << err;

    const ProgramRun json = runInspect("--json --package " + dir.path().string());
    EXPECT_EQ(json.exitCode, 2);
    EXPECT_EQ(str(parse(json.out), "outcome"), "bad-package");
    EXPECT_EQ(str(parse(json.out), "reason").rfind(reason, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, InspectBadPackageTest,
    ::testing::Values(BadPackageCase{"NoControlFile", nullptr, "cannot read $/UpDateMng.txt: No such file or directory"},
                      BadPackageCase{"ZeroCode", "#N# 0\n#X# 1\n#Y# 1\n#G# 1\n", "$/UpDateMng.txt line 1: #N# is 0"},
                      BadPackageCase{"MissingG", "#N# 1\n#X# 1\n#Y# 1\n", "$/UpDateMng.txt: no #G# line"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InspectCommand, EmptyImageNameIsNotAnImage) {
    // An empty #F# names the package folder itself, which never counts as an image.
    test::TempDir dir;
    dir.write("UpDateMng.txt", "#N# 1\n#X# 1\n#Y# 1\n#G# 1\n#F# \n");
    const picojson::object o = parse(runInspect("--json --package " + dir.path().string()).out);
    EXPECT_TRUE(o.at("firmwareImage").is<picojson::null>());
}

TEST(InspectCommand, UsageErrorsExitTwo) {
    test::TempDir dir;
    EXPECT_EQ(runInspect("--bogus").exitCode, 2);
    EXPECT_EQ(runInspect("--package").exitCode, 2);
}

}  // namespace
}  // namespace qzn
