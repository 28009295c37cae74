#pragma once
// What a watch has reported as there, so that a device seen twice (by the first look and by an event
// that raced it) is reported once, and a device that leaves is reported only when it had arrived.
#include <map>
#include <optional>
#include <string>

#include "link/device_watch.h"

namespace qzn {

class DevicePresence {
public:
    // The event to report for what was seen, or nothing when it changes nothing. A device that leaves
    // is reported with the place and port it arrived with, which the system may no longer tell.
    std::optional<DeviceEvent> note(DeviceEvent seen);
    bool has(const std::string& device) const { return m_present.count(device) != 0; }
    const std::map<std::string, DeviceEvent>& present() const { return m_present; }

private:
    std::map<std::string, DeviceEvent> m_present;
};

}  // namespace qzn
