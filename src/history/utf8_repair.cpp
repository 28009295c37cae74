/*
 * Checks and repairs UTF-8 by walking the text with one index that the decoder moves on. ASCII
 * bytes skip the decoder, and both functions share one test of what is well formed, so text that
 * passes the check comes out of the repair unchanged.
 */
#include "history/utf8_repair.h"

#include "platform/text_convert.h"

namespace qzn::history {

namespace {

// The decoder gives U+FFFD both for a fault and for the character itself, which is three bytes.
bool wellFormedAt(std::string_view text, std::size_t& i) {
    const std::size_t start = i;
    return decodeUtf8(text, i) != U'\uFFFD' || (i - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD");
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        } else if (!wellFormedAt(text, i)) {
            return false;
        }
    }
    return true;
}

std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    // U+FFFD takes three bytes, so replacing a single byte adds two.
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
        } else if (wellFormedAt(text, i)) {
            out.append(text.substr(start, i - start));
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

}  // namespace qzn::history
