#pragma once
// Time as the update steps see it: calendar seconds, a 64-bit millisecond tick count and sleeps.
// The steps take a Clock so that tests can run a 50-second reboot wait on a virtual clock in microseconds.
#include <atomic>
#include <cstdint>

namespace qzn {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00:00 UTC.
    virtual std::int64_t calendarSeconds() = 0;
    // Milliseconds since an arbitrary start, never wrapping.
    virtual std::uint64_t tickMs() = 0;
    virtual void sleepMs(std::uint32_t ms) = 0;
    // One pause of a loop that looks at `value` until it changes from `seen`: a sleep of ms. A clock that
    // only paces such a loop, while the work it waits for runs on virtual time, may end the pause as soon
    // as the value changes instead; the writer of the value then notifies (value.notify_all()).
    virtual void pollPause(std::uint32_t ms, const std::atomic<std::int32_t>& /*value*/, std::int32_t /*seen*/) {
        sleepMs(ms);
    }
};

// The machine's own clock.
class SystemClock final : public Clock {
public:
    std::int64_t calendarSeconds() override;
    std::uint64_t tickMs() override;
    void sleepMs(std::uint32_t ms) override;
};

// A clock that only moves when somebody sleeps on it (or a test advances it): a sleep returns at once
// after moving time forward. Safe to share between threads.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t startCalendarSeconds = 1'780'000'000) : m_startSeconds(startCalendarSeconds) {}
    std::int64_t calendarSeconds() override { return m_startSeconds + static_cast<std::int64_t>(m_nowMs.load() / 1000); }
    std::uint64_t tickMs() override { return m_nowMs.load(); }
    void sleepMs(std::uint32_t ms) override { advance(ms); }
    void advance(std::uint64_t ms) { m_nowMs.fetch_add(ms); }
    // Sum of all sleeps and advances so far.
    std::uint64_t elapsedMs() const { return m_nowMs.load(); }

private:
    std::int64_t m_startSeconds;
    std::atomic<std::uint64_t> m_nowMs{0};
};

}  // namespace qzn
