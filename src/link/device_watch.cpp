#include "link/device_watch.h"

#if defined(__linux__)
#include "link/device_watches_linux.h"
#endif

namespace qzn {

std::unique_ptr<DeviceWatch> makeDeviceWatch(const DeviceWatchOptions& options, UsbSerialLink& link, Clock& clock,
                                             std::string& failure) {
#if defined(__linux__)
    (void)link;
    (void)clock;
    if (!options.serialPorts.empty()) return makeFolderWatch(options.serialPorts, failure);
    return makeUdevWatch(options.sysfsRoot, failure);
#else
    // Windows: the maker's library gives port numbers, which the port check tells directly (see
    // docs/architecture.md, link/).
    (void)options;
    (void)failure;
    return makePortCheckWatch(link, clock);
#endif
}

}  // namespace qzn
