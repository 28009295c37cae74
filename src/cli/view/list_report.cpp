#include "cli/view/list_report.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "cli/view/display_width.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

constexpr long kMinimumBatteryLevel = 3;

std::string portText(const ListRow& row) {
    return row.device.empty() ? "port " + std::to_string(row.port) : row.device;
}

std::string powerText(const PortReading& reading) {
    long level = 0;
    switch (powerState(reading, level)) {
        case PowerState::External: return "AC adapter";
        case PowerState::Battery: return "battery " + std::to_string(level);
        case PowerState::Low: return "battery " + std::to_string(level) + ", too low";
        case PowerState::Unknown: break;
    }
    return "unknown";
}

std::string stateText(const ListRow& row) {
    if (row.reading.state == PortReading::State::NotOpened) {
        return "cannot be opened" + (row.whyNotOpened.empty() ? "" : ": " + row.whyNotOpened);
    }
    return "no unit answers";
}

picojson::value textOrNull(const std::wstring& text) {
    return text.empty() ? picojson::value() : picojson::value(wideToUtf8(text));
}

}  // namespace

PowerState powerState(const PortReading& reading, long& batteryLevel) {
    batteryLevel = 0;
    if (!reading.powerAnswered || reading.ext.empty()) return PowerState::Unknown;
    if (reading.ext != L"0") return PowerState::External;
    if (reading.batt.empty()) return PowerState::Unknown;
    batteryLevel = std::wcstol(reading.batt.c_str(), nullptr, 10);
    return batteryLevel < kMinimumBatteryLevel ? PowerState::Low : PowerState::Battery;
}

bool runsPackageVersion(const PortReading& reading, const std::wstring& packageVersion) {
    return reading.state == PortReading::State::Answered && reading.hasFirmwareVersion &&
           reading.firmwareVersion == packageVersion;
}

std::vector<std::string> listTable(const std::vector<ListRow>& rows, const std::optional<std::wstring>& packageVersion) {
    std::vector<std::vector<std::string>> cells;
    std::vector<std::string> header{"PORT", "SERIAL", "FIRMWARE", "BOOT LOADER", "POWER"};
    if (packageVersion) header.push_back("PACKAGE " + wideToUtf8(*packageVersion));
    cells.push_back(header);
    for (const ListRow& row : rows) {
        const PortReading& r = row.reading;
        if (r.state != PortReading::State::Answered) {
            cells.push_back({portText(row), stateText(row)});
            continue;
        }
        std::vector<std::string> line{portText(row), r.serial.empty() ? "(none)" : wideToUtf8(r.serial),
                                      r.hasFirmwareVersion ? wideToUtf8(r.firmwareVersion) : "(none)",
                                      r.bootLoaderVersion.empty() ? "(none)" : wideToUtf8(r.bootLoaderVersion),
                                      powerText(r)};
        if (packageVersion) line.push_back(runsPackageVersion(r, *packageVersion) ? "runs it" : "to update");
        cells.push_back(line);
    }
    // A row that only says what is wrong runs on past the columns with its last cell.
    std::vector<int> widths(header.size(), 0);
    for (const auto& line : cells) {
        const std::size_t measured = line.size() < header.size() ? line.size() - 1 : line.size();
        for (std::size_t i = 0; i < measured; ++i) {
            widths[i] = std::max(widths[i], displayColumns(utf8ToWide(line[i])));
        }
    }
    std::vector<std::string> table;
    for (const auto& line : cells) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            if (i + 1 == line.size()) break;
            const int pad = widths[i] - displayColumns(utf8ToWide(line[i])) + 2;
            text.append(static_cast<std::size_t>(std::max(pad, 1)), ' ');
        }
        table.push_back(text);
    }
    return table;
}

picojson::object listRowJson(const ListRow& row, const std::optional<std::wstring>& packageVersion) {
    const PortReading& r = row.reading;
    const bool answered = r.state == PortReading::State::Answered;
    picojson::object object;
    object["port"] = picojson::value(static_cast<double>(row.port));
    object["device"] = row.device.empty() ? picojson::value() : picojson::value(row.device);
    object["state"] = picojson::value(std::string(answered                                  ? "answered"
                                                  : r.state == PortReading::State::NoAnswer ? "no-answer"
                                                                                            : "cannot-open"));
    object["reason"] = answered || row.whyNotOpened.empty() ? picojson::value() : picojson::value(row.whyNotOpened);
    object["serial"] = textOrNull(r.serial);
    object["firmwareVersion"] = answered && r.hasFirmwareVersion ? picojson::value(wideToUtf8(r.firmwareVersion))
                                                                 : picojson::value();
    object["bootLoaderVersion"] = textOrNull(r.bootLoaderVersion);
    long level = 0;
    const PowerState power = powerState(r, level);
    static const char* const kPower[] = {"external", "battery", "low", "unknown"};
    object["power"] = answered ? picojson::value(std::string(kPower[static_cast<int>(power)])) : picojson::value();
    const bool hasLevel = power == PowerState::Battery || power == PowerState::Low;
    object["battery"] = hasLevel ? picojson::value(static_cast<double>(level)) : picojson::value();
    object["packageVersion"] = packageVersion ? picojson::value(wideToUtf8(*packageVersion)) : picojson::value();
    object["runsPackageVersion"] =
        packageVersion && answered ? picojson::value(runsPackageVersion(r, *packageVersion)) : picojson::value();
    object["busy"] = picojson::value(row.busyWith.has_value());
    object["busyProcess"] =
        row.busyWith.value_or(0) > 0 ? picojson::value(static_cast<double>(*row.busyWith)) : picojson::value();
    return object;
}

}  // namespace qzn::cli
