#pragma once
// The table of the HTML history report: every update, grouped by unit, each group headed by the unit's
// serial and the firmware it was last known to run, its updates newest first.
#include <ostream>
#include <string>

#include "cli/view/history_digest.h"
#include "platform/texts.h"

namespace qzn::cli {

// Written to out a unit at a time: a report of a hundred thousand updates is tens of megabytes.
void writeHistoryUnitsTableHtml(std::ostream& out, const HistoryDigest& digest, TextLanguage language);

// A recorded time "2026-12-16T06:30:07.123Z" as the report shows it, "2026-12-16 06:30:07" (to the
// minute when withSeconds is false); a time in another form as it stands.
std::string shownTime(const std::string& isoTime, bool withSeconds);

}  // namespace qzn::cli
