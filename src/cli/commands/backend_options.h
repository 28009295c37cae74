#pragma once
// Reading the options that choose what qzn900-update talks to (BackendOptions, run_backend.h) from the
// command line of run and list.
#include "cli/backends/run_backend.h"
#include "cli/commands/cli_options.h"

namespace qzn::cli {

// Takes the argument at args into options when it is one of the backend's options.
bool takeBackendOption(ArgReader& args, BackendOptions& options);

// Throws UsageError for options that do not go together.
void checkBackendOptions(const BackendOptions& options);

}  // namespace qzn::cli
