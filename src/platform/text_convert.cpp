// UTF-8 and UTF-16 conversions, the same on every platform. wchar_t holds UTF-32 on Linux and UTF-16
// on Windows; both directions go through code points.
#include "platform/text_convert.h"

#include <cstdint>

namespace qzn {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Surrogates are halves of UTF-16 pairs and no characters themselves, so both encoders and all
// decoders here refuse them.
bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

// The caller must keep i below text.size(), as the lead byte is read unchecked. Every path moves i
// on by at least one, so loops over the text end.
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t extra = 0;   // continuation bytes
    char32_t cp = 0;
    char32_t minimum = 0;    // smallest value that needs this length; below it the form is overlong
    // The lead byte's high bits tell the length, and its remaining low bits start the code point.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The last byte needed is at i + extra, which must lie inside the text: two bytes left of a
    // three-byte form fail here.
    if (i + extra >= text.size()) {  // sequence cut off by the end
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
        const std::uint8_t b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            // Skipping just the lead byte lets decoding resume at the byte that broke the
            // sequence: C3 41 yields U+FFFD, then "A".
            ++i;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E3 81 82 goes 3, 0xC1, 0x3042.
        cp = (cp << 6) | (b & 0x3F);
    }
    // This can be judged only once all bits are in. C0 80 gives 0, below the minimum 0x80, so it
    // is refused as overlong.
    if (cp < minimum || cp > 0x10FFFF || isSurrogate(cp)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || isSurrogate(cp)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 splits into 3 and 0x29, giving C3 A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

template <typename Unit>
void appendUtf16(std::basic_string<Unit>& out, char32_t cp) {
    if (cp > 0x10FFFF || isSurrogate(cp)) cp = kReplacement;
    if (cp < 0x10000) {
        out += static_cast<Unit>(cp);
    } else {
        // The 20 bits left after the subtraction are split in halves: U+1F600 leaves 0xF600,
        // giving D83D DE00.
        cp -= 0x10000;
        out += static_cast<Unit>(0xD800 + (cp >> 10));
        out += static_cast<Unit>(0xDC00 + (cp & 0x3FF));
    }
}

// Reads one code point from UTF-16 units; a lone surrogate becomes U+FFFD.
template <typename Unit>
char32_t decodeUtf16(std::basic_string_view<Unit> text, std::size_t& i) {
    const char32_t u = static_cast<std::uint16_t>(text[i]);
    ++i;
    if (u >= 0xD800 && u <= 0xDBFF && i < text.size()) {
        const char32_t low = static_cast<std::uint16_t>(text[i]);
        // When no low surrogate follows, i stays on that unit, which is then decoded on its own by
        // the next call.
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return isSurrogate(u) ? kReplacement : u;
}

// Reads one code point from wide text (UTF-16 on Windows, UTF-32 elsewhere).
char32_t decodeWide(std::wstring_view text, std::size_t& i) {
    if constexpr (sizeof(wchar_t) == 2) {
        return decodeUtf16<wchar_t>(text, i);
    } else {
        const char32_t c = static_cast<char32_t>(text[i++]);
        return (c > 0x10FFFF || isSurrogate(c)) ? kReplacement : c;
    }
}

void appendWide(std::wstring& out, char32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        appendUtf16<wchar_t>(out, cp);
    } else {
        // Nothing is checked here because the callers pass decoder results, where bad values are
        // already U+FFFD.
        out += static_cast<wchar_t>(cp);
    }
}

}  // namespace

std::wstring utf8ToWide(std::string_view text) {
    std::wstring out;
    // This is enough for the whole result: no sequence gives more wide units than it has bytes,
    // and a bad byte gives one.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) appendWide(out, decodeUtf8(text, i));
    return out;
}

std::string wideToUtf8(std::wstring_view text) {
    std::string out;
    // Only a starting size, since a single unit such as U+3042 takes three bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) appendUtf8(out, decodeWide(text, i));
    return out;
}

std::u16string wideToUtf16(std::wstring_view text) {
    std::u16string out;
    // Where wchar_t is UTF-32, characters beyond U+FFFF take two units, so the result may outgrow
    // this.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) appendUtf16<char16_t>(out, decodeWide(text, i));
    return out;
}

std::wstring utf16ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) appendWide(out, decodeUtf16<char16_t>(text, i));
    return out;
}

}  // namespace qzn
