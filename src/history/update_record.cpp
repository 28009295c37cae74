#include "history/update_record.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <type_traits>

#include "history/flat_json.h"
#include "history/record_fields.h"
#include "history/utf8_repair.h"

namespace qzn::history {

namespace {

// A field's value as JSON.
picojson::value fieldJson(const UpdateRecord& record, const RecordField& field) {
    return std::visit(
        [&record](auto member) -> picojson::value {
            const auto& value = record.*member;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool>) {
                return picojson::value(value);
            } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                return value ? picojson::value(*value) : picojson::value();
            } else if constexpr (std::is_same_v<T, std::optional<std::int32_t>>) {
                return value ? picojson::value(static_cast<double>(*value)) : picojson::value();
            } else {
                const double number = static_cast<double>(value);
                return std::isfinite(number) ? picojson::value(number) : picojson::value();
            }
        },
        field.member);
}

// The bytes that a JSON text holds as they are; the others are escaped.
constexpr std::array<bool, 256> kWrittenAsIs = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 256; ++c) plain[static_cast<std::size_t>(c)] = c != 0x7f && c != '"' && c != '\\' && c != '/';
    return plain;
}();

// A text as the JSON writer writes it: the same escapes, so that the direct line and the general
// writer's line are the same bytes.
void appendJsonText(std::string& out, std::string_view text) {
    // JSON is UTF-8 through and through: bytes that are not stand as U+FFFD.
    std::string repaired;
    if (!isValidUtf8(text)) {
        repaired = replaceInvalidUtf8(text);
        text = repaired;
    }
    out += '"';
    while (!text.empty()) {
        // The run of bytes written as they are, in one go.
        std::size_t plain = 0;
        while (plain < text.size() && kWrittenAsIs[static_cast<unsigned char>(text[plain])]) ++plain;
        out.append(text.data(), plain);
        text.remove_prefix(plain);
        if (text.empty()) break;
        const char c = text.front();
        text.remove_prefix(1);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c & 0xff);
                out += escaped;
            }
        }
    }
    out += '"';
}

void appendJsonNumber(std::string& out, double number) {
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    char text[64];
    double whole = 0;
    std::snprintf(text, sizeof text,
                  std::fabs(number) < 9007199254740992.0 && std::modf(number, &whole) == 0 ? "%.f" : "%.17g", number);
    out += text;
}

void appendFieldJson(std::string& out, const UpdateRecord& record, const RecordField& field) {
    std::visit(
        [&out, &record](auto member) {
            const auto& value = record.*member;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                appendJsonText(out, value);
            } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                if (value) appendJsonText(out, *value); else out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += value ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::optional<std::int32_t>>) {
                if (value) out += std::to_string(*value); else out += "null";
            } else if constexpr (std::is_same_v<T, double>) {
                appendJsonNumber(out, value);
            } else {
                out += std::to_string(value);
            }
        },
        field.member);
}

// The fields in the order of their names' bytes, the order in which a JSON object is written, each
// with what is written before its value ("{"name": or ,"name":).
struct WrittenField {
    const RecordField* field;
    std::string lead;
};

const std::vector<WrittenField>& fieldsByName() {
    static const std::vector<WrittenField> sorted = [] {
        std::vector<WrittenField> fields;
        for (const RecordField& field : recordFields()) fields.push_back({&field, {}});
        std::sort(fields.begin(), fields.end(),
                  [](const WrittenField& a, const WrittenField& b) { return std::strcmp(a.field->name, b.field->name) < 0; });
        for (WrittenField& written : fields) {
            written.lead.assign(1, written.field == fields.front().field ? '{' : ',');
            appendJsonText(written.lead, written.field->name);
            written.lead += ':';
        }
        return fields;
    }();
    return sorted;
}

}  // namespace

picojson::object recordJson(const UpdateRecord& record) {
    picojson::object o = record.otherFields;
    for (const RecordField& field : recordFields()) o[field.name] = fieldJson(record, field);
    return o;
}

void appendJournalLine(std::string& text, const UpdateRecord& record) {
    // The general writer when fields of another version ride along; the direct one otherwise, as a
    // history of many records writes one line for each.
    if (!record.otherFields.empty()) {
        text += picojson::value(recordJson(record)).serialize();
        text += '\n';
        return;
    }
    for (const WrittenField& written : fieldsByName()) {
        text += written.lead;
        appendFieldJson(text, record, *written.field);
    }
    // No raw line break inside a text, so the record stays on its one line.
    text += "}\n";
}

std::string journalLine(const UpdateRecord& record) {
    std::string line;
    line.reserve(1024);
    appendJournalLine(line, record);
    return line;
}

UpdateRecord recordFromJson(const picojson::object& o) {
    UpdateRecord r;
    for (const auto& [name, value] : o) {
        const RecordField* field = recordFieldNamed(name);
        if (!field) {
            r.otherFields.emplace(name, value);
            continue;
        }
        FlatValue scalar;  // null, or an array or object, which no field holds
        if (value.is<std::string>()) {
            scalar = {FlatValue::Kind::Text, false, 0, value.get<std::string>()};
        } else if (value.is<double>()) {
            scalar = {FlatValue::Kind::Number, false, value.get<double>(), {}};
        } else if (value.is<bool>()) {
            scalar = {FlatValue::Kind::Flag, value.get<bool>(), 0, {}};
        }
        assignField(r, *field, scalar);
    }
    return r;
}

std::optional<UpdateRecord> recordFromLine(std::string_view line) {
    UpdateRecord record;
    if (!readRecordLine(line, record)) return std::nullopt;
    return record;
}

bool readRecordLine(std::string_view line, UpdateRecord& record) {
    resetRecord(record);
    std::size_t next = 0;
    const bool flat = readFlatObject(line, [&record, &next](std::string_view name, const FlatValue& value) {
        if (const RecordField* field = recordFieldNamed(name, &next)) {
            assignField(record, *field, value);
            return;
        }
        picojson::value json;
        switch (value.kind) {
            case FlatValue::Kind::Null: break;
            case FlatValue::Kind::Flag: json = picojson::value(value.flag); break;
            case FlatValue::Kind::Number: json = picojson::value(value.number); break;
            case FlatValue::Kind::Text: json = picojson::value(std::string(value.text)); break;
        }
        record.otherFields.insert_or_assign(std::string(name), std::move(json));
    });
    if (flat) return true;
    // Anything else that may still be one whole object, read by the general reader. It throws on a
    // number beyond a double's range, which is no record either.
    picojson::value value;
    std::string error;
    const char* end = nullptr;
    try {
        end = picojson::parse(value, line.data(), line.data() + line.size(), &error);
    } catch (const std::exception&) {
        return false;
    }
    if (!error.empty() || !value.is<picojson::object>()) return false;
    if (std::string_view(end, static_cast<std::size_t>(line.data() + line.size() - end)).find_first_not_of(" \t\r\n") !=
        std::string_view::npos) {
        return false;
    }
    record = recordFromJson(value.get<picojson::object>());
    return true;
}

}  // namespace qzn::history
