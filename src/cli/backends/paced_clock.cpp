/*
 * Holds the caller in real time until the view has caught up, then moves the virtual time on.
 */
#include "cli/backends/paced_clock.h"

#include <thread>

namespace qzn::cli {

void PacedVirtualClock::sleepMs(std::uint32_t ms) {
    const auto deadline = std::chrono::steady_clock::now() + kMaxWait;
    // Without a callback there is no pacing; the wait is measured on the steady clock, whatever
    // the virtual time reads.
    while (m_caughtUp && !m_caughtUp() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_time.sleepMs(ms);
}

}  // namespace qzn::cli
