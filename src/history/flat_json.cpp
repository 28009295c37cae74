#include "history/flat_json.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace qzn::history {

namespace {

class FlatReader {
public:
    explicit FlatReader(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    std::optional<picojson::object> object() {
        picojson::object out;
        skipBlanks();
        if (!take('{')) return std::nullopt;
        skipBlanks();
        if (!take('}')) {
            for (;;) {
                std::string key;
                skipBlanks();
                if (!string(key)) return std::nullopt;
                skipBlanks();
                if (!take(':')) return std::nullopt;
                skipBlanks();
                picojson::value value;
                if (!scalar(value)) return std::nullopt;
                out.insert_or_assign(std::move(key), std::move(value));
                skipBlanks();
                if (take('}')) break;
                if (!take(',')) return std::nullopt;
            }
        }
        skipBlanks();
        if (m_p != m_end) return std::nullopt;
        return out;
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

    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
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
        appendUtf8(out, code);
        return true;
    }

    bool string(std::string& out) {
        if (!take('"')) return false;
        for (;;) {
            const char* start = m_p;
            while (m_p != m_end && *m_p != '"' && *m_p != '\\' && static_cast<unsigned char>(*m_p) >= 0x20) ++m_p;
            out.append(start, m_p);
            if (m_p == m_end || static_cast<unsigned char>(*m_p) < 0x20) return false;
            if (*m_p++ == '"') return true;
            if (!escape(out)) return false;
        }
    }

    bool number(picojson::value& out) {
        const char* start = m_p;
        if (m_p != m_end && *m_p == '-') ++m_p;
        // JSON's form: no leading zeros, no plus, no bare point; from_chars then reads the value.
        if (m_p == m_end || *m_p < '0' || *m_p > '9') return false;
        if (*m_p == '0' && m_p + 1 != m_end && m_p[1] >= '0' && m_p[1] <= '9') return false;
        double value = 0;
        const auto [end, error] = std::from_chars(start, m_end, value, std::chars_format::general);
        if (error != std::errc()) return false;
        for (const char* q = start; q != end; ++q) {
            if (*q == '.' && (q + 1 == end || q[1] < '0' || q[1] > '9')) return false;
        }
        m_p = end;
        out = picojson::value(value);
        return true;
    }

    bool scalar(picojson::value& out) {
        if (m_p == m_end) return false;
        switch (*m_p) {
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = picojson::value(std::move(text));
                return true;
            }
            case 't': out = picojson::value(true); return word("true");
            case 'f': out = picojson::value(false); return word("false");
            case 'n': out = picojson::value(); return word("null");
            default: return number(out);
        }
    }

    const char* m_p;
    const char* m_end;
};

}  // namespace

std::optional<picojson::object> readFlatObject(std::string_view text) { return FlatReader(text).object(); }

}  // namespace qzn::history
