#include "history/csv_form.h"

#include <cmath>
#include <cstdio>
#include <type_traits>

#include "history/record_fields.h"

namespace qzn::history {

namespace {

void appendCsvField(std::string& line, std::string_view text) {
    bool quoted = false;
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quoted = true;
            break;
        }
    }
    if (!quoted) {
        line += text;
        return;
    }
    line += '"';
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
    const auto fields = recordFields();
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) text += ',';
        text += fields[i].name;
    }
    return text + "\r\n";
}

void appendCsvLine(std::string& text, const UpdateRecord& record) {
    const auto fields = recordFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) text += ',';
        appendCsvValue(text, record, fields[i]);
    }
    text += "\r\n";
}

void writeCsv(std::ostream& out, const std::vector<UpdateRecord>& records) {
    std::string text = csvHeader();
    for (const UpdateRecord& record : records) appendCsvLine(text, record);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace qzn::history
