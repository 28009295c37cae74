#pragma once
// What each interrupt of a run means, from the first on. The first asks the run to stop once the running
// sequence has ended, since a unit cut off in the middle of being written holds a partial image. A
// second while a unit is being written does not end the run yet: it says what ending now leaves and asks
// for a third within a few seconds, so that an impatient double Ctrl+C does not cut a transfer short by
// accident. A later one within that time ends the run; once the time is over, the next one asks again.
// When no unit is being written, a second interrupt ends the run at once.
#include <cstdint>
#include <optional>

namespace qzn::cli {

// How long a third interrupt has to confirm the second.
inline constexpr std::uint64_t kInterruptConfirmMs = 5000;

class InterruptFlow {
public:
    enum class Action {
        Stop,            // the first: stop once the running sequences have ended
        AskToConfirm,    // a unit is being written: ask for one more within kInterruptConfirmMs
        End,             // end the run now
    };

    // One interrupt at nowMs (any steady clock's milliseconds); writing: a sequence is writing a unit.
    Action onInterrupt(std::uint64_t nowMs, bool writing);

    // The run was ended while a unit was being written (End with writing).
    bool endedMidTransfer() const { return m_endedMidTransfer; }

private:
    int m_interrupts = 0;
    std::optional<std::uint64_t> m_askedAt;  // when the last confirmation was asked for
    bool m_endedMidTransfer = false;
};

}  // namespace qzn::cli
