#pragma once
// Interrupting qzn900-update run: SIGINT, SIGTERM or SIGHUP (Ctrl+C, Ctrl+Break or closing the console on
// Windows). The first asks the update session to stop once the running sequence has ended, since a unit
// cut off in the middle of being written holds a partial image; what later ones do is InterruptFlow's
// (interrupt_flow.h): while a unit is being written, the run ends only on a confirmed request, with exit
// code 130. The signal state is process-wide by nature.
#include <atomic>
#include <functional>
#include <string>

#include "history/outcome.h"
#include "platform/texts.h"

namespace qzn::cli {

inline constexpr int kInterruptedExitCode = exitCodeOf(Outcome::Interrupted);

// Installs the handlers (once).
void installInterruptHandlers();

// Set by the first signal; the session reads it.
const std::atomic<bool>& stopRequest();

// A sequence starts (true) or ends (false) writing a unit: while any does, the notice of the first signal
// says so. Each start is followed by one end; with several units, sequences run side by side.
void setSequenceRunning(bool running);

// How a run shows the interrupts' notices, and what it writes before an interrupt ends it.
struct InterruptHandling {
    TextLanguage language = TextLanguage::English;
    // Shows a notice fitted to where it goes (the board of several units, the terminal); null: standard
    // error as it is.
    std::function<void(const std::wstring&)> notice;
    // Writes the run's last JSON line before the process ends; midTransfer: a unit was being written.
    std::function<void(bool midTransfer)> beforeEnd;
};

// Puts handling in place for as long as it lives (one at a time: a run).
class InterruptHandlingScope {
public:
    explicit InterruptHandlingScope(InterruptHandling handling);
    ~InterruptHandlingScope();
    InterruptHandlingScope(const InterruptHandlingScope&) = delete;
    InterruptHandlingScope& operator=(const InterruptHandlingScope&) = delete;
};

// One interrupt, on an ordinary thread (never inside a signal handler): the system's handlers pass each
// one here.
void handleInterrupt();

}  // namespace qzn::cli
