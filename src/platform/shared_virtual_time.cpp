/*
 * Keeps a count of joined parties and a set of pending wake-up times under one mutex; whichever
 * call completes the set moves the clock.
 */
#include "platform/shared_virtual_time.h"

namespace qzn {

std::int64_t SharedVirtualTime::calendarSeconds() {
    return m_startSeconds + static_cast<std::int64_t>(m_nowMs.load() / 1000);
}

void SharedVirtualTime::sleepMs(std::uint32_t ms) {
    std::unique_lock lock(m_mutex);
    if (m_parties == 0) {
        m_nowMs.fetch_add(ms);
        m_moved.notify_all();
        return;
    }
    if (ms == 0) return;
    const std::uint64_t wakeup = m_nowMs.load() + ms;
    // With two parties at time 0, sleeps of 100 and 30 move time to 30; the first sleeps on until
    // 100.
    m_wakeups.insert(wakeup);
    moveOnIfAllAsleep();
    m_moved.wait(lock, [this, wakeup] { return m_nowMs.load() >= wakeup; });
}

void SharedVirtualTime::join() {
    std::lock_guard lock(m_mutex);
    ++m_parties;
}

void SharedVirtualTime::leave() {
    std::lock_guard lock(m_mutex);
    if (m_parties > 0) --m_parties;
    // The leaver may have been the last one awake, so the sleepers must be checked again.
    moveOnIfAllAsleep();
}

void SharedVirtualTime::moveOnIfAllAsleep() {
    if (m_wakeups.empty() || static_cast<int>(m_wakeups.size()) < m_parties) return;
    const std::uint64_t next = *m_wakeups.begin();
    m_nowMs.store(next);
    // Those woken are awake from now on: the next move waits until they sleep again.
    m_wakeups.erase(m_wakeups.begin(), m_wakeups.upper_bound(next));
    m_moved.notify_all();
}

}  // namespace qzn
