#include "cli/interrupt_state.h"

namespace qzn::cli {

// Constant-initialised: it exists before any signal can arrive, without a guard in the handler.
constinit InterruptState g_interruptState;

const std::atomic<bool>& stopRequest() { return g_interruptState.stop; }

void setSequenceRunning(bool running) { g_interruptState.sequenceRunning.store(running); }

}  // namespace qzn::cli
