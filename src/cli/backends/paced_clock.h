#pragma once
// The virtual clock of an emulated run, paced so that the run shows what a real-time run shows: the
// worker's time jumps ahead at every sleep, but a sleep waits (in real time, briefly) until the waiting
// loop has caught up with what the worker published. Without it the worker could restart the unit and
// confirm its version between two 10 ms looks of the loop, and the restart's status line never appear.
#include <chrono>
#include <functional>

#include "platform/clock.h"

namespace qzn::cli {

class PacedVirtualClock final : public Clock {
public:
    // caughtUp: true once the loop has shown what the worker published last; time: the virtual time the
    // sleeps move on (one run's own, or the time that several sessions share).
    PacedVirtualClock(std::function<bool()> caughtUp, Clock& time) : m_caughtUp(std::move(caughtUp)), m_time(time) {}

    std::int64_t calendarSeconds() override { return m_time.calendarSeconds(); }
    std::uint64_t tickMs() override { return m_time.tickMs(); }
    void sleepMs(std::uint32_t ms) override;

    // The longest real wait of one sleep: a loop that never catches up slows the run, never stops it.
    static constexpr std::chrono::milliseconds kMaxWait{2000};

private:
    std::function<bool()> m_caughtUp;
    Clock& m_time;
};

}  // namespace qzn::cli
