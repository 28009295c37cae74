#pragma once
// The end of qzn900-update run: its outcome, exit code and final JSON object.
#include <cstdint>
#include <optional>
#include <string>

#include <picojson.h>

#include "package/package_sums.h"
#include "updater/update_session.h"

namespace qzn::cli {

struct RunSummary {
    // The final code of the sequence that ran last, or the discovery's or power check's result; -2 for
    // a package image that cannot be read; nothing when no code applies (bad usage, a bad control file).
    std::optional<std::int32_t> statusCode;
    std::string outcome = "failed";
    std::wstring text;
    unsigned messageNumber = 0;  // the text's number among the dialog's texts; 0 when it has none
    // Why, naming the path or the device, when the text alone does not say (a bad package, a unit that
    // could not be found or opened); empty otherwise.
    std::string reason;
    std::wstring unitSerial;         // SER as the unit wrote it, as printed on the unit
    std::uint32_t unitSerialNumber = 0;  // the same read as a hexadecimal number
    std::wstring unitFirmwareVersion;
    // The firmware version the unit reported before the update, when a search asked it (run --all and
    // run --unit ask every unit who it is first); empty when not known.
    std::wstring unitFirmwareVersionBefore;
    std::wstring unitBootVersion;
    bool bootLoaderUpdated = false;
    std::optional<bool> needGuidance;
    // A package that its SHA256SUMS does not vouch for: the file, and the digests of one that differs.
    std::optional<SumsCheck> sums;
};

// "success", "failed", "no-unit", "several-units", "power", "interrupted".
const char* outcomeName(UpdateOutcome outcome);

// 0 success, 1 failed, 2 bad-package / bad-usage, 3 no-unit / several-units / power, 130 interrupted.
int exitCodeOf(const std::string& outcome);

// The final object (without "event", which the JSON lines add).
picojson::object summaryJson(const RunSummary& summary);

// The summary of a run that never started: bad usage, with the message that says why.
RunSummary badUsage(const std::string& message);

}  // namespace qzn::cli
