#pragma once
// What qzn900-update list shows of each port: a row of a table, or a JSON object. A port that does not
// open, or whose unit does not answer, is a row that says so.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <picojson.h>

#include "platform/texts.h"
#include "updater/unit_query.h"

namespace qzn::cli {

struct ListRow {
    std::int32_t port = 0;
    std::string device;        // the device's path, when the link has paths
    std::string whyNotOpened;  // the system's reason, when it tells one
    PortReading reading;
    // Set when another run is updating the unit: the id of its process (0 when it cannot be told).
    std::optional<std::int64_t> busyWith = std::nullopt;
    std::string busyCommand;  // that process's name, when the system tells it
    std::string claimError;   // why the unit cannot be claimed at all, when it cannot
};

// The power answer as the update's power check reads it: external power; a battery level enough for an
// update (3 or more) or too low; or nothing to tell from.
enum class PowerState { External, Battery, Low, Unknown };
PowerState powerState(const PortReading& reading, long& batteryLevel);

// Whether the unit runs the package's firmware version, compared as the update's version check does.
bool runsPackageVersion(const PortReading& reading, const std::wstring& packageVersion);

// The table, header first, in columns as wide as their widest cell, in fewer than columns columns:
// where the table would be wider, each port is a block of its own, a labelled value a line. A row that
// only says what is wrong wraps under its second column. packageVersion: the package's, when there is one.
std::vector<std::string> listTable(const std::vector<ListRow>& rows, const std::optional<std::wstring>& packageVersion,
                                   TextLanguage language = TextLanguage::English, int columns = 80);

// One row as an object (without "event").
picojson::object listRowJson(const ListRow& row, const std::optional<std::wstring>& packageVersion);

}  // namespace qzn::cli
