// Natively the "ANSI" code page is UTF-8, the encoding of the locales this tool runs under.
#include "platform/text_convert.h"

#include <cstdint>

namespace qzn {

std::wstring ansiToWide(std::string_view text) { return utf8ToWide(text); }

std::string wideToAnsi(std::wstring_view text) {
    text = text.substr(0, text.find(L'\0'));
    // Like the Windows conversion, a character that cannot be encoded (an unpaired surrogate, a value
    // beyond U+10FFFF) becomes '?' rather than U+FFFD.
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        const auto cp = static_cast<std::uint32_t>(c);
        const bool encodable = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        out += encodable ? wideToUtf8(std::wstring_view(&c, 1)) : std::string("?");
    }
    return out;
}

}  // namespace qzn
