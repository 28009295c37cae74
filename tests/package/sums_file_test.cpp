// The checksum file's lines as sha256sum writes them, and every other line refused with the line named.
#include "package/sums_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qzn {
namespace {

// kLower and kUpper are the same 64 digits in two cases, so upper-case input can be expected back
// as kLower. The parser looks only at the form of a digest; no file is hashed here.
const std::string kLower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kUpper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
const std::string kOther = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// What a case expects of one entry. The line number is left out because the test derives it from
// the position.
struct Taken {
    std::string digest;
    std::string name;
    bool binary;
};

struct AcceptedCase {
    const char* label;
    std::string content;
    std::vector<Taken> entries;
};

class AcceptedSums : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedSums, GiveEachLinesDigestInLowerCaseAndItsName) {
    const SumsParse parse = parseSumsFile(GetParam().content);
    // The streamed message is evaluated only when the assertion fails, so the error is never
    // dereferenced while it is empty.
    ASSERT_FALSE(parse.error) << describeSumsParseError(*parse.error);
    std::vector<Taken> got;
    for (const SumsEntry& e : parse.entries) got.push_back({e.digest, e.name, e.binary});
    // Has to stop the test on a difference, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(got.size(), GetParam().entries.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].digest, GetParam().entries[i].digest) << i;
        EXPECT_EQ(got[i].name, GetParam().entries[i].name) << i;
        EXPECT_EQ(got[i].binary, GetParam().entries[i].binary) << i;
        // Line numbers count from 1. Entry i is on line i + 1 because a blank line is refused, not
        // skipped, so no accepted content has gaps.
        EXPECT_EQ(parse.entries[i].line, i + 1);
    }
}

// In NameKeepsItsBlanks three blanks follow the first digest: two are the marker and the third
// begins the name. In " **x" the first star belongs to the marker and the second to the name.
INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedSums,
    ::testing::Values(
        AcceptedCase{"TextMode", kLower + "  fw.bin\n", {{kLower, "fw.bin", false}}},
        AcceptedCase{"BinaryMarker", kLower + " *fw.bin\n", {{kLower, "fw.bin", true}}},
        AcceptedCase{"UpperCaseHex", kUpper + "  fw.bin\n", {{kLower, "fw.bin", false}}},
        AcceptedCase{"CrLfAndNoFinalLineEnd", kLower + "  UpDateMng.txt\r\n" + kOther + " *bl.bin",
                     {{kLower, "UpDateMng.txt", false}, {kOther, "bl.bin", true}}},
        // The name is everything after the marker: a blank inside or at its end, or a star, belongs to it.
        AcceptedCase{"NameKeepsItsBlanks", kLower + "   fw 1.bin \n" + kOther + " **x\n",
                     {{kLower, " fw 1.bin ", false}, {kOther, "*x", true}}},
        AcceptedCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

struct RefusedCase {
    const char* label;
    std::string content;
    std::size_t line;
    SumsLineFault fault;
    // The refused name as it may be shown, with control characters turned into '?'. Empty unless
    // the fault is NameNotPlain.
    std::string name;
};

class RefusedSums : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSums, NameTheLineAndWhatIsWrong) {
    const RefusedCase& c = GetParam();
    const SumsParse parse = parseSumsFile(c.content);
    ASSERT_TRUE(parse.error);
    EXPECT_EQ(parse.error->line, c.line);
    EXPECT_EQ(parse.error->fault, c.fault);
    EXPECT_EQ(parse.error->name, c.name);
    EXPECT_EQ(parse.entries.size(), c.line - 1) << "the lines before it are taken";
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(describeSumsParseError(*parse.error).rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
}

// One valid line; put in front of a bad one, it moves the expected line number to 2.
const std::string kGood = kOther + "  UpDateMng.txt\n";
constexpr auto kNotDigest = SumsLineFault::NotADigestLine;
constexpr auto kNoName = SumsLineFault::NoName;
constexpr auto kNotPlain = SumsLineFault::NameNotPlain;

// The digest cases sit right at the limits: substr(1) leaves 63 digits, the added "0" makes 65,
// and "g" plus 63 digits has the right length but a wrong character. MarkerWithoutName ends in
// CRLF, so the carriage return must not be taken for a name.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedSums,
    ::testing::Values(
        RefusedCase{"OneBlankOnly", kLower + " fw.bin\n", 1, kNotDigest, ""},
        RefusedCase{"TabForBlanks", kLower + "\t\tfw.bin\n", 1, kNotDigest, ""},
        RefusedCase{"ShortDigest", kGood + kLower.substr(1) + "  fw.bin\n", 2, kNotDigest, ""},
        RefusedCase{"LongDigest", kLower + "0  fw.bin\n", 1, kNotDigest, ""},
        RefusedCase{"NotHex", "g" + kLower.substr(1) + "  fw.bin\n", 1, kNotDigest, ""},
        RefusedCase{"BlankLine", kGood + "\n" + kGood, 2, kNotDigest, ""},
        RefusedCase{"OtherToolsForm", "SHA256 (fw.bin) = " + kLower + "\n", 1, kNotDigest, ""},
        RefusedCase{"DigestAlone", kGood + kLower + "\n", 2, kNoName, ""},
        RefusedCase{"MarkerWithoutName", kLower + " *\r\n", 1, kNoName, ""},
        RefusedCase{"ParentFolder", kGood + kLower + "  ../fw.bin\n", 2, kNotPlain, "../fw.bin"},
        RefusedCase{"DotDotAlone", kLower + "  ..\n", 1, kNotPlain, ".."},
        RefusedCase{"Slash", kLower + "  sub/fw.bin\n", 1, kNotPlain, "sub/fw.bin"},
        RefusedCase{"Absolute", kLower + " */etc/passwd\n", 1, kNotPlain, "/etc/passwd"},
        RefusedCase{"Backslash", kLower + "  ..\\fw.bin\n", 1, kNotPlain, "..\\fw.bin"},
        RefusedCase{"Drive", kLower + "  C:fw.bin\n", 1, kNotPlain, "C:fw.bin"},
        RefusedCase{"ControlCharacter", kLower + "  fw\tbin\n", 1, kNotPlain, "fw?bin"}),
    [](const auto& info) { return std::string(info.param.label); });

// A refused name of megabytes, or one of terminal commands, is named, not echoed.
TEST(SumsFile, ARefusedNameIsShownShortAndWithoutControls) {
    const std::string digest(64, 'a');
    // The slash that makes the name refusable comes after 50 MiB of 'n', yet the stored name and
    // the message must both stay short.
    const SumsParse huge = parseSumsFile(digest + "  " + std::string(50 * 1024 * 1024, 'n') + "/x\n");
    ASSERT_TRUE(huge.error);
    EXPECT_LE(huge.error->name.size(), 130u);
    EXPECT_LE(describeSumsParseError(*huge.error).size(), 200u);
    // ESC (0x1b) and BEL (0x07) each become one '?', while the printable characters between them
    // stay. The ']' and '/' after the escapes also end them, since a hex escape in C++ runs on
    // over every hex digit that follows.
    const SumsParse steering = parseSumsFile(digest + "  a\x1b]0;owned\x07/b\n");
    ASSERT_TRUE(steering.error);
    EXPECT_EQ(steering.error->name, "a?]0;owned?/b");
}

TEST(SumsFile, WritesTextModeLinesSortedByNameThatReadBackTheSame) {
    // Neither sorted nor all in text mode: fw.bin goes in with binary true and is still written
    // with two blanks, so it reads back as false.
    const std::vector<SumsEntry> entries{{kOther, "fw.bin", true, 0}, {kLower, "UpDateMng.txt", false, 0},
                                         {kLower, "bl.bin", false, 0}};
    const std::string text = formatSumsFile(entries);
    EXPECT_EQ(text, kLower + "  UpDateMng.txt\n" + kLower + "  bl.bin\n" + kOther + "  fw.bin\n");
    const SumsParse again = parseSumsFile(text);
    ASSERT_FALSE(again.error);
    ASSERT_EQ(again.entries.size(), 3u);
    EXPECT_EQ(again.entries[2].name, "fw.bin");
    EXPECT_FALSE(again.entries[2].binary);
}

}  // namespace
}  // namespace qzn
