#include "cli/view/html_text.h"

#include <array>

#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The ASCII bytes that stand in a page as they are.
constexpr std::array<bool, 128> kPlainAscii = [] {
    std::array<bool, 128> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    return plain;
}();

}  // namespace

void appendHtmlEscaped(std::string& out, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        // A run of plain ASCII, most of any record, in one go.
        std::size_t plain = i;
        while (plain < utf8.size() && static_cast<unsigned char>(utf8[plain]) < 0x80 &&
               kPlainAscii[static_cast<unsigned char>(utf8[plain])]) {
            ++plain;
        }
        if (plain != i) {
            out.append(utf8.data() + i, plain - i);
            i = plain;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80) {
            // A well-formed character as it stands; a byte of anything else as U+FFFD.
            appendUtf8(out, decodeUtf8(utf8, i));
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\t':
            case '\n': out += static_cast<char>(c); break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += kReplacement;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
}

std::string htmlEscaped(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 8);
    appendHtmlEscaped(out, utf8);
    return out;
}

}  // namespace qzn::cli
