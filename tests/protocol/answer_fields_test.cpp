// Reading fields and the STATUS verdict from the unit's answers, including hostile ones.
#include "protocol/answer_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_convert.h"

namespace qzn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Answer builder: "T2" + length + name ":" then fields with their own (possibly lying) lengths.
struct Answer {
    // The two length bytes stay zero however many fields are added. The field search skips these
    // four bytes, so the tests need no true total here.
    Bytes bytes{'T', '2', 0, 0};

    explicit Answer(std::string_view name = "RUINF") {
        bytes.insert(bytes.end(), name.begin(), name.end());
        // Fields begin after this colon; an answer without one past the framing has no fields at
        // all.
        bytes.push_back(':');
    }
    Answer& field(std::string_view key, std::string_view value) { return field(key, value, value.size()); }
    // The declared length goes out low byte first and is independent of the value's real size.
    // Declaring 4 for "0-0" writes 04 00 and promises one byte more than follows. Only the low 16
    // bits are kept, so 0xFFFF is the largest length a test can claim.
    Answer& field(std::string_view key, std::string_view value, std::size_t declared) {
        bytes.insert(bytes.end(), key.begin(), key.end());
        bytes.push_back('=');
        bytes.push_back(static_cast<std::uint8_t>(declared & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(declared >> 8));
        bytes.insert(bytes.end(), value.begin(), value.end());
        return *this;
    }
    // Adds text with no equals sign or length of its own, for fields that break off partway.
    Answer& raw(std::string_view text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    std::int32_t size() const { return static_cast<std::int32_t>(bytes.size()); }
};

// Each call gets a heap copy of exactly the answer's bytes, so that the sanitizer sees any read past them.
std::int32_t find(const Bytes& bytes, std::string_view key, Bytes& out) {
    const std::vector<std::uint8_t> exact(bytes);
    return findAnswerField(exact.data(), static_cast<std::int32_t>(exact.size()), key, out);
}

std::int32_t status(const Bytes& bytes) {
    const std::vector<std::uint8_t> exact(bytes);
    return checkAnswerStatus(exact.data(), static_cast<std::int32_t>(exact.size()));
}

TEST(FindAnswerField, ReturnsLengthAndBytes) {
    const Answer a = Answer().field("STATUS", "0-0").field("FWV", "V 1.23").field("SER", "00A1B2C3");
    Bytes out;
    // The result is the value's length in bytes, and -1 means that no field was found.
    EXPECT_EQ(find(a.bytes, "FWV", out), 6);
    EXPECT_EQ(std::string(out.begin(), out.end()), "V 1.23");
    EXPECT_EQ(find(a.bytes, "SER", out), 8);
    EXPECT_EQ(std::string(out.begin(), out.end()), "00A1B2C3");
    EXPECT_EQ(find(a.bytes, "BOOTV", out), -1);
}

TEST(FindAnswerField, NameThatBeginsWithTheKeyMatchesAndFirstWins) {
    const Answer a = Answer().field("EXTRA", "first").field("EXT", "0");
    Bytes out;
    // The 5 is the length of "first": EXTRA begins with the key and stands earlier, so the exact
    // name EXT behind it is not reached.
    EXPECT_EQ(find(a.bytes, "EXT", out), 5);
    EXPECT_EQ(std::string(out.begin(), out.end()), "first");
}

TEST(FindAnswerField, EqualsSignInsideAValueIsNotASeparator) {
    const Answer a = Answer().field("A", "SER=\x02\x00xx").field("SER", "42");
    Bytes out;
    // The walk steps over the first value by its declared length, so the "SER=" inside it is never
    // taken for a name and the real field gives "42".
    ASSERT_EQ(find(a.bytes, "SER", out), 2);
    EXPECT_EQ(std::string(out.begin(), out.end()), "42");
}

TEST(FindAnswerField, EmptyValueIsFound) {
    const Answer a = Answer().field("FWV", "");
    Bytes out{1, 2, 3};
    // Zero means found but empty, distinct from -1. The old contents of the output must go too, or
    // a caller would see stale bytes.
    EXPECT_EQ(find(a.bytes, "FWV", out), 0);
    EXPECT_TRUE(out.empty());
}

TEST(FindAnswerField, FramingBytesAreNeverExamined) {
    Answer a = Answer().field("STATUS", "0-0");
    a.bytes[0] = ':';  // a colon among the first four bytes must not start the fields
    a.bytes[1] = '=';
    Bytes out;
    EXPECT_EQ(find(a.bytes, "STATUS", out), 3);
}

// Answers that are malformed or lie about their lengths: no field, and nothing read outside n bytes.
struct HostileCase {
    const char* name;
    Bytes bytes;
    std::string_view key;
};

class HostileAnswerTest : public ::testing::TestWithParam<HostileCase> {};

// All three readers must refuse the answer, and the text output must keep its old value. The
// status check looks for STATUS whatever key the case names, so a new case must not hold a
// readable STATUS field.
TEST_P(HostileAnswerTest, YieldsNoFieldAndStaysInside) {
    const HostileCase& c = GetParam();
    Bytes out;
    EXPECT_EQ(find(c.bytes, c.key, out), -1);
    std::wstring text = L"untouched";
    const std::vector<std::uint8_t> exact(c.bytes);
    EXPECT_EQ(getAnswerField(exact.data(), static_cast<std::int32_t>(exact.size()), c.key, text), -1);
    EXPECT_EQ(text, L"untouched");
    EXPECT_EQ(status(c.bytes), -1);
}

// Pads with X to the wanted total, so 128 gives STATUS and 122 more characters. A length below 6
// would wrap around in the unsigned subtraction.
std::string longName(std::size_t length) { return "STATUS" + std::string(length - 6, 'X'); }

// A broken field ends the walk even when a good one follows. In SkippedValuePastTheEnd the first
// field claims 0x4000 bytes, so the valid STATUS behind it is not used, and a 200-byte name has
// the same effect. The case names become test names, so they must be unique and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Answers, HostileAnswerTest,
    ::testing::Values(
        HostileCase{"Empty", {}, "STATUS"},
        HostileCase{"OnlyFraming", {'T', '2', 0, 0}, "STATUS"},
        HostileCase{"FiveBytesNoColon", {'T', '2', 0, 0, 'R'}, "STATUS"},
        HostileCase{"NoColonAfterFraming", Bytes{'T', '2', 1, 0, 'S', 'T', 'A', '=', 1, 0, '0'}, "STA"},
        HostileCase{"ColonAtTheEnd", Answer().bytes, "STATUS"},
        HostileCase{"NoEqualsSign", Answer().raw("STATUS").bytes, "STATUS"},
        HostileCase{"LengthBytesCutOff", Answer().raw("STATUS=").bytes, "STATUS"},
        HostileCase{"OneLengthByte", Answer().raw("STATUS=\x03").bytes, "STATUS"},
        HostileCase{"ValuePastTheEnd", Answer().field("STATUS", "0-0", 4).bytes, "STATUS"},
        HostileCase{"HugeDeclaredLength", Answer().field("STATUS", "0-0", 0xFFFF).bytes, "STATUS"},
        HostileCase{"SkippedValuePastTheEnd", Answer().field("FWV", "1.0", 0x4000).field("STATUS", "0-0").bytes, "STATUS"},
        HostileCase{"NameOver128Bytes", Answer().field(longName(129), "0-0").bytes, "STATUS"},
        HostileCase{"LongNameBeforeTheField", Answer().field(std::string(200, 'A'), "x").field("STATUS", "0-0").bytes,
                    "STATUS"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FindAnswerField, NameOfExactly128BytesIsAccepted) {
    const Answer a = Answer().field(longName(128), "0-0");
    Bytes out;
    // The limit on names is inclusive: 128 bytes pass here, while 129 are refused among the
    // hostile cases.
    EXPECT_EQ(find(a.bytes, "STATUS", out), 3);
}

TEST(FindAnswerField, NegativeOrTinyLengthReadsNothing) {
    const Answer a = Answer().field("STATUS", "0-0");
    Bytes out;
    // A length of 4 covers only the framing. Negative lengths are refused as well, which matters
    // because one converted to an unsigned size would become huge.
    for (std::int32_t n : {-1, -100000, 0, 4}) {
        EXPECT_EQ(findAnswerField(a.bytes.data(), n, "STATUS", out), -1) << n;
        EXPECT_EQ(checkAnswerStatus(a.bytes.data(), n), -1) << n;
    }
    EXPECT_EQ(findAnswerField(nullptr, 100, "STATUS", out), -1);
}

TEST(FindAnswerField, ShorterLengthHidesTheTail) {
    // The buffer holds more, but only n bytes count: a value ending after n is not there.
    const Answer a = Answer().field("STATUS", "0-0");
    Bytes out;
    // The answer is 22 bytes: 4 of framing, 6 for the name and colon, 7 for "STATUS=", 2 of length
    // and 3 of value. With 21 only two value bytes remain, so the field is refused whole rather
    // than shortened.
    EXPECT_EQ(findAnswerField(a.bytes.data(), a.size() - 1, "STATUS", out), -1);
    EXPECT_EQ(findAnswerField(a.bytes.data(), a.size(), "STATUS", out), 3);
}

TEST(GetAnswerField, TextEndsAtTheFirstZeroByte) {
    // The explicit size of 10 carries the zero and the bytes behind it into the field; a plain
    // literal would end at the zero. Success is 0 here, not the length that findAnswerField
    // returns.
    const Answer a = Answer().field("BOOTV", std::string_view("01.02\0junk", 10));
    std::wstring text;
    ASSERT_EQ(getAnswerField(a.bytes.data(), a.size(), "BOOTV", text), 0);
    EXPECT_EQ(text, L"01.02");
}

TEST(GetAnswerField, EmptyValueIsAFailureAndLeavesOutAlone) {
    const Answer a = Answer().field("FWV", "");
    std::wstring text = L"keep";
    // The byte search reports an empty value as found with length 0, but the text reader turns
    // that into a failure.
    EXPECT_EQ(getAnswerField(a.bytes.data(), a.size(), "FWV", text), -1);
    EXPECT_EQ(text, L"keep");
}

TEST(GetAnswerField, LeadingZeroByteGivesEmptyText) {
    const Answer a = Answer().field("SER", std::string_view("\0abc", 4));
    std::wstring text = L"old";
    // The field holds four bytes, so it is not empty and the call succeeds; the text is cut at the
    // zero only afterwards, and the old contents are replaced.
    EXPECT_EQ(getAnswerField(a.bytes.data(), a.size(), "SER", text), 0);
    EXPECT_EQ(text, L"");
}

TEST(GetAnswerField, NonAsciiBytesConvertThroughTheAnsiCodePage) {
    const std::string utf8 = "\xE6\x97\xA5";  // one character in the native 8-bit encoding
    const Answer a = Answer().field("FWV", utf8);
    std::wstring text;
    ASSERT_EQ(getAnswerField(a.bytes.data(), a.size(), "FWV", text), 0);
    EXPECT_EQ(text, ansiToWide(utf8));
}

// A status is two numbers joined by a dash. A second number of 0 means success whatever the first
// is; otherwise the result is first * 1000 + second, so "1-5" gives 1005 and "2--3" gives 2000 - 3
// = 1997.
struct StatusCase {
    const char* value;
    std::int32_t expected;
};

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTest, Verdict) {
    const Answer a = Answer("EFIRM").field("STATUS", GetParam().value);
    EXPECT_EQ(status(a.bytes), GetParam().expected) << '"' << GetParam().value << '"';
}

// Spaces and a sign may precede either number and text after the second is ignored, but the dash
// must directly follow the first, so "1 -5" is malformed. "1--1000" would add up to 0 and pass for
// success, hence -2. Sums out of range stop at the 32-bit limits. The lowest is written as a
// subtraction because 2147483648 does not fit an int. Tests are named by index since the values
// contain characters that test names may not.
INSTANTIATE_TEST_SUITE_P(
    Values, StatusTest,
    ::testing::Values(StatusCase{"0-0", 0}, StatusCase{"7-0", 0}, StatusCase{"-3-0", 0}, StatusCase{"1-5", 1005},
                      StatusCase{"0-12", 12}, StatusCase{"2--3", 1997}, StatusCase{" 1- 5", 1005},
                      StatusCase{"1-5xyz", 1005}, StatusCase{"+1-+5", 1005},
                      StatusCase{"OK", -2}, StatusCase{"1", -2}, StatusCase{"1-", -2}, StatusCase{"1 -5", -2},
                      StatusCase{"-", -2}, StatusCase{"1-x", -2},
                      // Results that would read as success or overflow stay failures.
                      StatusCase{"1--1000", -2}, StatusCase{"99999999999-1", 2147483647},
                      StatusCase{"-99999999999-1", -2147483647 - 1}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(CheckAnswerStatus, MissingOrEmptyStatus) {
    // A missing or empty STATUS gives -1, while one that is present but unreadable gives -2, so a
    // caller can tell the two apart.
    EXPECT_EQ(status(Answer().field("FWV", "1.0").bytes), -1);
    EXPECT_EQ(status(Answer().field("STATUS", "").bytes), -1);
}

TEST(CheckAnswerStatus, FirstStatusLikeFieldWins) {
    // "STATUSX" begins with the key and comes first, so its value is judged.
    EXPECT_EQ(status(Answer().field("STATUSX", "1-1").field("STATUS", "0-0").bytes), 1001);
}

// Both channels walk a payload's fields by one rule; each field's shape tells what a malformed one lacks.
TEST(ReadPayloadField, ShapesOfAField) {
    using Shape = PayloadField::Shape;
    struct Case {
        const char* title;
        Bytes bytes;
        Shape shape;
        std::size_t nameSize;
        std::size_t valueAt;
        std::size_t valueSize;
    };
    // Offsets count from the start of the buffer. In the first case the name takes bytes 0 to 2,
    // the equals sign 3, the length 4 and 5, and the value starts at 6. A cut value still reports
    // its position and the length it claimed.
    const Case cases[] = {
        {"whole", {'K', 'E', 'Y', '=', 2, 0, 'a', 'b'}, Shape::Whole, 3, 6, 2},
        {"whole, empty value, at the end", {'K', '=', 0, 0}, Shape::Whole, 1, 4, 0},
        {"empty name", {'=', 1, 0, 'x'}, Shape::Whole, 0, 3, 1},
        {"no equals sign", {'K', 'E', 'Y'}, Shape::NoEquals, 0, 0, 0},
        {"one length byte", {'K', '=', 1}, Shape::LengthCut, 1, 0, 0},
        {"value past the end", {'K', '=', 3, 0, 'a', 'b'}, Shape::ValueCut, 1, 4, 3},
        {"length of 65535", {'K', '=', 0xFF, 0xFF, 'a'}, Shape::ValueCut, 1, 4, 65535},
    };
    for (const Case& c : cases) {
        const Bytes exact(c.bytes);
        const PayloadField field = readPayloadField(exact.data(), 0, exact.size());
        EXPECT_EQ(field.shape, c.shape) << c.title;
        // How far a field could be read decides which members are checked: none without an equals
        // sign, the name alone when the length is cut, and everything otherwise.
        if (c.shape == Shape::NoEquals) continue;
        EXPECT_EQ(field.nameAt, 0u) << c.title;
        EXPECT_EQ(field.nameSize, c.nameSize) << c.title;
        if (c.shape == Shape::LengthCut) continue;
        EXPECT_EQ(field.valueAt, c.valueAt) << c.title;
        EXPECT_EQ(field.valueSize, c.valueSize) << c.title;
    }
}

TEST(ReadPayloadField, StopsAtTheEndGivenNotAtTheBuffersEnd) {
    const Bytes bytes{'A', '=', 1, 0, 'x', 'B', '=', 1, 0, 'y'};
    const PayloadField first = readPayloadField(bytes.data(), 0, 5);
    EXPECT_EQ(first.shape, PayloadField::Shape::Whole);
    // The first field fills bytes 0 to 4, so next() gives 5, where the second begins. Ending that
    // one at 8 leaves a single length byte, and an empty range counts as having no equals sign.
    EXPECT_EQ(first.next(), 5u);
    EXPECT_EQ(readPayloadField(bytes.data(), 5, 8).shape, PayloadField::Shape::LengthCut);
    EXPECT_EQ(readPayloadField(bytes.data(), 5, 5).shape, PayloadField::Shape::NoEquals);
    EXPECT_EQ(readPayloadField(bytes.data(), 0, 1).shape, PayloadField::Shape::NoEquals);
}

// The command channel's STATUS form, beside the update link's.
TEST(ReadCommandStatus, FixedFormOfFourDigitsTwice) {
    // The result tells what is wrong: 2 for a text that is not nine characters long, 3 for a first
    // group that is not all digits, 4 for the second group, and 0 for none. Signs and spaces are
    // refused here, and "0-0", a success on the update link, is too short. The separator may be
    // something other than a dash, as "9999x0001" shows.
    struct Case {
        std::string_view text;
        std::int32_t wrong;
        std::uint16_t first;
        std::uint16_t second;
    };
    const Case cases[] = {
        {"0002-0000", 0, 2, 0},    {"9999x0001", 0, 9999, 1}, {"0000-0000", 0, 0, 0},
        {"0-0", 2, 0, 0},          {"0000-00000", 2, 0, 0},   {"", 2, 0, 0},
        {"00a0-0000", 3, 0, 0},    {"+001-0000", 3, 0, 0},    {"0000-000x", 4, 0, 0},
        {"0000- 000", 4, 0, 0},
    };
    for (const Case& c : cases) {
        // No accepted case expects 7, so an output left unwritten would show up. After a refusal
        // the outputs are not checked.
        std::uint16_t first = 7;
        std::uint16_t second = 7;
        EXPECT_EQ(readCommandStatus(c.text, first, second), c.wrong) << c.text;
        if (c.wrong != 0) continue;
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(second, c.second) << c.text;
    }
}

}  // namespace
}  // namespace qzn
