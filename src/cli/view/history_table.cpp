/*
 * Lays out update records as terminal rows whose column widths are known only once the records
 * have been seen. A single list pairs each column with the function that makes its text. The
 * constructor starts each width at that of the header, measure widens it, fit drops columns and
 * narrows the message, and header and appendRow then write with the widths that result. The calls
 * go in that order, since a record measured after fit cannot bring a dropped column back.
 */
#include "cli/view/history_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/texts/cli_texts.h"
#include "cli/view/display_width.h"
#include "cli/view/terminal_text.h"
#include "history/record_time.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// A record's text on one row: the line breaks of a message, and any other character that a terminal
// would act on, become blanks.
std::string oneRow(const std::string& text) { return blankControls(text); }

std::string number(const std::optional<std::int32_t>& value) { return value ? std::to_string(*value) : std::string(); }

// "2026-12-16 15:30:07": the start to the second in the station's zone, which is what a person compares.
std::string startTime(const history::UpdateRecord& record, const LocalZone& zone) {
    const std::optional<std::int64_t> instant = history::recordInstant(record.time);
    return instant ? history::localStamp(*instant, zone) : oneRow(record.time);
}

// With one version known, the other side shows as a question mark; with neither, the cell stays
// empty instead of showing a bare arrow.
std::string firmware(const history::UpdateRecord& record, const LocalZone&) {
    const std::string before = oneRow(record.firmwareBefore);
    const std::string after = oneRow(record.firmwareAfter);
    if (before.empty() && after.empty()) return "";
    return (before.empty() ? "?" : before) + " \u2192 " + (after.empty() ? "?" : after);
}

// The bounds come before llround, whose result is unspecified for a value that does not fit.
// Rounding comes before the split, so 119.6 becomes 120 and shows as 2:00, not 1:60. There is no
// hour part: 3725 shows as 62:05.
std::string duration(const history::UpdateRecord& record, const LocalZone&) {
    if (!std::isfinite(record.durationSeconds) || std::fabs(record.durationSeconds) > 1e15) return "";
    const long long seconds = std::llround(record.durationSeconds);
    char out[48];
    std::snprintf(out, sizeof out, "%lld:%02lld", seconds / 60, seconds % 60);
    return out;
}

std::string code(const history::UpdateRecord& record, const LocalZone&) {
    const std::string status = number(record.statusCode);
    const std::string message = number(record.messageNumber);
    if (message.empty()) return status;
    return (status.empty() ? "-" : status) + "/" + message;
}

}  // namespace

struct HistoryTable::Column {
    CliText header;
    std::string (*value)(const history::UpdateRecord&, const LocalZone&);  // valid UTF-8, on one line
    int dropOrder;     // columns with the higher number go first when the rows are too wide; 0 never
    bool narrows;      // may be cut short instead
};

namespace {

using Column = HistoryTable::Column;

// The order here is the order on screen. The list is static because each table keeps pointers into
// it. The station (5) is dropped first and the message (1) last; time, unit and outcome (0) stay.
const std::vector<Column>& columns() {
    static const std::vector<Column> all{
        {CliText::HistoryTime, startTime, 0, false},
        {CliText::HistoryUnit, [](const history::UpdateRecord& r, const LocalZone&) { return oneRow(r.unitSerial); }, 0, false},
        {CliText::HistoryOutcome, [](const history::UpdateRecord& r, const LocalZone&) { return oneRow(r.outcome); }, 0, false},
        {CliText::HistoryFirmware, firmware, 3, false},
        {CliText::HistoryCode, code, 2, false},
        {CliText::HistoryDuration, duration, 4, false},
        {CliText::HistoryStation, [](const history::UpdateRecord& r, const LocalZone&) { return oneRow(r.station); }, 5, false},
        {CliText::HistoryMessage, [](const history::UpdateRecord& r, const LocalZone&) { return oneRow(r.message); }, 1, true},
    };
    return all;
}

constexpr int kGap = 2;
constexpr int kNarrowestMessage = 12;

// Appends value, cut to at most width columns (an ellipsis marking the cut), then padded to width when
// pad is set.
void appendCell(std::string& line, std::string_view value, int width, bool pad) {
    int used = utf8Columns(value);
    if (used > width) {
        used = 0;
        std::size_t at = 0;
        while (at < value.size()) {
            std::size_t next = at;
            decodeUtf8(value, next);
            const int w = utf8Columns(value.substr(at, next - at));
            // One column is held back for the ellipsis: at width 5, "abcdefg" keeps "abcd". A
            // two-column character that would overrun is left out whole, and the padding, where
            // asked for, fills the gap.
            if (used + w > width - 1) break;
            used += w;
            at = next;
        }
        line.append(value.data(), at);
        if (width >= 1) {
            line += "\u2026";
            ++used;
        }
    } else {
        line += value;
    }
    if (pad) line.append(static_cast<std::size_t>(std::max(0, width - used)), ' ');
}

}  // namespace

// Only a reference to the zone is kept, so it must outlive the table. The header uses the zone's
// name as of now, not as of a record's time.
HistoryTable::HistoryTable(TextLanguage language, const LocalZone& zone) : m_zone(zone) {
    const std::wstring zoneName = utf8ToWide(zone.nameAt(history::wallClockMs()));
    for (const Column& column : columns()) {
        const std::string header = wideToUtf8(cliText(column.header, language, {zoneName}));
        m_shown.push_back({&column, utf8Columns(header), header});
    }
}

void HistoryTable::measure(const history::UpdateRecord& record) {
    for (Shown& s : m_shown) s.width = std::max(s.width, utf8Columns(s.column->value(record, m_zone)));
}

void HistoryTable::measure(const HistoryTable& other) {
    // Columns are paired by position, which is right only while neither table has been fitted,
    // because fit erases entries and shifts the rest.
    for (std::size_t i = 0; i < m_shown.size() && i < other.m_shown.size(); ++i) {
        m_shown[i].width = std::max(m_shown[i].width, other.m_shown[i].width);
    }
}

void HistoryTable::fit(std::optional<int> width) {
    if (!width) return;
    const auto total = [this] {
        int sum = 0;
        for (const Shown& s : m_shown) sum += s.width;
        return sum + kGap * static_cast<int>(m_shown.empty() ? 0 : m_shown.size() - 1);
    };
    // The columns go, least needed first, until the rest fits with the message at its narrowest; the
    // message then takes what room is left.
    const auto message = [this] {
        return std::find_if(m_shown.begin(), m_shown.end(), [](const Shown& s) { return s.column->narrows; });
    };
    const int naturalMessage = message() != m_shown.end() ? message()->width : 0;
    if (message() != m_shown.end()) message()->width = std::min(naturalMessage, kNarrowestMessage);
    // Example: widths 19, 10, 11, 15, 5, 8, 10 and a message cut from 50 to 12 add up to 90, and
    // seven gaps make 104. For 80 columns the station goes (92), then the duration (82), then the
    // firmware (65), each with its gap.
    while (total() > *width) {
        const auto dropped = std::max_element(m_shown.begin(), m_shown.end(), [](const Shown& a, const Shown& b) {
            return a.column->dropOrder < b.column->dropOrder;
        });
        if (dropped == m_shown.end() || dropped->column->dropOrder == 0) break;
        m_shown.erase(dropped);
    }
    // If the message is still shown, the loop ended because the rows fit, so the room left is not
    // negative. In the example above it gets 12 + 80 - 65 = 27 of its natural 50 columns.
    if (message() != m_shown.end()) message()->width = std::min(naturalMessage, message()->width + *width - total());
}

std::string HistoryTable::header() const {
    std::string line;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        const bool last = i + 1 == m_shown.size();
        appendCell(line, m_shown[i].header, m_shown[i].width, !last);
        if (!last) line.append(kGap, ' ');
    }
    return line;
}

void HistoryTable::appendRow(std::string& line, const history::UpdateRecord& record) const {
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        const bool last = i + 1 == m_shown.size();
        appendCell(line, m_shown[i].column->value(record, m_zone), m_shown[i].width, !last);
        if (!last) line.append(kGap, ' ');
    }
}

}  // namespace qzn::cli
