#include "cli/view/display_width.h"

#include "platform/text_convert.h"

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

int utf8Columns(std::string_view text) {
    int columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t code = decodeUtf8(text, at);
        // Every wide character that the texts use lies below U+10000, where wchar_t holds it everywhere.
        columns += code < 0x10000 && isWide(static_cast<wchar_t>(code)) ? 2 : 1;
    }
    return columns;
}

int displayColumns(std::wstring_view text) {
    int columns = 0;
    for (const wchar_t c : text) columns += isWide(c) ? 2 : 1;
    return columns;
}

}  // namespace qzn::cli
