#pragma once
// Virtual time shared by parties that run side by side: the update sessions of several units at once,
// with the emulated units they talk to. Time moves only while every party sleeps on it, and then jumps
// to the earliest wake-up. So each party's sleeps take exactly as long as it asked, whatever the others
// do, as they would if it ran alone; a party that is busy holds time for all.
//
// A party is counted asleep while one of its threads sleeps here, so each party sleeps from one thread at
// a time (a session's steps run on one thread at a time). With no party joined, a sleep moves time on at
// once, as VirtualClock does.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/clock.h"

namespace qzn {

class SharedVirtualTime final : public Clock {
public:
    explicit SharedVirtualTime(std::int64_t startCalendarSeconds = 1'780'000'000) : m_startSeconds(startCalendarSeconds) {}

    std::int64_t calendarSeconds() override;
    std::uint64_t tickMs() override { return m_nowMs.load(); }
    void sleepMs(std::uint32_t ms) override;

    // A party joins before its first sleep and leaves when it is done, whichever way.
    void join();
    void leave();

    // One party's membership, left when it goes out of scope.
    class Party {
    public:
        explicit Party(SharedVirtualTime& time) : m_time(&time) {}
        Party(Party&& other) noexcept : m_time(other.m_time) { other.m_time = nullptr; }
        Party(const Party&) = delete;
        Party& operator=(const Party&) = delete;
        Party& operator=(Party&&) = delete;
        ~Party() {
            if (m_time) m_time->leave();
        }

    private:
        SharedVirtualTime* m_time;
    };
    // Joins, and hands the membership to whoever will leave.
    Party party() {
        join();
        return Party(*this);
    }

private:
    // With the lock held: when every party sleeps, time jumps to the earliest wake-up.
    void moveOnIfAllAsleep();

    std::int64_t m_startSeconds;
    std::atomic<std::uint64_t> m_nowMs{0};
    std::mutex m_mutex;
    std::condition_variable m_moved;
    int m_parties = 0;
    std::multiset<std::uint64_t> m_wakeups;  // of the threads asleep now
};

}  // namespace qzn
