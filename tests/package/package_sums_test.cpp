// A package against its SHA256SUMS: damaged, missing and unlisted files are each found and named; the
// seal writes a file that sha256sum itself accepts.
#include "package/package_sums.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "digest/sha256.h"
#include "package/package_check.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

// The names after #F# and #B# are the ones Package writes to disk, so an unchanged package has
// both images its control file asks for.
const std::string kControl = "#N# 900\n#X# 1A2B\n#Y# 3C4D\n#G# 77\n#F# fw.bin\n#B# bl.bin\n";
// 5000 bytes, so the last valid offset for flipped is 4999.
const std::string kFirmware(5000, 'F');
const std::string kBootLoader(10, 'B');

// Expected digests come from the project's own sha256Hex, so these tests show agreement within the
// program; the sha256sum test further down brings in an independent tool.
std::string digest(const std::string& bytes) {
    return sha256Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string line(const std::string& bytes, const std::string& name, const char* marker = "  ") {
    return digest(bytes) + marker + name + "\n";
}

const std::string kWholeSums =
    line(kControl, "UpDateMng.txt") + line(kFirmware, "fw.bin") + line(kBootLoader, "bl.bin");

// A whole package, then what a case does to it.
struct Package {
    test::TempDir dir;
    Package() {
        dir.write("UpDateMng.txt", kControl);
        dir.write("fw.bin", kFirmware);
        dir.write("bl.bin", kBootLoader);
    }
    // Reads the control file again from disk on each call, so a case that rewrote UpDateMng.txt is
    // checked with its new content. EXPECT is used because a gtest ASSERT returns without a value
    // and cannot stand in a function that returns one.
    SumsCheck check() const {
        UpdateControl control;
        EXPECT_EQ(loadControlFile(dir.wide(), control), 0);
        return checkPackageSums(dir.wide(), control);
    }
};

// One change to a whole package and the complete result expected from it. The change runs after
// the Package constructor has written its three files and before the check, so it may overwrite
// them or add others.
struct SumsCase {
    const char* label;
    std::function<void(const test::TempDir&)> change;
    SumsVerdict verdict;
    // The file the verdict is about: an image, the control file or another listed name, or
    // SHA256SUMS itself when the listing is malformed or unreadable. Empty for Absent and Whole.
    std::string file;
    std::string expected;  // Mismatch only
    std::string actual;
};

class PackageAgainstSums : public ::testing::TestWithParam<SumsCase> {};

TEST_P(PackageAgainstSums, FindsTheFileThatIsNotWhole) {
    const SumsCase& c = GetParam();
    Package package;
    c.change(package.dir);
    const SumsCheck check = package.check();
    EXPECT_EQ(check.verdict, c.verdict);
    EXPECT_EQ(check.file, c.file);
    EXPECT_EQ(check.expected, c.expected);
    EXPECT_EQ(check.actual, c.actual);
    // A package without SHA256SUMS passes just as a whole one does; every other verdict fails it.
    EXPECT_EQ(check.passes(), c.verdict == SumsVerdict::Absent || c.verdict == SumsVerdict::Whole);
    // The reason is empty exactly when the check passes, so a caller may use either one to decide.
    EXPECT_EQ(sumsReason(check).empty(), check.passes());
}

// Flips the lowest bit of one byte and keeps the size, so only the digest can reveal the change:
// 'F' (0x46) becomes 'G' (0x47). The offset must lie inside the string, and the by-value parameter
// leaves the caller's constant untouched.
std::string flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Packages, PackageAgainstSums,
    ::testing::Values(
        SumsCase{"NoSumsFile", [](const test::TempDir&) {}, SumsVerdict::Absent, "", "", ""},
        SumsCase{"Whole", [](const test::TempDir& d) { d.write("SHA256SUMS", kWholeSums); }, SumsVerdict::Whole, "", "", ""},
        SumsCase{"BinaryMarkersCrLfUpperCase",
                 [](const test::TempDir& d) {
                     // Three variations in one listing: star markers, CRLF line ends with none
                     // after the last line, and upper-case hex for fw.bin. The verdict is still
                     // Whole, so the comparison must not depend on the case of the digits.
                     std::string upper = digest(kFirmware);
                     for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                     d.write("SHA256SUMS", digest(kControl) + " *UpDateMng.txt\r\n" + upper + " *fw.bin\r\n" +
                                               digest(kBootLoader) + " *bl.bin");
                 },
                 SumsVerdict::Whole, "", "", ""},
        // One bit of the last byte of a 5000-byte image: what a copy from a failing stick does.
        SumsCase{"DamagedImage",
                 [](const test::TempDir& d) {
                     d.write("SHA256SUMS", kWholeSums);
                     d.write("fw.bin", flipped(kFirmware, 4999));
                 },
                 SumsVerdict::Mismatch, "fw.bin", digest(kFirmware), digest(flipped(kFirmware, 4999))},
        SumsCase{"DamagedControlFile",
                 [](const test::TempDir& d) {
                     d.write("SHA256SUMS", kWholeSums);
                     // The added line still lets loadControlFile return 0, so the package reaches
                     // the sums check and only the digest gives the change away.
                     d.write("UpDateMng.txt", kControl + "remark\n");
                 },
                 SumsVerdict::Mismatch, "UpDateMng.txt", digest(kControl), digest(kControl + "remark\n")},
        SumsCase{"ListedFileMissing",
                 [](const test::TempDir& d) { d.write("SHA256SUMS", kWholeSums + line("x", "notes.txt")); },
                 SumsVerdict::Missing, "notes.txt", "", ""},
        SumsCase{"ImageNotListed",
                 [](const test::TempDir& d) {
                     // All three files are intact on disk, but the control file names bl.bin, so
                     // its absence from the listing is enough to fail.
                     d.write("SHA256SUMS", line(kControl, "UpDateMng.txt") + line(kFirmware, "fw.bin"));
                 },
                 SumsVerdict::NotListed, "bl.bin", "", ""},
        SumsCase{"ControlFileNotListed",
                 [](const test::TempDir& d) {
                     // The control file needs a line of its own too, although nothing inside it
                     // names it.
                     d.write("SHA256SUMS", line(kFirmware, "fw.bin") + line(kBootLoader, "bl.bin"));
                 },
                 SumsVerdict::NotListed, "UpDateMng.txt", "", ""},
        // A damaged file is what matters most, even when the listing is also short.
        SumsCase{"DamageBeforeListing",
                 [](const test::TempDir& d) {
                     // This listing lacks UpDateMng.txt and bl.bin, and either gap would give
                     // NotListed if the damaged fw.bin did not come first.
                     d.write("SHA256SUMS", line(kFirmware, "fw.bin"));
                     d.write("fw.bin", "short");
                 },
                 SumsVerdict::Mismatch, "fw.bin", digest(kFirmware), digest("short")},
        SumsCase{"MalformedLine",
                 [](const test::TempDir& d) { d.write("SHA256SUMS", kWholeSums + "garbage\n"); },
                 SumsVerdict::Malformed, "SHA256SUMS", "", ""},
        SumsCase{"NameOutsideTheFolder",
                 [](const test::TempDir& d) { d.write("SHA256SUMS", kWholeSums + line("x", "../outside")); },
                 SumsVerdict::Malformed, "SHA256SUMS", "", ""},
        SumsCase{"SumsIsAFolder",
                 [](const test::TempDir& d) { std::filesystem::create_directory(d.path() / "SHA256SUMS"); },
                 SumsVerdict::Unreadable, "SHA256SUMS", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The one line names the file with its path and both digests, so that a person sees which copy is bad.
TEST(PackageSumsReason, NamesTheFileAndBothDigests) {
    Package package;
    package.dir.write("SHA256SUMS", kWholeSums);
    package.dir.write("bl.bin", "BBBB");
    const std::string folder = package.dir.path().string();
    EXPECT_EQ(sumsReason(package.check()), folder + "/bl.bin does not match " + folder + "/SHA256SUMS: expected " +
                                               digest(kBootLoader) + ", actual " + digest("BBBB"));
}

// A name that climbs out of the folder is refused before anything is opened by it: the file it names
// exists and matches, and still the line is refused.
TEST(PackageSumsReason, NameOutsideTheFolderIsRefusedWithItsLine) {
    // The package sits one level down, so that "../secret" still lands inside this temporary
    // folder.
    test::TempDir outer;
    std::filesystem::create_directory(outer.path() / "package");
    const std::wstring dir = utf8ToWide((outer.path() / "package").string());
    outer.write("secret", "s");
    outer.write("package/UpDateMng.txt", kControl);
    outer.write("package/fw.bin", kFirmware);
    outer.write("package/bl.bin", kBootLoader);
    outer.write("package/SHA256SUMS", kWholeSums + line("s", "../secret"));
    UpdateControl control;
    ASSERT_EQ(loadControlFile(dir, control), 0);
    const SumsCheck check = checkPackageSums(dir, control);
    EXPECT_EQ(check.verdict, SumsVerdict::Malformed);
    EXPECT_EQ(sumsReason(check), wideToUtf8(dir) + "/SHA256SUMS line 4: \"../secret\" is not a file of the package folder");
}

// Flipping the first byte keeps the image at 5000 bytes, so the size is still reported and the
// damage shows up once, under Sums, with the same sentence sumsReason gives.
TEST(PackageCheckWithSums, DamagedImageIsTheOnlyProblemAndTheOthersStillPass) {
    Package package;
    package.dir.write("SHA256SUMS", kWholeSums);
    package.dir.write("fw.bin", flipped(kFirmware, 0));
    const PackageCheck check = checkUpdatePackage(package.dir.wide());
    ASSERT_EQ(check.problems.size(), 1u);
    EXPECT_EQ(check.problems[0].item, PackageItem::Sums);
    EXPECT_EQ(check.problems[0].reason, sumsReason(check.sums));
    EXPECT_EQ(check.firmwareSize, std::optional<std::uint64_t>(kFirmware.size()));
    // Checking only the files leaves the sums out.
    EXPECT_TRUE(checkPackageFiles(package.dir.wide()).usable());
}

// Reads in binary mode so that line ends are compared as they are on disk. A file that cannot be
// opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Seal, WritesSortedTextModeLinesOverAStaleFileAndLeavesNoTemporary) {
    Package package;
    package.dir.write("SHA256SUMS", "stale\n");
    UpdateControl control;
    ASSERT_EQ(loadControlFile(package.dir.wide(), control), 0);
    const SealResult result = sealPackage(package.dir.wide(), control);
    ASSERT_TRUE(result.written) << result.whyNot;
    // The order is by byte value, in which capitals come before small letters: 'U' (0x55), then
    // 'b' (0x62), then 'f' (0x66).
    EXPECT_EQ(readFile(package.dir.path() / "SHA256SUMS"),
              line(kControl, "UpDateMng.txt") + line(kBootLoader, "bl.bin") + line(kFirmware, "fw.bin"));
    ASSERT_EQ(result.entries.size(), 3u);
    EXPECT_EQ(result.entries[0].name, "UpDateMng.txt");
    // Looks for ".tmp" anywhere in the name, so a leftover with a suffix after it is caught as
    // well.
    for (const auto& entry : std::filesystem::directory_iterator(package.dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(package.check().verdict, SumsVerdict::Whole);
}

// In a package share that others write, nothing placed beside SHA256SUMS under a temporary name that a
// writer could foresee is written through, and SHA256SUMS ends a file of its own.
TEST(Seal, WritesThroughNoLinkPlacedBesideIt) {
    Package package;
    package.dir.write("victim", "root's own\n");
    // The first name carries the process id; the seal runs inside this test process, so getpid
    // gives the very number it could have used.
    for (const std::string& name : {"SHA256SUMS.tmp-" + std::to_string(::getpid()), std::string("SHA256SUMS.tmp"),
                                    std::string("SHA256SUMS.partial")}) {
        // Each link leads to victim, so opening one of these names for writing and following it
        // would change victim's content, which is compared below.
        std::filesystem::create_symlink(package.dir.path() / "victim", package.dir.path() / name);
    }
    UpdateControl control;
    ASSERT_EQ(loadControlFile(package.dir.wide(), control), 0);
    ASSERT_TRUE(sealPackage(package.dir.wide(), control).written);
    EXPECT_EQ(readFile(package.dir.path() / "victim"), "root's own\n");
    // Also rules out that one of the planted links was itself renamed to SHA256SUMS.
    EXPECT_FALSE(std::filesystem::is_symlink(package.dir.path() / "SHA256SUMS"));
    EXPECT_EQ(package.check().verdict, SumsVerdict::Whole);
}

// The file is for sha256sum as much as for us: the real tool must accept it in that folder.
TEST(Seal, ShaSumsOwnCheckAcceptsIt) {
    // Without the tool there is nothing to compare with, so the test is skipped and not failed.
    if (std::system("sha256sum --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no sha256sum";
    Package package;
    UpdateControl control;
    ASSERT_EQ(loadControlFile(package.dir.wide(), control), 0);
    ASSERT_TRUE(sealPackage(package.dir.wide(), control).written);
    // The listed names are relative, hence the cd first. With --strict a badly formed line also
    // makes the exit status non-zero, where sha256sum would otherwise only warn.
    const std::string command = "cd '" + package.dir.path().string() + "' && sha256sum --strict -c SHA256SUMS > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // And it refuses the same folder once an image is damaged, as we do.
    package.dir.write("bl.bin", "X");
    // The same command returned 0 above, so a non-zero status now comes from the changed bl.bin.
    // The redirection only hides the expected complaint.
    EXPECT_NE(std::system((command + " 2>&1").c_str()), 0);
}

TEST(Seal, RefusesImagesOutsideTheFolderAndUnreadableOnes) {
    Package package;
    UpdateControl control;
    ASSERT_EQ(loadControlFile(package.dir.wide(), control), 0);
    // Only the loaded control data is altered; UpDateMng.txt on disk stays as it was, and
    // sealPackage goes by the data it is handed.
    control.firmwareFile = L"sub/fw.bin";
    const SealResult outside = sealPackage(package.dir.wide(), control);
    EXPECT_FALSE(outside.written);
    EXPECT_EQ(outside.whyNot, "\"sub/fw.bin\" is not a file name of the package folder itself");
    control.firmwareFile = L"gone.bin";
    const SealResult missing = sealPackage(package.dir.wide(), control);
    EXPECT_FALSE(missing.written);
    EXPECT_EQ(missing.whyNot, "cannot read " + package.dir.path().string() + "/gone.bin: No such file or directory");
    // Neither refusal may leave a listing behind, not even one covering the files that could be
    // read.
    EXPECT_FALSE(std::filesystem::exists(package.dir.path() / "SHA256SUMS"));
}

}  // namespace
}  // namespace qzn
