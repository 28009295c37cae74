/*
 * Picks one action per interrupt from the running count, the writing flag and the time of the last
 * question.
 */
#include "cli/backends/interrupt_flow.h"

namespace qzn::cli {

InterruptFlow::Action InterruptFlow::onInterrupt(std::uint64_t nowMs, bool writing) {
    ++m_interrupts;
    if (m_interrupts == 1) return Action::Stop;
    if (!writing) return Action::End;
    // Asked at 1000 ms, an interrupt at 6000 still ends the run; one at 6001 asks again.
    if (m_askedAt && nowMs - *m_askedAt <= kInterruptConfirmMs) {
        m_endedMidTransfer = true;
        return Action::End;
    }
    m_askedAt = nowMs;
    return Action::AskToConfirm;
}

}  // namespace qzn::cli
