/*
 * Converts one mixed sample between UTF-8, wide and UTF-16 text in both directions, then feeds in
 * malformed input. Bad UTF-8 or UTF-16 becomes U+FFFD, while the 8-bit encoder writes "?" for what
 * it cannot encode.
 */
#include "platform/text_convert.h"

#include <gtest/gtest.h>

namespace qzn {
namespace {

// "日本 é 😀": three, two and four byte UTF-8 sequences.
const std::string kUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9 \xF0\x9F\x98\x80";
const std::wstring kWide = L"\u65E5\u672C \u00E9 \U0001F600";

TEST(TextConvert, Utf8RoundTrip) {
    EXPECT_EQ(utf8ToWide(kUtf8), kWide);
    EXPECT_EQ(wideToUtf8(kWide), kUtf8);
    EXPECT_EQ(utf8ToWide(""), L"");
}

TEST(TextConvert, Utf16RoundTripWithSurrogatePair) {
    const std::u16string utf16 = wideToUtf16(kWide);
    EXPECT_EQ(utf16, u"\u65E5\u672C \u00E9 \U0001F600");
    // Two kanji, a space, the accented letter and a second space make five units, and the
    // surrogate pair brings them to seven.
    EXPECT_EQ(utf16.size(), 7u);  // the emoji takes two units
    EXPECT_EQ(utf16ToWide(utf16), kWide);
}

TEST(TextConvert, MalformedUtf8BecomesReplacementCharacters) {
    const struct {
        std::string input;
        std::wstring expected;
    } cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},
        {"\xE6\x97", L"\uFFFD\uFFFD"},           // cut off by the end
        {"\xC0\xAF", L"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
        {"\x80x", L"\uFFFDx"},                   // stray continuation byte
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8ToWide(c.input), c.expected) << c.input;
}

TEST(TextConvert, LoneSurrogatesBecomeReplacementCharacters) {
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(utf16ToWide(u"a\xD800" "b"), L"a\uFFFDb");
    EXPECT_EQ(utf16ToWide(u"\xDC00"), L"\uFFFD");
}

TEST(TextConvert, AnsiIsUtf8NativelyAndEndsAtNul) {
    EXPECT_EQ(ansiToWide(kUtf8), kWide);
    EXPECT_EQ(wideToAnsi(kWide), kUtf8);
    // The explicit length keeps the zero inside the string, so the cut comes from the conversion.
    EXPECT_EQ(wideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(TextConvert, AnsiMarksUnencodableCharacters) {
    const std::wstring loneSurrogate(1, static_cast<wchar_t>(0xD800));
    EXPECT_EQ(wideToAnsi(L"x" + loneSurrogate + L"y"), "x?y");
}

}  // namespace
}  // namespace qzn
