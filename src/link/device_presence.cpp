/*
 * Turns sightings into changes by keeping the arrival event of each present device; repeated
 * arrivals and unknown departures give nothing.
 */
#include "link/device_presence.h"

namespace qzn {

std::optional<DeviceEvent> DevicePresence::note(DeviceEvent seen) {
    const auto known = m_present.find(seen.device);
    if (seen.kind == DeviceEvent::Kind::Arrived) {
        if (known != m_present.end()) return std::nullopt;
        m_present.emplace(seen.device, seen);
        return seen;
    }
    if (known == m_present.end()) return std::nullopt;
    // Copied first, because the erase destroys the stored event.
    DeviceEvent left = known->second;
    left.kind = DeviceEvent::Kind::Left;
    m_present.erase(known);
    return left;
}

}  // namespace qzn
