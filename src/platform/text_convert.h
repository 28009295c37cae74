#pragma once
// Conversions between wide text and 8-bit text.
//
// "ANSI" means the system's ANSI code page on Windows. Natively it is UTF-8, the encoding of the
// Linux locales this tool runs under: invalid input bytes become U+FFFD, and every character converts.
#include <string>
#include <string_view>

namespace qzn {

std::wstring ansiToWide(std::string_view text);
// Characters the code page cannot hold become its replacement character ('?'). The result ends at the
// first NUL.
std::string wideToAnsi(std::wstring_view text);

std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);
std::u16string wideToUtf16(std::wstring_view text);
std::wstring utf16ToWide(std::u16string_view text);

// One code point of UTF-8 text at text[i], i moved past it; a byte that starts no well-formed sequence
// (overlong, a surrogate, beyond U+10FFFF, cut off) yields U+FFFD and i moves one byte.
char32_t decodeUtf8(std::string_view text, std::size_t& i);
// A code point in UTF-8; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

}  // namespace qzn
