#include "cli/view/history_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "cli/texts/cli_texts.h"
#include "cli/view/display_width.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// A record's text on one row: the line breaks of a message become blanks.
std::wstring text(const picojson::object& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end() || !it->second.is<std::string>()) return L"";
    std::wstring value = utf8ToWide(it->second.get<std::string>());
    for (wchar_t& c : value) {
        if (c == L'\n' || c == L'\r' || c == L'\t') c = L' ';
    }
    return value;
}

std::wstring number(const picojson::object& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end() || !it->second.is<double>()) return L"";
    return std::to_wstring(static_cast<long long>(it->second.get<double>()));
}

// "2026-12-16 06:30:07": the start to the second, which is what a person compares.
std::wstring startTime(const picojson::object& record) {
    std::wstring time = text(record, "time");
    if (time.size() >= 19) time = time.substr(0, 10) + L" " + time.substr(11, 8);
    return time;
}

std::wstring firmware(const picojson::object& record) {
    const std::wstring before = text(record, "firmwareBefore");
    const std::wstring after = text(record, "firmwareAfter");
    if (before.empty() && after.empty()) return L"";
    return (before.empty() ? L"?" : before) + L" \u2192 " + (after.empty() ? L"?" : after);
}

std::wstring duration(const picojson::object& record) {
    const auto it = record.find("durationSeconds");
    if (it == record.end() || !it->second.is<double>()) return L"";
    const long long seconds = std::llround(it->second.get<double>());
    wchar_t out[32];
    std::swprintf(out, 32, L"%lld:%02lld", seconds / 60, seconds % 60);
    return out;
}

std::wstring code(const picojson::object& record) {
    const std::wstring status = number(record, "statusCode");
    const std::wstring message = number(record, "messageNumber");
    if (message.empty()) return status;
    return (status.empty() ? L"-" : status) + L"/" + message;
}

struct Column {
    CliText header;
    std::function<std::wstring(const picojson::object&)> value;
    int dropOrder;     // columns with the higher number go first when the rows are too wide; 0 never
    bool narrows;      // may be cut short instead
};

const std::vector<Column>& columns() {
    static const std::vector<Column> all{
        {CliText::HistoryTime, startTime, 0, false},
        {CliText::HistoryUnit, [](const picojson::object& r) { return text(r, "unitSerial"); }, 0, false},
        {CliText::HistoryOutcome, [](const picojson::object& r) { return text(r, "outcome"); }, 0, false},
        {CliText::HistoryFirmware, firmware, 3, false},
        {CliText::HistoryCode, code, 2, false},
        {CliText::HistoryDuration, duration, 4, false},
        {CliText::HistoryStation, [](const picojson::object& r) { return text(r, "station"); }, 5, false},
        {CliText::HistoryMessage, [](const picojson::object& r) { return text(r, "message"); }, 1, true},
    };
    return all;
}

constexpr int kGap = 2;
constexpr int kNarrowestMessage = 12;

// text cut to at most width columns, an ellipsis marking the cut.
std::wstring cut(const std::wstring& value, int width) {
    if (displayColumns(value) <= width) return value;
    std::wstring out;
    int used = 0;
    for (const wchar_t c : value) {
        const int w = displayColumns(std::wstring_view(&c, 1));
        if (used + w > width - 1) break;
        out += c;
        used += w;
    }
    return out + L"\u2026";
}

std::wstring padded(const std::wstring& value, int width) {
    return value + std::wstring(static_cast<std::size_t>(std::max(0, width - displayColumns(value))), L' ');
}

}  // namespace

std::vector<std::wstring> historyTable(const std::vector<picojson::object>& records, std::optional<int> width,
                                       TextLanguage language) {
    struct Shown {
        const Column* column;
        int width;
        std::vector<std::wstring> cells;
    };
    std::vector<Shown> shown;
    for (const Column& column : columns()) {
        Shown s{&column, 0, {cliText(column.header, language)}};
        for (const picojson::object& record : records) s.cells.push_back(column.value(record));
        for (const std::wstring& cell : s.cells) s.width = std::max(s.width, displayColumns(cell));
        shown.push_back(std::move(s));
    }
    const auto total = [&shown] {
        int sum = 0;
        for (const Shown& s : shown) sum += s.width;
        return sum + kGap * static_cast<int>(shown.empty() ? 0 : shown.size() - 1);
    };
    if (width) {
        // The columns go, least needed first, until the rest fits with the message at its narrowest;
        // the message then takes what room is left.
        const auto message = [&shown] {
            return std::find_if(shown.begin(), shown.end(), [](const Shown& s) { return s.column->narrows; });
        };
        const int naturalMessage = message() != shown.end() ? message()->width : 0;
        if (message() != shown.end()) message()->width = std::min(naturalMessage, kNarrowestMessage);
        while (total() > *width) {
            const auto dropped = std::max_element(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
                return a.column->dropOrder < b.column->dropOrder;
            });
            if (dropped == shown.end() || dropped->column->dropOrder == 0) break;
            shown.erase(dropped);
        }
        if (message() != shown.end()) message()->width = std::min(naturalMessage, message()->width + *width - total());
    }
    std::vector<std::wstring> lines(records.size() + 1);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const bool last = i + 1 == shown.size();
            const std::wstring cell = cut(shown[i].cells[row], shown[i].width);
            lines[row] += last ? cell : padded(cell, shown[i].width) + std::wstring(kGap, L' ');
        }
    }
    return lines;
}

}  // namespace qzn::cli
