#include <windows.h>

#include "cli/backends/interrupt_state.h"

namespace qzn::cli {

namespace {

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI onConsoleEvent(DWORD event) {
    InterruptState& state = g_interruptState;
    if (state.signals.fetch_add(1) == 0) state.stop.store(true);
    handleInterrupt();
    if (event == CTRL_CLOSE_EVENT) {
        // The process ends when this returns; hold it while the sequence runs, as long as the system
        // lets us (a few seconds).
        while (state.sequencesRunning.load() > 0) Sleep(100);
    }
    return TRUE;
}

}  // namespace

void installInterruptHandlers() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace qzn::cli
