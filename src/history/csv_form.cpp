#include "history/csv_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "history/record_fields.h"
#include "history/utf8_repair.h"

namespace qzn::history {

namespace {

// A text cell that a spreadsheet would take for a formula (=, +, -, @) or that starts with a tab or a
// carriage return is led by an apostrophe, which shows it as the text it is.
bool looksLikeFormula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

bool isBlankedControl(char c) {
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f;
}

void appendCsvField(std::string& line, std::string_view text) {
    std::string repaired;
    if (!isValidUtf8(text)) {
        repaired = replaceInvalidUtf8(text);
        text = repaired;
    }
    // No byte of a cell may steer the terminal that shows the file: control characters other than the
    // line breaks a message holds are blanks.
    std::string plain;
    if (std::any_of(text.begin(), text.end(), isBlankedControl)) {
        plain.assign(text);
        std::replace_if(plain.begin(), plain.end(), isBlankedControl, ' ');
        text = plain;
    }
    const std::string_view lead = looksLikeFormula(text) ? "'" : "";
    bool quoted = false;
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quoted = true;
            break;
        }
    }
    if (!quoted) {
        line += lead;
        line += text;
        return;
    }
    line += '"';
    line += lead;
    for (const char c : text) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

void appendCsvNumber(std::string& line, double number) {
    if (!std::isfinite(number)) return;
    char text[40];
    if (std::nearbyint(number) == number && std::fabs(number) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", number);
    } else {
        std::snprintf(text, sizeof text, "%.3f", number);
    }
    line += text;
}

// A field's value as the CSV shows it: texts as they are, whole numbers without a fraction, nothing for
// what is not known, true / false.
void appendCsvValue(std::string& line, const UpdateRecord& record, const RecordField& field) {
    std::visit(
        [&line, &record](auto member) {
            const auto& value = record.*member;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                appendCsvField(line, value);
            } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                if (value) appendCsvField(line, *value);
            } else if constexpr (std::is_same_v<T, bool>) {
                line += value ? "true" : "false";
            } else if constexpr (std::is_same_v<T, double>) {
                appendCsvNumber(line, value);
            } else if constexpr (std::is_same_v<T, std::optional<std::int32_t>>) {
                if (value) line += std::to_string(*value);
            } else {
                line += std::to_string(value);
            }
        },
        field.member);
}

}  // namespace

std::string csvField(std::string_view text) {
    std::string field;
    appendCsvField(field, text);
    return field;
}

std::string csvHeader() {
    // No byte-order mark: the text is plain UTF-8, which tools that read CSV as a stream take as it is.
    std::string text;
    for (const RecordField& field : recordFields()) {
        if (!field.inCsv) continue;
        if (!text.empty()) text += ',';
        text += field.name;
    }
    return text + "\r\n";
}

void appendCsvLine(std::string& text, const UpdateRecord& record) {
    bool first = true;
    for (const RecordField& field : recordFields()) {
        if (!field.inCsv) continue;
        if (!first) text += ',';
        first = false;
        appendCsvValue(text, record, field);
    }
    text += "\r\n";
}

}  // namespace qzn::history
