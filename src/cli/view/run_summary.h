#pragma once
// The end of qzn900-update run: its outcome, exit code and final JSON object.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <picojson.h>

#include "package/package_sums.h"
#include "updater/update_session.h"

namespace qzn::cli {

// One cause of a run's end, shown as a line under the numbered text: a stable code for scripts
// ("permission", "busy", ...), the line in the run's language, and the device it is about (empty when
// it is about none).
struct ReasonLine {
    std::string code;
    std::wstring text;
    std::string device;
};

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
    // The same cause by cause, each a line of its own; reason is then these lines joined. Empty when
    // only reason is known.
    std::vector<ReasonLine> reasons;
    // Where the unit was found last: the link's port number (0: not found) and the device's path where
    // the link has paths.
    std::int32_t port = 0;
    std::string device;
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
    // An interrupt ended the run while a unit was being written: the unit holds a partial image.
    bool interruptedMidTransfer = false;
};

// The exit of a run that succeeded but could not write its update record.
inline constexpr int kRecordLostExitCode = 4;

// 0 success, skipped or planned (a dry run), 1 failed, 2 bad-package / bad-usage / older-package, 3 no-unit /
// several-units / power, 130 interrupted.
int exitCodeOf(const std::string& outcome);

// The final object (without "event", which the JSON lines add).
picojson::object summaryJson(const RunSummary& summary);

// A serial as the unit writes it (hexadecimal digits) read as a number; 0 when it is none.
std::uint32_t serialNumberOf(const std::wstring& serial);

// The reason lines as one text, as "reason" has always been: the lines joined by "; ".
std::string joinedReason(const std::vector<ReasonLine>& reasons);

// The summary of a run that never started: bad usage, with the message that says why.
RunSummary badUsage(const std::string& message);

}  // namespace qzn::cli
