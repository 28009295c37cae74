/*
 * Writes the digest's updates as an HTML table with one tbody for each unit: a heading row, then a
 * row for each of its updates. Text is gathered in a string and passed to the stream in large
 * pieces between units. Text taken from the records is escaped on its way into the string, while
 * the colours and the fixed markup go in directly.
 */
#include "cli/view/history_units_table.h"

#include "cli/texts/cli_texts.h"
#include "cli/view/history_outcomes.h"
#include "cli/view/html_text.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

constexpr const char* kNothing = "\xE2\x80\x94";  // an em dash in an empty cell

std::string text(CliText id, TextLanguage language, std::initializer_list<std::wstring_view> values = {}) {
    return wideToUtf8(cliText(id, language, values));
}

// The content goes in unchanged, so the caller must have escaped it already; className must be
// plain text too.
std::string cell(const std::string& escapedContent, const char* className = nullptr) {
    return std::string("<td") + (className ? std::string(" class=\"") + className + "\"" : "") + ">" + escapedContent +
           "</td>";
}

std::string firmwareChange(const UpdateRecordView& record) {
    if (record.firmwareBefore.empty() && record.firmwareAfter.empty()) return kNothing;
    const auto side = [](const std::string& version) { return version.empty() ? std::string("?") : htmlEscaped(version); };
    return side(record.firmwareBefore) + " \xE2\x86\x92 " + side(record.firmwareAfter);
}

std::string unitHeading(const UnitHistory& unit, TextLanguage language) {
    // The heading spans the whole row, so the colspan must equal the number of columns in the
    // header that writeHistoryUnitsTableHtml writes.
    std::string out = "<tr class=\"unit-head\"><th colspan=\"6\"><span class=\"serial\">";
    out += unit.serial.empty() ? htmlEscaped(text(CliText::ReportUnknownUnit, language)) : htmlEscaped(unit.serial);
    out += "</span> <span class=\"firmware\" data-firmware=\"" + htmlEscaped(unit.lastFirmware) + "\">";
    if (unit.lastFirmware.empty()) {
        out += htmlEscaped(text(CliText::ReportUnitFirmwareUnknown, language));
    } else {
        out += htmlEscaped(text(CliText::ReportUnitLastFirmware, language,
                                {utf8ToWide(unit.lastFirmware), utf8ToWide(shownTime(unit.lastFirmwareTime, false))}));
    }
    out += "</span>";
    if (unit.partialImage) {
        out += " <span class=\"warning\">" + htmlEscaped(text(CliText::ReportUnitPartialImage, language)) + "</span>";
    }
    out += "</th></tr>\n";
    return out;
}

// Piece by piece into the table's text: a long history has a hundred thousand rows.
void appendUpdateRow(std::string& out, const UpdateRecordView& record, const OutcomeLook& look) {
    out += "<tr data-outcome=\"";
    appendHtmlEscaped(out, record.outcome);
    out += "\"><td class=\"time\">";
    appendHtmlEscaped(out, shownTime(record.time, true));
    out += "</td><td title=\"";
    appendHtmlEscaped(out, record.message);
    out += "\"><span class=\"chip\" style=\"background:" + look.colour + ";color:" + look.ink + "\">";
    appendHtmlEscaped(out, look.label);
    out += "</span></td>";
    out += cell(record.statusCode ? std::to_string(*record.statusCode) : kNothing, "number");
    out += cell(firmwareChange(record));
    out += "<td>";
    if (record.station.empty()) out += kNothing; else appendHtmlEscaped(out, record.station);
    out += "</td><td class=\"path\">";
    if (record.package.empty()) out += kNothing; else appendHtmlEscaped(out, record.package);
    out += "</td></tr>\n";
}

}  // namespace

std::string shownTime(const std::string& isoTime, bool withSeconds) {
    // A time that cannot be read is returned whole, so the fixed positions below are applied only
    // to a time that was parsed. In "2026-12-16T06:30:07.123Z" 19 characters reach the seconds, 16
    // the minutes, and position 10 holds the T that becomes a blank.
    if (!utcMilliseconds(isoTime)) return isoTime;
    std::string shown(isoTime, 0, withSeconds ? 19 : 16);
    shown[10] = ' ';
    return shown;
}

void writeHistoryUnitsTableHtml(std::ostream& stream, const HistoryDigest& digest, TextLanguage language) {
    // Shared by all units, so the label of an outcome is looked up and converted once for the
    // whole table.
    OutcomeLooks looks(language);
    std::string out = "<table class=\"updates\">\n<thead><tr>";
    for (CliText column : {CliText::ReportColumnTime, CliText::ReportColumnOutcome, CliText::ReportColumnStatus,
                           CliText::ReportColumnFirmware, CliText::ReportColumnStation, CliText::ReportColumnPackage}) {
        // The report's times are all UTC, its days UTC days.
        out += "<th>" + htmlEscaped(text(column, language, {L"UTC"})) + "</th>";
    }
    out += "</tr></thead>\n";
    for (const UnitHistory& unit : digest.units) {
        out += "<tbody class=\"unit\" data-serial=\"" + htmlEscaped(unit.serial) + "\">\n";
        out += unitHeading(unit, language);
        // The entries are indexes into digest.records, walked from the back so that the last one
        // in the list becomes the unit's top row.
        for (auto it = unit.records.rbegin(); it != unit.records.rend(); ++it) {
            const UpdateRecordView& record = digest.records[*it];
            appendUpdateRow(out, record, looks.of(record.outcome));
        }
        out += "</tbody>\n";
        // Checked only after a complete unit, so the string can grow past 65536 bytes by the size
        // of one unit. Clearing it after the write keeps memory from growing with the whole
        // history.
        if (out.size() >= (1u << 16)) {
            stream << out;
            out.clear();
        }
    }
    out += "</table>\n";
    stream << out;
}

}  // namespace qzn::cli
