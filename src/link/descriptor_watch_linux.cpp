/*
 * Sleeps until the descriptor brings a change or the time is over. The first look and the later
 * events both pass through note(), so they share one m_presence and a device found by both is
 * reported once.
 */
#if defined(__linux__)
#include "link/descriptor_watch_linux.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace qzn {

std::vector<DeviceEvent> DescriptorWatch::wait(std::uint32_t timeoutMs) {
    std::vector<DeviceEvent> changes;
    if (!m_lookedFirst) {
        m_lookedFirst = true;
        lookFirst(changes);
        if (!changes.empty()) return changes;
    }
    // A fixed end, so that interrupted polls and events without a change do not lengthen the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd polled{descriptor(), POLLIN, 0};
        const int ready = ::poll(&polled, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno != EINTR) return changes;
        // Events of devices that are not the units' change nothing: the wait goes on.
        if (ready > 0) readReady(changes);
        // left was taken before the poll, so a timeout of 0 still polls once.
        if (!changes.empty() || left.count() <= 0) return changes;
    }
}

void DescriptorWatch::note(DeviceEvent seen, std::vector<DeviceEvent>& changes) {
    if (auto change = m_presence.note(std::move(seen))) changes.push_back(std::move(*change));
}

}  // namespace qzn
#endif
