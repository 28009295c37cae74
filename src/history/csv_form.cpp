#include "history/csv_form.h"

#include <cmath>
#include <cstdio>

#include "history/update_record.h"

namespace qzn::history {

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string csvValue(const picojson::value& value) {
    if (value.is<std::string>()) return csvField(value.get<std::string>());
    if (value.is<bool>()) return value.get<bool>() ? "true" : "false";
    if (value.is<double>()) {
        const double number = value.get<double>();
        char text[40];
        if (std::nearbyint(number) == number && std::fabs(number) < 1e15) {
            std::snprintf(text, sizeof text, "%.0f", number);
        } else {
            std::snprintf(text, sizeof text, "%.3f", number);
        }
        return text;
    }
    return "";
}

void writeCsv(std::ostream& out, const std::vector<picojson::object>& records) {
    // No byte-order mark: the text is plain UTF-8, which tools that read CSV as a stream take as it is.
    const auto names = recordFieldNames();
    std::string line;
    for (std::size_t i = 0; i < names.size(); ++i) line += (i == 0 ? "" : ",") + std::string(names[i]);
    out << line << "\r\n";
    const picojson::value none;
    for (const picojson::object& record : records) {
        line.clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i != 0) line += ',';
            const auto it = record.find(names[i]);
            line += csvValue(it != record.end() ? it->second : none);
        }
        out << line << "\r\n";
    }
}

}  // namespace qzn::history
