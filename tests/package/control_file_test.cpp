// Reading UpDateMng.txt: the line rules, numbers, and results.
#include <gtest/gtest.h>

#include <string>

#include "package/update_control.h"
#include "platform/texts.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

// Every required number present and valid; cases add or replace lines after it.
const std::string kValidBase =
    "#N# 10\n"
    "#X# 1A\n"
    "#Y# 2B\n"
    "#G# 20\n";

// The title is not stored as read: the loader appends a blank and the caption from the text
// resources.
std::wstring titled(const std::wstring& value) { return value + L" " + loadResString(kTextCaption); }

struct LoadResult {
    int result;
    UpdateControl control;
};

// Writes the content as a control file into a new folder and loads it. The folder is gone on
// return, but the record comes back by value. The tests that read twice or need a missing file
// call loadControlFile themselves.
LoadResult load(std::string_view content) {
    test::TempDir dir;
    dir.write("UpDateMng.txt", content);
    LoadResult r{};
    r.result = loadControlFile(dir.wide(), r.control);
    return r;
}

// X and Y are read as hexadecimal with or without 0x, so 0x00AB gives 171 and ff gives 255. N, G
// and C are decimal and may carry a sign.
TEST(ControlFile, ReadsEveryField) {
    const LoadResult r = load(
        "#T# QZN900XC\n#N# 123\n#V# 1.23\n#X# 0x00AB\n#Y# ff\n#F# FW.bin\n#B# BL.bin\n#G# -7\n#H# 00.01.00\n#C# 1\n");
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.control.title, titled(L"QZN900XC"));
    EXPECT_EQ(r.control.firmwareCode, 123);
    EXPECT_EQ(r.control.firmwareVersion, L"1.23");
    EXPECT_EQ(r.control.firmwareX, 0xAB);
    EXPECT_EQ(r.control.firmwareY, 0xFF);
    EXPECT_EQ(r.control.firmwareFile, L"FW.bin");
    EXPECT_EQ(r.control.bootLoaderFile, L"BL.bin");
    EXPECT_EQ(r.control.bootLoaderCode, -7);
    EXPECT_EQ(r.control.bootLoaderVersion, L"00.01.00");
    EXPECT_EQ(r.control.powerCheck, 1);
}

// One line (after the valid base) and the field it must set.
struct LineCase {
    const char* name;
    std::string lines;
    // A pointer to a member, so that one test body can check any of the number fields. A case sets
    // either this or the text pointer, and the null one is skipped.
    std::int32_t UpdateControl::*number;  // the number to check, or null
    std::int32_t expectedNumber;
    std::wstring UpdateControl::*text;    // the text to check, or null
    std::wstring expectedText;
};

class ControlFileLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ControlFileLineTest, SetsTheField) {
    const LineCase& c = GetParam();
    // The lines come after the base, so a tag that the base also has takes its value from the
    // case. Only the field is checked here; the result codes have their own suite.
    const LoadResult r = load(kValidBase + c.lines);
    if (c.number != nullptr) {
        EXPECT_EQ(r.control.*c.number, c.expectedNumber);
    }
    if (c.text != nullptr) {
        EXPECT_EQ(r.control.*c.text, c.expectedText);
    }
}

constexpr std::int32_t kMax = 2147483647;
// Written as a subtraction because 2147483648 does not fit a 32-bit int, so the literal with a
// minus before it would have a wider type.
constexpr std::int32_t kMin = -2147483647 - 1;
using U = UpdateControl;

// A tag is found anywhere in a line, yet the value is cut at a fixed place. "#N#12" loses its 1
// and gives 2, and "note: #F# a.bin" loses "note" and gives ": #F# a.bin". With two tags in a line
// the order of the checks decides, not the position: T is tried before V. Texts keep their blanks,
// while numbers skip leading ones, stop at the first foreign character and are clamped to 32 bits,
// so hexadecimal 80000000 becomes 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlFileLineTest,
    ::testing::Values(
        // The value starts at the fifth character, whatever the first four are.
        LineCase{"NoSeparator", "#N#12\n", &U::firmwareCode, 2, nullptr, L""},
        LineCase{"TabSeparator", "#N#\t34\n", &U::firmwareCode, 34, nullptr, L""},
        LineCase{"TagInsideALine", "note: #F# a.bin\n", nullptr, 0, &U::firmwareFile, L": #F# a.bin"},
        LineCase{"EarlierTagWins", "#V# 1.00 #T# x\n", nullptr, 0, &U::title, L"1.00 #T# x " + loadResString(500)},
        LineCase{"EarlierTagLeavesOtherField", "#V# 1.00 #T# x\n#V# 2.00\n", nullptr, 0, &U::firmwareVersion, L"2.00"},
        LineCase{"TagOnlyLine", "#F#\n", nullptr, 0, &U::firmwareFile, L""},
        LineCase{"TagAndSeparatorOnly", "#F# \n", nullptr, 0, &U::firmwareFile, L""},
        LineCase{"TrailingBlankKept", "#F# a.bin \n", nullptr, 0, &U::firmwareFile, L"a.bin "},
        LineCase{"LeadingBlanksKeptInText", "#V#   1.0\n", nullptr, 0, &U::firmwareVersion, L"  1.0"},
        LineCase{"CarriageReturnDropped", "#V# 1.0\r\n", nullptr, 0, &U::firmwareVersion, L"1.0"},
        LineCase{"LastLineWithoutEnd", "#H# 9.9", nullptr, 0, &U::bootLoaderVersion, L"9.9"},
        LineCase{"LastOneWins", "#V# 1.0\n#V# 2.0\n", nullptr, 0, &U::firmwareVersion, L"2.0"},
        LineCase{"TagsAreCaseSensitive", "#v# 3.0\n#V# 1.0\n#v# 2.0\n", nullptr, 0, &U::firmwareVersion, L"1.0"},
        LineCase{"UntaggedLinesIgnored", "\nremark\n#V# 1.0\n\n# V # 5\n", nullptr, 0, &U::firmwareVersion, L"1.0"},
        LineCase{"LongLine", "#F# " + std::string(5000, 'a') + "\n", nullptr, 0, &U::firmwareFile,
                 std::wstring(5000, L'a')},
        // Decimal numbers.
        LineCase{"DecimalSign", "#G# -15\n", &U::bootLoaderCode, -15, nullptr, L""},
        LineCase{"DecimalPlus", "#G# +15\n", &U::bootLoaderCode, 15, nullptr, L""},
        LineCase{"DecimalStopsAtNonDigit", "#N# 42abc\n", &U::firmwareCode, 42, nullptr, L""},
        LineCase{"DecimalIsNotHex", "#C# 0x10\n", &U::powerCheck, 0, nullptr, L""},
        LineCase{"DecimalNoDigits", "#C# on\n", &U::powerCheck, 0, nullptr, L""},
        LineCase{"DecimalClampHigh", "#N# 99999999999\n", &U::firmwareCode, kMax, nullptr, L""},
        LineCase{"DecimalClampLow", "#N# -99999999999\n", &U::firmwareCode, kMin, nullptr, L""},
        LineCase{"DecimalLimit", "#N# 2147483647\n", &U::firmwareCode, kMax, nullptr, L""},
        LineCase{"DecimalManyDigits", "#N# 0000000000000000000000000000012\n", &U::firmwareCode, 12, nullptr, L""},
        // Hexadecimal numbers.
        LineCase{"HexPrefix", "#X# 0x1A\n", &U::firmwareX, 26, nullptr, L""},
        LineCase{"HexUpperPrefix", "#X# 0X1a\n", &U::firmwareX, 26, nullptr, L""},
        LineCase{"HexPlain", "#X# 1a\n", &U::firmwareX, 26, nullptr, L""},
        LineCase{"HexTwoBlanks", "#X#  1A\n", &U::firmwareX, 26, nullptr, L""},
        LineCase{"HexStopsAtNonDigit", "#Y# 1fg\n", &U::firmwareY, 31, nullptr, L""},
        LineCase{"HexClampAtSignBit", "#Y# 80000000\n", &U::firmwareY, kMax, nullptr, L""},
        LineCase{"HexClampHuge", "#Y# FFFFFFFFFF\n", &U::firmwareY, kMax, nullptr, L""},
        LineCase{"HexLargestSigned", "#Y# 7fffffff\n", &U::firmwareY, kMax, nullptr, L""},
        LineCase{"HexNegative", "#Y# -10\n", &U::firmwareY, -16, nullptr, L""}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole file and the result it must give: 0 for a usable file, -2 when a required number is
// missing or zero.
struct ResultCase {
    const char* name;
    std::string content;
    int expected;
};

class ControlFileResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ControlFileResultTest, Result) { EXPECT_EQ(load(GetParam().content).result, GetParam().expected); }

// N, X, Y and G are required, and zero stands for missing. The check looks at the final values: a
// valid number followed by 0 fails, while 0 followed by a valid one passes. Unreadable digits such
// as "zz" give 0 and so fail too. Texts and the power check may be absent.
INSTANTIATE_TEST_SUITE_P(
    Results, ControlFileResultTest,
    ::testing::Values(ResultCase{"AllRequired", kValidBase, 0},
                      ResultCase{"TextsAndPowerCheckNotRequired", "#N# 1\n#X# 1\n#Y# 1\n#G# 1\n", 0},
                      ResultCase{"MissingG", "#T# QZN900XC\n#N# 1\n#V# 1\n#X# 1\n#Y# 1\n#F# f\n#B# b\n#H# h\n#C# 1\n", -2},
                      ResultCase{"ZeroN", kValidBase + "#N# 0\n", -2},
                      ResultCase{"ZeroX", kValidBase + "#X# 0x0\n", -2},
                      ResultCase{"UnreadableY", kValidBase + "#Y# zz\n", -2},
                      ResultCase{"LastZeroWins", kValidBase + "#G# 0\n", -2},
                      ResultCase{"ZeroThenValid", "#N# 0\n" + kValidBase, 0},
                      ResultCase{"EmptyFile", "", -2},
                      ResultCase{"WindowsLineEnds", "#N# 1\r\n#X# 1\r\n#Y# 1\r\n#G# 1\r\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An unopened file gives -1 and must return before the numbers are reset, so that the caller's
// earlier record survives. A file that opens but lacks numbers gives -2 instead.
TEST(ControlFile, MissingFileLeavesTheRecordAlone) {
    test::TempDir dir;
    UpdateControl control;
    control.firmwareCode = 5;
    control.title = L"before";
    EXPECT_EQ(loadControlFile(dir.wide(), control), -1);
    EXPECT_EQ(control.firmwareCode, 5);
    EXPECT_EQ(control.title, L"before");
}

// A missing folder is reported in the same way as a missing file, so callers have one case to
// handle.
TEST(ControlFile, MissingDirectoryIsMinusOne) {
    UpdateControl control;
    EXPECT_EQ(loadControlFile(L"/nonexistent/qzn-package", control), -1);
}

TEST(ControlFile, ResetsTheHeaderNumbersButNothingElse) {
    // A second read starts firmwareCode, X and Y from 0; the other fields keep what the file lacks.
    test::TempDir dir;
    dir.write("UpDateMng.txt", kValidBase + "#V# 1.0\n#C# 1\n");
    UpdateControl control;
    ASSERT_EQ(loadControlFile(dir.wide(), control), 0);
    // The new content has G alone, so each other field shows whether it was reset or kept.
    dir.write("UpDateMng.txt", "#G# 5\n");
    // The result is -2, but the record has changed all the same: N, X and Y are 0 and G is 5.
    // After -2 a caller holds a mix of old and new values.
    EXPECT_EQ(loadControlFile(dir.wide(), control), -2);
    EXPECT_EQ(control.firmwareCode, 0);
    EXPECT_EQ(control.firmwareX, 0);
    EXPECT_EQ(control.firmwareY, 0);
    EXPECT_EQ(control.bootLoaderCode, 5);
    // Kept from the first read. To start clean, a caller needs a new UpdateControl for each
    // package.
    EXPECT_EQ(control.firmwareVersion, L"1.0");
    EXPECT_EQ(control.powerCheck, 1);
}

}  // namespace
}  // namespace qzn
