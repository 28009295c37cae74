#include <signal.h>
#include <unistd.h>

#include "cli/backends/interrupt_state.h"

namespace qzn::cli {

namespace {

// Async-signal-safe work only: atomics, write(2) and _exit(2).
extern "C" void onSignal(int) {
    InterruptState& state = g_interruptState;
    if (state.signals.fetch_add(1) > 0) _exit(kInterruptedExitCode);
    state.stop.store(true);
    const bool writing = state.sequencesRunning.load() > 0;
    const char* notice = writing ? kNoticeWhileWriting : kNoticeOtherwise;
    const std::size_t length = writing ? sizeof kNoticeWhileWriting - 1 : sizeof kNoticeOtherwise - 1;
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, notice, length);
}

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes of the serial devices and of the terminal go on after the handler.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace qzn::cli
