#pragma once
// qzn900-update history as a table: one row per update, its columns narrowed and the least needed ones
// left out until the rows fit the terminal.
#include <optional>
#include <string>
#include <vector>

#include <picojson.h>

#include "platform/texts.h"

namespace qzn::cli {

// The table's lines, header first; each at most width columns wide (nothing: no limit).
std::vector<std::wstring> historyTable(const std::vector<picojson::object>& records, std::optional<int> width,
                                       TextLanguage language);

}  // namespace qzn::cli
