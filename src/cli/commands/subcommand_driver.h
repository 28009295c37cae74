#pragma once
// What every subcommand does the same way around its own work: reads its arguments, answers --help and
// --version, and turns bad usage into exit code 2 with its message and usage on standard error and, under
// --json, the one bad-usage result line that every subcommand writes.
#include <functional>

#include "cli/commands/cli_options.h"
#include "cli/commands/usage_texts.h"
#include "cli/view/json_lines.h"
#include "platform/texts.h"

namespace qzn::cli {

// A subcommand's own texts.
struct Subcommand {
    const char* name;  // as the command line names it: "qzn900-update <name>: <what was wrong>"
    HelpTopic topic;   // its usage, shown after a usage error that usage can help with, and its --help
    TextLanguage language;
};

// A command line as the subcommand read it: the options every subcommand takes, and the work to do with
// the rest. The work returns the exit code; events: where --json writes its lines, null without --json.
struct ReadCommandLine {
    CommonOptions common;
    std::function<int(JsonLines* events)> work;
};

// Reads the subcommand's arguments (argv[0] is its name) with read, which throws UsageError, and does
// the work unless --help or --version asked for something else. A UsageError out of the work ends the
// same way as one out of reading.
int driveSubcommand(const Subcommand& command, int argc, char** argv,
                    const std::function<ReadCommandLine(int argc, char** argv)>& read);

}  // namespace qzn::cli
