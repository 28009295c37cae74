/*
 * Fills HistoryOptions from the command line and resolves it to a folder. takeHistoryOption
 * returns false for an argument it does not know, so an option loop can offer it elsewhere.
 */
#include "cli/commands/history_options.h"

#include "cli/texts/cli_texts.h"
#include "history/journal_place.h"

namespace qzn::cli {

bool takeHistoryOption(ArgReader& args, HistoryOptions& options, bool allowOff) {
    std::string text;
    if (args.value("--history", text)) {
        if (text.empty()) throw UsageError(CliText::UsageHistoryFolder, {});
        options.dir = text;
        return true;
    }
    if (allowOff && args.is("--no-history")) {
        options.off = true;
        return true;
    }
    return false;
}

// Ignores options.off, so a caller that honours --no-history has to look at that flag itself.
std::optional<std::filesystem::path> historyFolder(const HistoryOptions& options) {
    return history::journalFolder(options.dir);
}

}  // namespace qzn::cli
