/*
 * Answers each interrupt of a command line run with one of three steps: request a stop, ask for
 * confirmation, or end the process. handleInterrupt lets InterruptFlow choose from the time and
 * from whether a sequence is running, then informs the user. Other code meets it through the stop
 * flag, the count of running sequences and the handling that an InterruptHandlingScope installs.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "cli/backends/interrupt_flow.h"
#include "cli/backends/interrupt_state.h"
#include "cli/texts/cli_texts.h"
#include "platform/text_convert.h"

namespace qzn::cli {

// Constant-initialised: it exists before any signal can arrive, without a guard in the handler.
constinit InterruptState g_interruptState;

namespace {

// The run's handling and the flow of its interrupts, for the thread that takes them one by one.
struct InterruptDesk {
    std::mutex mutex;
    InterruptHandling handling;
    InterruptFlow flow;
};

InterruptDesk& desk() {
    static InterruptDesk instance;
    return instance;
}

void show(const InterruptHandling& handling, const std::wstring& text) {
    if (handling.notice) {
        handling.notice(text);
        return;
    }
    // A line of its own, whatever the cursor was doing.
    std::string line = "\n";
    line += wideToUtf8(text);
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// A steady clock, so that setting the system time does not disturb the flow's timing.
std::uint64_t steadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

const std::atomic<bool>& stopRequest() { return g_interruptState.stop; }

void setSequenceRunning(bool running) {
    std::atomic<int>& count = g_interruptState.sequencesRunning;
    if (running) {
        count.fetch_add(1);
        return;
    }
    int now = count.load();
    // Never goes below 0, so an end without a start cannot cancel out the next start. A failed
    // exchange reloads now, and the loop tests it again.
    while (now > 0 && !count.compare_exchange_weak(now, now - 1)) {
    }
}

InterruptHandlingScope::InterruptHandlingScope(InterruptHandling handling) {
    std::lock_guard lock(desk().mutex);
    desk().handling = std::move(handling);
}

InterruptHandlingScope::~InterruptHandlingScope() {
    std::lock_guard lock(desk().mutex);
    // Goes back to empty handling, not to that of an earlier scope: later notices go to stderr and
    // no beforeEnd runs.
    desk().handling = {};
}

void handleInterrupt() {
    InterruptDesk& d = desk();
    // Held while notice and beforeEnd run, so neither may create or destroy an
    // InterruptHandlingScope, which locks the same mutex.
    std::lock_guard lock(d.mutex);
    // Read once, so that the flow's decision and the text shown rest on the same state.
    const bool writing = g_interruptState.sequencesRunning.load() > 0;
    const TextLanguage language = d.handling.language;
    switch (d.flow.onInterrupt(steadyMs(), writing)) {
        case InterruptFlow::Action::Stop:
            g_interruptState.stop.store(true);
            show(d.handling, cliText(writing ? CliText::InterruptWhileWriting : CliText::InterruptOtherwise, language));
            return;
        case InterruptFlow::Action::AskToConfirm:
            show(d.handling, cliText(CliText::InterruptConfirm, language, {std::to_wstring(kInterruptConfirmMs / 1000)}));
            return;
        case InterruptFlow::Action::End:
            break;
    }
    const bool midTransfer = d.flow.endedMidTransfer();
    if (midTransfer) show(d.handling, cliText(CliText::InterruptEnded, language));
    if (d.handling.beforeEnd) d.handling.beforeEnd(midTransfer);
    // Buffered output must be flushed here, since _Exit runs no destructors or exit handlers and
    // may drop it.
    std::fflush(nullptr);
    std::_Exit(kInterruptedExitCode);
}

}  // namespace qzn::cli
