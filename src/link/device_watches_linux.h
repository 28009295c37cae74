#pragma once
// The watches of Linux, which makeDeviceWatch picks from; apart so that tests can give the udev watch a
// fake sysfs and the folder watch a folder of their own.
#if defined(__linux__)
#include <memory>
#include <string>

#include "link/device_watch.h"

namespace qzn {

// Paths matching pattern (glob(7), wildcards in the last part only) made and removed in its folder.
std::unique_ptr<DeviceWatch> makeFolderWatch(const std::string& pattern, std::string& failure);

// The kernel's device events for ttys whose USB device has the units' identity, with their places read
// under sysfsRoot (the /sys/class/tty of sysfs).
std::unique_ptr<DeviceWatch> makeUdevWatch(const std::string& sysfsRoot, std::string& failure);

}  // namespace qzn
#endif
