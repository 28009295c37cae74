#include "cli/view/terminal_text.h"

#include <algorithm>

#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

bool blanked(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e || cp == 0x200f ||
           (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string blankControls(std::string_view text) {
    // Texts of plain printable ASCII, nearly all of them, are taken as they are.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = decodeUtf8(text, i);
        if (blanked(cp)) {
            out += ' ';
        } else {
            appendUtf8(out, cp);
        }
    }
    return out;
}

}  // namespace qzn::cli
