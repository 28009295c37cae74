#pragma once
// The subcommands of qzn900-update. Each takes the arguments after its own name (argv[0] is the
// subcommand) and returns the process exit code: 0 success, 1 a failed update, 2 bad usage or a bad
// package, 3 no unit / several units / power refused, 130 interrupted. With several units: 0 every one
// succeeded, 1 any did not, 3 none was found.

#include "platform/texts.h"

namespace qzn::cli {

// language: the language of the texts, chosen once at start (the command's own lines follow it too).
int runInspectCommand(int argc, char** argv, TextLanguage language);
int runUpdateCommandLine(int argc, char** argv, TextLanguage language);
int runListCommand(int argc, char** argv, TextLanguage language);
int runSealCommand(int argc, char** argv, TextLanguage language);
int runHistoryCommand(int argc, char** argv, TextLanguage language);

}  // namespace qzn::cli
