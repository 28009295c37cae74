#pragma once
// The wait that the Linux watches share: the first look at what is there, then poll(2) on the watch's
// descriptor until it has something that changes what is there, or the time is over. No busy loop: the
// process sleeps in the kernel until an event comes.
#if defined(__linux__)
#include <vector>

#include "link/device_presence.h"
#include "link/device_watch.h"

namespace qzn {

class DescriptorWatch : public DeviceWatch {
public:
    std::vector<DeviceEvent> wait(std::uint32_t timeoutMs) final;

protected:
    // The devices there already, looked at once, after the watch listens, so that a device that appears
    // meanwhile is seen by one or the other (and reported once: presence).
    virtual void lookFirst(std::vector<DeviceEvent>& changes) = 0;
    // The descriptor is readable: what it tells, as changes.
    virtual void readReady(std::vector<DeviceEvent>& changes) = 0;
    virtual int descriptor() const = 0;

    // Notes what was seen and adds it to changes when it changes what is there.
    void note(DeviceEvent seen, std::vector<DeviceEvent>& changes);

private:
    DevicePresence m_presence;
    bool m_lookedFirst = false;
};

}  // namespace qzn
#endif
