#pragma once
// Interrupting qzn900-update run: the first SIGINT, SIGTERM or SIGHUP (Ctrl+C, Ctrl+Break or closing the
// console on Windows) asks the update session to stop once the running sequence has ended, since a unit
// cut off in the middle of being written may not start again; a second one ends the process at once
// with exit code 130. The signal state is process-wide by nature.
#include <atomic>

namespace qzn::cli {

inline constexpr int kInterruptedExitCode = 130;

// Installs the handlers (once).
void installInterruptHandlers();

// Set by the first signal; the session reads it.
const std::atomic<bool>& stopRequest();

// A sequence starts (true) or ends (false) writing a unit: while any does, the notice of the first signal
// says so. Each start is followed by one end; with several units, sequences run side by side.
void setSequenceRunning(bool running);

}  // namespace qzn::cli
