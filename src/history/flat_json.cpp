/*
 * Parses one flat JSON object in a single forward pass, with no tree built and, for texts without
 * escapes, no copy made. The first step that meets something unexpected gives false, which ends
 * the reading. Each member's name and scalar are read, then given to the sink at once; the views
 * it gets point into the line or into two scratch strings that later members may overwrite. A
 * nested object or array is refused, since neither starts a scalar.
 */
#include "history/flat_json.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "platform/text_convert.h"

namespace qzn::history {

namespace {

// The bytes that stand for themselves inside a JSON text: not the quote, not the backslash, no control
// character. One look-up per byte: the texts are most of a journal line.
constexpr std::array<bool, 256> kPlainInText = [] {
    std::array<bool, 256> plain{};
    // Bytes from 0x80 up count as plain, so UTF-8 sequences pass through as they stand and are not
    // checked.
    for (int c = 0x20; c < 256; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

class FlatReader {
public:
    explicit FlatReader(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool object(const FlatFieldSink& field) {
        skipBlanks();
        if (!take('{')) return false;
        skipBlanks();
        // An empty object ends here; inside the loop a comma must be followed by another name, so
        // {"a":1,} is refused.
        if (!take('}')) {
            for (;;) {
                std::string_view name;
                skipBlanks();
                if (!string(name, m_name)) return false;
                skipBlanks();
                if (!take(':')) return false;
                skipBlanks();
                FlatValue value;
                if (!scalar(value)) return false;
                field(name, value);
                skipBlanks();
                if (take('}')) break;
                if (!take(',')) return false;
            }
        }
        skipBlanks();
        // Anything but blanks after the closing brace makes the text no flat object.
        return m_p == m_end;
    }

private:
    void skipBlanks() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n')) ++m_p;
    }
    bool take(char c) {
        if (m_p == m_end || *m_p != c) return false;
        ++m_p;
        return true;
    }
    bool word(std::string_view w) {
        if (static_cast<std::size_t>(m_end - m_p) < w.size() || std::string_view(m_p, w.size()) != w) return false;
        m_p += w.size();
        return true;
    }

    bool hex4(std::uint32_t& out) {
        if (m_end - m_p < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i, ++m_p) {
            const char c = *m_p;
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            out = out * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    bool escape(std::string& out) {
        if (m_p == m_end) return false;
        const char c = *m_p++;
        switch (c) {
            case '"': case '\\': case '/': out += c; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        std::uint32_t code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        appendUtf8(out, static_cast<char32_t>(code));
        return true;
    }

    // A text: a view of the line itself when it has no escapes, else decoded into scratch.
    bool string(std::string_view& out, std::string& scratch) {
        if (!take('"')) return false;
        const char* start = m_p;
        while (m_p != m_end && kPlainInText[static_cast<unsigned char>(*m_p)]) ++m_p;
        if (m_p != m_end && *m_p == '"') {
            // The view stops before the closing quote while the cursor moves past it.
            out = std::string_view(start, static_cast<std::size_t>(m_p++ - start));
            return true;
        }
        scratch.assign(start, m_p);
        for (;;) {
            // A plain run stops at the end, a control character, a quote or a backslash. The first
            // two are refused here and the quote ends the text, so what reaches escape is a
            // backslash already consumed.
            if (m_p == m_end || static_cast<unsigned char>(*m_p) < 0x20) return false;
            if (*m_p++ == '"') {
                out = scratch;
                return true;
            }
            if (!escape(scratch)) return false;
            start = m_p;
            while (m_p != m_end && kPlainInText[static_cast<unsigned char>(*m_p)]) ++m_p;
            scratch.append(start, m_p);
        }
    }

    bool number(FlatValue& out) {
        const char* start = m_p;
        if (m_p != m_end && *m_p == '-') ++m_p;
        // JSON's form: no leading zeros, no plus, no bare point; from_chars then reads the value.
        if (m_p == m_end || *m_p < '0' || *m_p > '9') return false;
        if (*m_p == '0' && m_p + 1 != m_end && m_p[1] >= '0' && m_p[1] <= '9') return false;
        double value = 0;
        const auto [end, error] = std::from_chars(start, m_end, value, std::chars_format::general);
        // A value outside the range of double, such as 1e999, is refused here.
        if (error != std::errc()) return false;
        // from_chars reads "1." as 1, which JSON forbids, so a point must have a digit after it.
        for (const char* q = start; q != end; ++q) {
            if (*q == '.' && (q + 1 == end || q[1] < '0' || q[1] > '9')) return false;
        }
        // The cursor moves only to where the number ended: of "1e" it takes the 1, and the e left
        // over then fails in object, which wants a comma or a brace.
        m_p = end;
        out.kind = FlatValue::Kind::Number;
        out.number = value;
        return true;
    }

    bool scalar(FlatValue& out) {
        if (m_p == m_end) return false;
        switch (*m_p) {
            case '"': out.kind = FlatValue::Kind::Text; return string(out.text, m_text);
            case 't': out.kind = FlatValue::Kind::Flag; out.flag = true; return word("true");
            case 'f': out.kind = FlatValue::Kind::Flag; out.flag = false; return word("false");
            case 'n': out.kind = FlatValue::Kind::Null; return word("null");
            default: return number(out);
        }
    }

    const char* m_p;
    const char* m_end;
    std::string m_name;  // a name or text with escapes, decoded
    // Kept apart from m_name, so that decoding an escaped value leaves the name's view intact
    // until the sink has had both.
    std::string m_text;
};

}  // namespace

bool readFlatObject(std::string_view text, const FlatFieldSink& field) { return FlatReader(text).object(field); }

}  // namespace qzn::history
