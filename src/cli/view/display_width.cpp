#include "cli/view/display_width.h"

namespace qzn::cli {

namespace {

// The East Asian wide and full-width blocks that the texts use (kana, kanji, full-width forms).
bool isWide(wchar_t c) {
    const auto u = static_cast<unsigned long>(c);
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0x303E) || (u >= 0x3041 && u <= 0x33FF) ||
           (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0xA000 && u <= 0xA4CF) ||
           (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
           (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6);
}

}  // namespace

std::size_t nextUtf8Character(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) return at + 1;
    for (std::size_t i = at + 1; i < at + length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return at + 1;
    }
    return at + length;
}

int utf8Columns(std::string_view text) {
    int columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++columns;
            ++at;
            continue;
        }
        const std::size_t next = nextUtf8Character(text, at);
        unsigned long code = 0;
        if (next - at == 3) {
            code = ((lead & 0x0Ful) << 12) | ((static_cast<unsigned char>(text[at + 1]) & 0x3Ful) << 6) |
                   (static_cast<unsigned char>(text[at + 2]) & 0x3Ful);
        }
        // Every wide character that the texts use lies in the three-byte range.
        columns += code != 0 && isWide(static_cast<wchar_t>(code)) ? 2 : 1;
        at = next;
    }
    return columns;
}

int displayColumns(std::wstring_view text) {
    int columns = 0;
    for (const wchar_t c : text) columns += isWide(c) ? 2 : 1;
    return columns;
}

}  // namespace qzn::cli
