#include "cli/backends/interrupt_state.h"

namespace qzn::cli {

// Constant-initialised: it exists before any signal can arrive, without a guard in the handler.
constinit InterruptState g_interruptState;

const std::atomic<bool>& stopRequest() { return g_interruptState.stop; }

void setSequenceRunning(bool running) {
    std::atomic<int>& count = g_interruptState.sequencesRunning;
    if (running) {
        count.fetch_add(1);
        return;
    }
    int now = count.load();
    while (now > 0 && !count.compare_exchange_weak(now, now - 1)) {
    }
}

}  // namespace qzn::cli
