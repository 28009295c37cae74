#pragma once
// The end of qzn900-update run: its outcome, exit code and final JSON object.
#include <cstdint>
#include <optional>
#include <string>

#include <picojson.h>

#include "updater/update_session.h"

namespace qzn::cli {

struct RunSummary {
    std::optional<std::int32_t> statusCode;  // nothing: no run happened (bad usage)
    std::string outcome = "failed";
    std::wstring text;
    std::uint32_t unitSerial = 0;
    std::wstring unitBootVersion;
    bool bootLoaderUpdated = false;
    std::optional<bool> needGuidance;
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
