/*
 * Presents the ports and what was read from each, either as text for a terminal or as a JSON
 * object for each port. listTable builds the rows, measures them and falls back to listBlocks when
 * the columns do not fit; both take a unit's values from unitCells, so they show the same texts in
 * the same order. powerState and runsPackageVersion make the decisions that the text and the JSON
 * share. A port that did not answer gets one line of explanation in place of the values.
 */
#include "cli/view/list_report.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "cli/texts/cli_texts.h"
#include "cli/view/display_width.h"
#include "cli/view/text_wrap.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// The lowest level that still counts as battery power: 3 gives Battery, 2 gives Low.
constexpr long kMinimumBatteryLevel = 3;

std::string u8(const std::wstring& text) { return wideToUtf8(text); }

std::string portText(const ListRow& row, TextLanguage language) {
    return row.device.empty() ? u8(cliText(CliText::ListPort, language, {std::to_wstring(row.port)})) : row.device;
}

std::string powerText(const PortReading& reading, TextLanguage language) {
    long level = 0;
    switch (powerState(reading, level)) {
        case PowerState::External: return u8(cliText(CliText::ListPowerExternal, language));
        case PowerState::Battery: return u8(cliText(CliText::ListPowerBattery, language, {std::to_wstring(level)}));
        case PowerState::Low: return u8(cliText(CliText::ListPowerLow, language, {std::to_wstring(level)}));
        case PowerState::Unknown: break;
    }
    return u8(cliText(CliText::ListPowerUnknown, language));
}

// Meant for ports that did not answer: any state other than NotOpened is reported as no answer, so
// callers check for Answered first.
std::string stateText(const ListRow& row, TextLanguage language) {
    if (row.reading.state == PortReading::State::NotOpened) {
        return row.whyNotOpened.empty()
                   ? u8(cliText(CliText::ListCannotOpen, language))
                   : u8(cliText(CliText::ListCannotOpenWhy, language, {utf8ToWide(row.whyNotOpened)}));
    }
    return u8(cliText(CliText::ListNoAnswer, language));
}

std::string valueOrNone(const std::wstring& value, bool has, TextLanguage language) {
    // Both conditions count: a value without its flag and a flagged but empty value are each shown
    // as none.
    return has && !value.empty() ? u8(value) : u8(cliText(CliText::ListNone, language));
}

int columnsOf(const std::string& text) { return displayColumns(utf8ToWide(text)); }

picojson::value textOrNull(const std::wstring& text) {
    return text.empty() ? picojson::value() : picojson::value(wideToUtf8(text));
}

// The cells of a unit that answered: serial, firmware, boot loader, power and, with a package, whether it
// runs the package's version.
std::vector<std::string> unitCells(const ListRow& row, const std::optional<std::wstring>& packageVersion,
                                   TextLanguage language) {
    const PortReading& r = row.reading;
    // The order must match the labels in listBlocks and the header in listTable, which are paired
    // with these cells by position. Serial and boot loader have no flag of their own here, so only
    // an empty text makes them none.
    std::vector<std::string> cells{valueOrNone(r.serial, true, language),
                                   valueOrNone(r.firmwareVersion, r.hasFirmwareVersion, language),
                                   valueOrNone(r.bootLoaderVersion, true, language), powerText(r, language)};
    if (packageVersion) {
        cells.push_back(u8(cliText(runsPackageVersion(r, *packageVersion) ? CliText::ListRunsPackage : CliText::ListToUpdate,
                                   language)));
    }
    return cells;
}

void addWrapped(std::vector<std::string>& lines, const std::string& line, int columns) {
    for (const std::wstring& part : wrapLine(utf8ToWide(line), columns)) lines.push_back(u8(part));
}

std::string padded(std::string text, int columns) {
    // Counted in display columns because a byte count would misalign labels with accented or wide
    // characters. A text that is already wider gets no blanks.
    text.append(static_cast<std::size_t>(std::max(columns - columnsOf(text), 0)), ' ');
    return text;
}

// Each port a block: the port, then a labelled value a line.
std::vector<std::string> listBlocks(const std::vector<ListRow>& rows, const std::optional<std::wstring>& packageVersion,
                                    TextLanguage language, int columns) {
    std::vector<std::string> labels{u8(cliText(CliText::ListLabelSerial, language)),
                                    u8(cliText(CliText::ListLabelFirmware, language)),
                                    u8(cliText(CliText::ListLabelBootLoader, language)),
                                    u8(cliText(CliText::ListLabelPower, language))};
    // The same condition adds the fifth cell in unitCells, which keeps labels[i] valid for each
    // cell below.
    if (packageVersion) labels.push_back(u8(cliText(CliText::ListLabelPackage, language, {*packageVersion})));
    int labelColumns = 0;
    for (const std::string& label : labels) labelColumns = std::max(labelColumns, columnsOf(label));
    std::vector<std::string> lines;
    for (const ListRow& row : rows) {
        addWrapped(lines, portText(row, language), columns);
        if (row.reading.state != PortReading::State::Answered) {
            addWrapped(lines, "  " + stateText(row, language), columns);
            continue;
        }
        const std::vector<std::string> cells = unitCells(row, packageVersion, language);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // With labels up to 11 columns wide, a value starts after 2 + 11 + 2 = 15 columns, so
            // the values of a block line up.
            addWrapped(lines, "  " + padded(labels[i], labelColumns) + "  " + cells[i], columns);
        }
    }
    return lines;
}

}  // namespace

PowerState powerState(const PortReading& reading, long& batteryLevel) {
    // Set before any return, so the caller reads 0 unless the unit runs on battery.
    batteryLevel = 0;
    if (!reading.powerAnswered || reading.ext.empty()) return PowerState::Unknown;
    // External power decides first: the battery reading is looked at only when ext is exactly "0",
    // and a missing one then gives Unknown, not Low.
    if (reading.ext != L"0") return PowerState::External;
    if (reading.batt.empty()) return PowerState::Unknown;
    batteryLevel = std::wcstol(reading.batt.c_str(), nullptr, 10);
    return batteryLevel < kMinimumBatteryLevel ? PowerState::Low : PowerState::Battery;
}

bool runsPackageVersion(const PortReading& reading, const std::wstring& packageVersion) {
    // An exact comparison of the texts, with no ordering of versions: a newer firmware than the
    // package's counts as not running it, just as an older one does.
    return reading.state == PortReading::State::Answered && reading.hasFirmwareVersion &&
           reading.firmwareVersion == packageVersion;
}

std::vector<std::string> listTable(const std::vector<ListRow>& rows, const std::optional<std::wstring>& packageVersion,
                                   TextLanguage language, int columns) {
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> header{u8(cliText(CliText::ListHeadPort, language)), u8(cliText(CliText::ListHeadSerial, language)),
                                    u8(cliText(CliText::ListHeadFirmware, language)),
                                    u8(cliText(CliText::ListHeadBootLoader, language)),
                                    u8(cliText(CliText::ListHeadPower, language))};
    if (packageVersion) header.push_back(u8(cliText(CliText::ListHeadPackage, language, {*packageVersion})));
    cells.push_back(header);
    for (const ListRow& row : rows) {
        if (row.reading.state != PortReading::State::Answered) {
            cells.push_back({portText(row, language), stateText(row, language)});
            continue;
        }
        std::vector<std::string> line{portText(row, language)};
        for (std::string& cell : unitCells(row, packageVersion, language)) line.push_back(std::move(cell));
        cells.push_back(line);
    }
    // A row that only says what is wrong runs on past the columns with its last cell.
    std::vector<int> widths(header.size(), 0);
    for (const auto& line : cells) {
        // A port that did not answer has two cells, so only its port cell is measured. Its
        // explanation, often long, would otherwise widen the serial column for all rows and push
        // the table into blocks.
        const std::size_t measured = line.size() < header.size() ? line.size() - 1 : line.size();
        for (std::size_t i = 0; i < measured; ++i) widths[i] = std::max(widths[i], columnsOf(line[i]));
    }
    int tableColumns = 0;
    for (const int width : widths) tableColumns += width + 2;
    // The sum counts a gap after the last column too, hence the - 2, and one terminal column is
    // kept free. Widths 6, 10, 8, 8 and 12 sum to 44, with gaps 54, so the table is 52 wide: a
    // terminal of 53 columns shows it, one of 52 gets blocks.
    if (tableColumns - 2 > columns - 1) return listBlocks(rows, packageVersion, language, columns);
    std::vector<std::string> table;
    for (const auto& line : cells) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            // The last cell is not padded, so no row ends in blanks.
            if (i + 1 == line.size()) break;
            const int pad = widths[i] - columnsOf(line[i]) + 2;
            text.append(static_cast<std::size_t>(std::max(pad, 1)), ' ');
        }
        // The full rows fit by now, so this wraps only a long explanation that runs on past the
        // columns.
        addWrapped(table, text, columns);
    }
    return table;
}

// Each key is set whatever was read, with null for what is not known or does not apply, so a
// reader can rely on the same members for each port.
picojson::object listRowJson(const ListRow& row, const std::optional<std::wstring>& packageVersion) {
    const PortReading& r = row.reading;
    const bool answered = r.state == PortReading::State::Answered;
    picojson::object object;
    object["port"] = picojson::value(static_cast<double>(row.port));
    object["device"] = row.device.empty() ? picojson::value() : picojson::value(row.device);
    object["state"] = picojson::value(std::string(answered                                  ? "answered"
                                                  : r.state == PortReading::State::NoAnswer ? "no-answer"
                                                                                            : "cannot-open"));
    // Given only for a port that did not answer; a reason left in the row of an answering unit is
    // not passed on.
    object["reason"] = answered || row.whyNotOpened.empty() ? picojson::value() : picojson::value(row.whyNotOpened);
    object["serial"] = textOrNull(r.serial);
    object["firmwareVersion"] = answered && r.hasFirmwareVersion ? picojson::value(wideToUtf8(r.firmwareVersion))
                                                                 : picojson::value();
    object["bootLoaderVersion"] = textOrNull(r.bootLoaderVersion);
    long level = 0;
    const PowerState power = powerState(r, level);
    // Indexed by the value of PowerState, so the names must stay in the order of that enumeration.
    static const char* const kPower[] = {"external", "battery", "low", "unknown"};
    object["power"] = answered ? picojson::value(std::string(kPower[static_cast<int>(power)])) : picojson::value();
    // The level is 0 for External and Unknown, which would read as an empty battery, so those two
    // give null.
    const bool hasLevel = power == PowerState::Battery || power == PowerState::Low;
    object["battery"] = hasLevel ? picojson::value(static_cast<double>(level)) : picojson::value();
    object["packageVersion"] = packageVersion ? picojson::value(wideToUtf8(*packageVersion)) : picojson::value();
    // Null means there was nothing to compare, for want of a package or an answer. False also
    // covers a unit that answered without giving its firmware version.
    object["runsPackageVersion"] =
        packageVersion && answered ? picojson::value(runsPackageVersion(r, *packageVersion)) : picojson::value();
    object["busy"] = picojson::value(row.busyWith.has_value());
    // A port can be busy without a known process: busyWith holding 0 gives "busy" true and
    // "busyProcess" null.
    object["busyProcess"] =
        row.busyWith.value_or(0) > 0 ? picojson::value(static_cast<double>(*row.busyWith)) : picojson::value();
    object["busyCommand"] = row.busyCommand.empty() ? picojson::value() : picojson::value(row.busyCommand);
    object["claimError"] = row.claimError.empty() ? picojson::value() : picojson::value(row.claimError);
    return object;
}

}  // namespace qzn::cli
