#pragma once
// What the interrupt handlers share with the rest of the program: lock-free atomics only, so that a
// signal handler may touch them.
#include <atomic>

#include "cli/backends/interrupt.h"

namespace qzn::cli {

struct InterruptState {
    std::atomic<bool> stop{false};
    std::atomic<int> sequencesRunning{0};  // sequences writing a unit now
    std::atomic<int> signals{0};
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

extern constinit InterruptState g_interruptState;

}  // namespace qzn::cli
