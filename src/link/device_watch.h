#pragma once
// Seeing units arrive and leave without asking the bus over and over: the watch blocks in the system
// until a device of the units appears or goes, or until its wait is over. One implementation per way of
// watching (the kernel's device events, a folder of device links, the link's own port check);
// makeDeviceWatch picks this system's.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qzn {

class Clock;
class UsbSerialLink;

struct DeviceEvent {
    enum class Kind { Arrived, Left };
    Kind kind = Kind::Arrived;
    std::string device;      // the device's path ("/dev/ttyACM0", a --serial-ports path), or "port N"
    std::string place;       // where it is plugged in ("1-1.4.4"), where the watch can tell; else empty
    std::int32_t port = 0;   // the link's port number, where the watch has one; else 0
};

class DeviceWatch {
public:
    virtual ~DeviceWatch() = default;
    // Waits at most timeoutMs for devices to arrive or leave and returns what changed, in order; empty
    // when nothing did. The first wait reports every device already there as arrived. A device is
    // reported as arrived once until it has left.
    virtual std::vector<DeviceEvent> wait(std::uint32_t timeoutMs) = 0;
};

struct DeviceWatchOptions {
    std::string serialPorts;                   // a glob(7) pattern of device paths; empty: the USB identity
    std::string sysfsRoot = "/sys/class/tty";  // where the places of ttys are read
};

// The watch of this system: a folder watch for a pattern, the kernel's device events for the units'
// USB identity (Linux), or, where the system has neither, the link's port check. Null with `failure`
// filled in when the watch cannot be had (no event source, a pattern whose folder has wildcards).
std::unique_ptr<DeviceWatch> makeDeviceWatch(const DeviceWatchOptions& options, UsbSerialLink& link, Clock& clock,
                                             std::string& failure);

// The watch by the link's port check: at most twice a second it asks which ports are flagged and
// reports the difference. Portable, and the only one that sees the emulated units.
std::unique_ptr<DeviceWatch> makePortCheckWatch(UsbSerialLink& link, Clock& clock);

}  // namespace qzn
