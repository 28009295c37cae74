#pragma once
// The command's own help: the short usage shown with a usage error, and the whole help of --help, one
// line for each option and the exit codes (on Windows there is no manual page to look them up in).
namespace qzn::cli {

const char* programUsage();
const char* programHelp();
const char* runUsage();
const char* runHelp();
const char* listUsage();
const char* listHelp();
const char* inspectUsage();
const char* inspectHelp();
const char* historyUsage();
const char* historyHelp();

}  // namespace qzn::cli
