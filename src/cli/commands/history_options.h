#pragma once
// Where run keeps its update records: --history DIR, --no-history, or the journal folder's own rule.
#include <filesystem>
#include <optional>
#include <string>

#include "cli/commands/cli_options.h"

namespace qzn::cli {

struct HistoryOptions {
    std::optional<std::string> dir;  // --history DIR
    bool off = false;                // --no-history (run only)
};

// Takes --history DIR (and, when allowOff, --no-history).
bool takeHistoryOption(ArgReader& args, HistoryOptions& options, bool allowOff);

// The journal folder the options and the environment choose; nothing when none can be found.
std::optional<std::filesystem::path> historyFolder(const HistoryOptions& options);

}  // namespace qzn::cli
