// Reading parameter values as text, as integers and as the two numbers of "STATUS".
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comlib/tcmd_prms.h"
#include "test_frames.h"

namespace com::orvek {
namespace {

using comlib_test::bytesOf;
using comlib_test::raw;

TcmdPrms withValue(const std::string& key, const std::string& value) {
    TcmdPrms prms;
    prms.set(key, bytesOf(value));
    return prms;
}

TEST(TcmdPrmsGetString, ReadsUpToTheFirstZeroByte) {
    TcmdPrms prms;
    prms.set("A", Bytes{0x41, 0x42, 0x00, 0x43, 0x44});
    prms.set("E", Bytes{});
    prms.set("Z", Bytes{0x00, 0x41});
    EXPECT_EQ(*prms.getString("A"), "AB");
    ASSERT_NE(prms.getString("E"), nullptr);
    EXPECT_EQ(*prms.getString("E"), "");
    EXPECT_EQ(*prms.getString("Z"), "");
    EXPECT_EQ(prms.getString("missing"), nullptr);
    EXPECT_EQ(prms.getString("a"), nullptr);  // keys are case sensitive
}

TEST(TcmdPrmsGetString, EveryCallGivesItsOwnText) {
    const TcmdPrms prms = withValue("K", "v");
    auto first = prms.getString("K");
    *first = "changed";
    EXPECT_EQ(*prms.getString("K"), "v");
}

TEST(TcmdPrmsGetInt, AcceptsOnlyOptionallySignedDecimals) {
    struct Case {
        std::string text;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"-12", -12},
        {"+7", 7},
        {"007", 7},
        {"0", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483648},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483648},
        {"2147483648", 2147483647},
        {"123456789012345678901234567890", 2147483647},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"1 ", std::nullopt},
        {" 1", std::nullopt},
        {"1.5", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1a", std::nullopt},
        {"0x10", std::nullopt},
        {raw("1\0" "2"), 1},  // the text ends at the zero byte
        {"\xB1", std::nullopt},          // a non-ASCII byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const auto value = withValue("N", c.text).getInt("N");
        if (c.expected) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(*value, *c.expected);
        } else {
            EXPECT_EQ(value, nullptr);
        }
    }
    EXPECT_EQ(TcmdPrms{}.getInt("N"), nullptr);
}

struct StatusCase {
    const char* label;
    std::optional<std::string> status;  // nullopt: no STATUS at all
    int failingSubcode;                 // 0: reads expected
    std::uint16_t first, second;
};

class StatusReading : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusReading, GivesTheTwoNumbersOrTheSubcode) {
    const StatusCase& c = GetParam();
    TcmdPrms prms;
    prms.set("OTHER", bytesOf("0002-0000"));
    if (c.status) prms.set("STATUS", bytesOf(*c.status));
    const ErrorFactory factory = [](std::int32_t subcode) { return ComLibException(77, subcode); };
    if (c.failingSubcode == 0) {
        const auto [first, second] = prms.getStatusValues(factory);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        return;
    }
    try {
        prms.getStatusValues(factory);
        ADD_FAILURE() << "no throw";
    } catch (const ComLibException& e) {
        EXPECT_EQ(e.m_code, 77);
        EXPECT_EQ(e.m_subcode, c.failingSubcode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TcmdPrms, StatusReading,
    testing::Values(
        StatusCase{"Success", "0002-0000", 0, 2, 0},
        StatusCase{"SecondFieldHasFourDigits", "0002-1234", 0, 2, 1234},
        StatusCase{"LargestValues", "9999-9999", 0, 9999, 9999},
        StatusCase{"SeparatorIsNotChecked", "0002x0001", 0, 2, 1},
        StatusCase{"ZeroByteEndsTheText", raw("0002-0000\0junk"), 0, 2, 0},
        StatusCase{"Missing", std::nullopt, 1, 0, 0},
        StatusCase{"EightCharacters", "0002-000", 2, 0, 0},
        StatusCase{"TenCharacters", "0002-00000", 2, 0, 0},
        StatusCase{"Empty", "", 2, 0, 0},
        StatusCase{"NineBeforeZeroByteOnlyEight", raw("0002-000\0" "0"), 2, 0, 0},
        StatusCase{"FirstFieldLetter", "00a2-0000", 3, 0, 0},
        StatusCase{"FirstFieldSign", "+002-0000", 3, 0, 0},
        StatusCase{"SecondFieldStartsAtCharacterSix", "0002-x000", 4, 0, 0},
        StatusCase{"SecondFieldLastCharacter", "0002-000x", 4, 0, 0},
        StatusCase{"SecondFieldBlank", "0002-00 0", 4, 0, 0}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.label); });

TEST(TcmdPrms, KeysAreOrderedByUnsignedBytesAndReplaced) {
    TcmdPrms prms;
    prms.set("b", bytesOf("1"));
    prms.set("\xE0", bytesOf("2"));
    prms.set("ab", bytesOf("3"));
    prms.set("a", bytesOf("4"));
    prms.set("b", bytesOf("5"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : prms) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b", "\xE0"}));
    EXPECT_EQ(*prms.getString("b"), "5");
    EXPECT_EQ(prms.size(), 4u);
}

TEST(IsDigits, NonEmptyAsciiDigitsOnly) {
    EXPECT_TRUE(isDigits("0123456789"));
    EXPECT_FALSE(isDigits(nullptr));
    EXPECT_FALSE(isDigits(""));
    EXPECT_FALSE(isDigits("12a"));
    EXPECT_FALSE(isDigits("-1"));
    EXPECT_FALSE(isDigits("\xD9"));  // Arabic-Indic digits and other high bytes are not ASCII digits
}

TEST(ValueOr, FallsBackOnlyForNull) {
    EXPECT_EQ(valueOr(nullptr, "fb"), "fb");
    EXPECT_EQ(valueOr(std::make_shared<std::string>(""), "fb"), "");
    EXPECT_EQ(valueOr(std::make_shared<std::string>("x"), "fb"), "x");
}

}  // namespace
}  // namespace com::orvek
