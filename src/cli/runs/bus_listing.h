#pragma once
// The units on the bus: every candidate port of the link asked who is there (and, for a list, how it is
// powered), all ports at once, so that ten units take no longer than one.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/shared_virtual_time.h"
#include "link/usb_serial_link.h"
#include "updater/unit_query.h"

namespace qzn::cli {

struct ListedPort {
    std::int32_t port = 0;
    PortReading reading;
    std::string place;  // where a unit that answered is plugged in, where the link can tell (portPlace)
};

struct BusListing {
    std::int32_t checkPortResult = 0;  // not 0: the link's port check failed, and no port was looked at
    std::vector<ListedPort> ports;     // the candidate ports, in ascending order
};

// sharedTime: the virtual time of the clock, when it is shared (each port's look is then a party of it).
BusListing listBus(UsbSerialLink& link, Clock& clock, SharedVirtualTime* sharedTime, bool withPower);

}  // namespace qzn::cli
