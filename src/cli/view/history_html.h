#pragma once
// qzn900-update history --html FILE: the update records as one page that a line supervisor can take in at
// a glance: the updates per day by outcome, the failure classes, the duration of each update and every
// update unit by unit. One self-contained HTML file: inline CSS and SVG, no script, nothing fetched.
#include <ostream>
#include <string>
#include <vector>

#include "cli/view/history_digest.h"
#include "history/update_record.h"

#include "platform/texts.h"

namespace qzn::cli {

// records: the journal's records, in any order. generatedAtUtc: the time the page
// names as its own (given, so that the same records make the same page).
void writeHistoryHtml(std::ostream& out, const std::vector<history::UpdateRecord>& records, TextLanguage language,
                      const std::string& generatedAtUtc);
// The same of records already worked out.
void writeHistoryHtml(std::ostream& out, const HistoryDigest& digest, TextLanguage language,
                      const std::string& generatedAtUtc);

}  // namespace qzn::cli
