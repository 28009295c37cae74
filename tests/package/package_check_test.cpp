// The package looked over before an update: each problem names the path or the line and says why.
#include "package/package_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qzn {
namespace {

const std::string kNumbers = "#N# 900\n#X# 1A2B\n#Y# 3C4D\n#G# 77\n";
const std::string kImages = "#F# fw.bin\n#B# bl.bin\n";

struct ProblemCase {
    const char* name;
    std::optional<std::string> control;  // nothing: no control file
    std::vector<std::pair<std::string, std::string>> files;
    // Expected reasons; "$" stands for the package folder.
    std::vector<std::string> reasons;
    std::vector<PackageItem> items;
};

std::vector<std::string> withFolder(const std::vector<std::string>& reasons, const std::string& folder) {
    std::vector<std::string> out;
    for (std::string reason : reasons) {
        for (std::size_t at; (at = reason.find('$')) != std::string::npos;) reason.replace(at, 1, folder);
        out.push_back(reason);
    }
    return out;
}

class PackageProblems : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(PackageProblems, NameThePathAndTheReason) {
    const ProblemCase& c = GetParam();
    test::TempDir dir;
    if (c.control) dir.write("UpDateMng.txt", *c.control);
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);

    const PackageCheck check = checkUpdatePackage(dir.wide());
    std::vector<std::string> reasons;
    std::vector<PackageItem> items;
    for (const PackageProblem& p : check.problems) {
        reasons.push_back(p.reason);
        items.push_back(p.item);
    }
    EXPECT_EQ(reasons, withFolder(c.reasons, dir.path().string()));
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(check.usable(), c.reasons.empty());
}

const std::pair<std::string, std::string> kFirmware{"fw.bin", std::string(5000, 'F')};
const std::pair<std::string, std::string> kBootLoader{"bl.bin", std::string(10, 'B')};
constexpr PackageItem kControl = PackageItem::ControlFile;
constexpr PackageItem kFw = PackageItem::FirmwareImage;
constexpr PackageItem kBl = PackageItem::BootLoaderImage;

INSTANTIATE_TEST_SUITE_P(
    Packages, PackageProblems,
    ::testing::Values(
        ProblemCase{"Whole", kNumbers + kImages, {kFirmware, kBootLoader}, {}, {}},
        ProblemCase{"NoControlFile", std::nullopt, {kFirmware}, {"cannot read $/UpDateMng.txt: No such file or directory"},
                    {kControl}},
        // Line 7 is the #X# line; remarks and blank lines count as lines too.
        ProblemCase{"NumberWithoutDigits", "remark\n\n#N# 900\n#Y# 3C4D\n#G# 77\n" + kImages + "#X# zz\n",
                    {kFirmware, kBootLoader}, {"$/UpDateMng.txt line 8: #X# has no number"}, {kControl}},
        ProblemCase{"ZeroAndMissing", "#N# 0\n#X# 1A2B\n#Y# 0x0\n" + kImages, {kFirmware, kBootLoader},
                    {"$/UpDateMng.txt line 1: #N# is 0; line 3: #Y# is 0; no #G# line"}, {kControl}},
        ProblemCase{"OnlyMissing", "#N# 900\n#X# 1A2B\n#Y# 3C4D\n" + kImages, {kFirmware, kBootLoader},
                    {"$/UpDateMng.txt: no #G# line"}, {kControl}},
        // The last of two lines wins, and it is that line that is named.
        ProblemCase{"LastLineNamed", kNumbers + "#N# -\r\n" + kImages, {kFirmware, kBootLoader},
                    {"$/UpDateMng.txt line 5: #N# has no number"}, {kControl}},
        ProblemCase{"ImageMissing", kNumbers + kImages, {kBootLoader},
                    {"cannot read $/fw.bin: No such file or directory"}, {kFw}},
        ProblemCase{"ImageEmpty", kNumbers + kImages, {{"fw.bin", ""}, kBootLoader}, {"$/fw.bin is empty"}, {kFw}},
        ProblemCase{"NoImageNamed", kNumbers + "#B# bl.bin\n", {kBootLoader},
                    {"$/UpDateMng.txt names no firmware image (#F#)"}, {kFw}},
        // A blank at the end of a name is part of it, and the quotes make it visible.
        ProblemCase{"BlankAfterName", kNumbers + "#F# fw.bin\n#B# bl.bin \n", {kFirmware, kBootLoader},
                    {"cannot read \"$/bl.bin \": No such file or directory"}, {kBl}},
        // The images are looked at even when a number is wrong, so that everything is mended at once.
        ProblemCase{"EverythingWrong", "#F# fw.bin\n#B# bl.bin\n", {{"fw.bin", ""}},
                    {"$/UpDateMng.txt: no #N# line; no #X# line; no #Y# line; no #G# line", "$/fw.bin is empty",
                     "cannot read $/bl.bin: No such file or directory"},
                    {kControl, kFw, kBl}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PackageCheck, AFolderInPlaceOfAFileIsSaidToBeOne) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "UpDateMng.txt");
    const PackageCheck check = checkUpdatePackage(dir.wide());
    ASSERT_EQ(check.problems.size(), 1u);
    EXPECT_EQ(check.problems[0].reason, "cannot read " + dir.path().string() + "/UpDateMng.txt: a folder, not a file");
    EXPECT_EQ(check.controlResult, -1);
}

TEST(PackageCheck, SizesOfTheImagesThatCouldBeRead) {
    test::TempDir dir;
    dir.write("UpDateMng.txt", kNumbers + kImages);
    dir.write("fw.bin", std::string(8193, 'F'));
    const PackageCheck check = checkUpdatePackage(dir.wide());
    EXPECT_EQ(check.controlResult, 0);
    EXPECT_EQ(check.firmwareSize, std::optional<std::uint64_t>(8193));
    EXPECT_EQ(check.bootLoaderSize, std::nullopt);
    EXPECT_EQ(check.control.firmwareCode, 900);
}

// An image whose blocks the 16-bit block numbers cannot count is a problem of the package, and it is
// refused by its size alone (a sparse file: none of it is read).
TEST(PackageCheck, AnImageTooLargeForTheBlockNumbersIsRefused) {
    test::TempDir dir;
    dir.write("UpDateMng.txt", kNumbers + kImages);
    dir.write("bl.bin", "B");
    { std::ofstream create(dir.path() / "fw.bin", std::ios::binary); }
    std::filesystem::resize_file(dir.path() / "fw.bin", kLargestImageBytes + 1);
    const PackageCheck check = checkUpdatePackage(dir.wide());
    ASSERT_EQ(check.problems.size(), 1u);
    EXPECT_EQ(check.problems[0].reason,
              "cannot read " + dir.path().string() + "/fw.bin: larger than 268369920 bytes, the most it may have");
    EXPECT_EQ(check.firmwareSize, std::nullopt);
}

// What the check looked at is what the package's contents keep, digests included, whatever the files
// hold afterwards: SHA256SUMS vouches for the very bytes a run then sends.
TEST(PackageCheck, TheContentsAreTheBytesThatWereChecked) {
    test::TempDir dir;
    dir.write("UpDateMng.txt", kNumbers + kImages);
    dir.write(kFirmware.first, kFirmware.second);
    dir.write(kBootLoader.first, kBootLoader.second);
    const PackageCheck check = checkUpdatePackage(dir.wide());
    ASSERT_TRUE(check.usable());
    dir.write(kFirmware.first, "another build");
    const std::vector<std::uint8_t>* firmware = check.contents->bytes(L"fw.bin");
    ASSERT_NE(firmware, nullptr);
    EXPECT_EQ(std::string(firmware->begin(), firmware->end()), kFirmware.second);
    EXPECT_EQ(check.contents->sha256(L"bl.bin"), "4e5d54f50370b936533dfcb2f3540a242b5df12fc0631cde1c290492f7bd9bfe");
}

}  // namespace
}  // namespace qzn
