#include "cli/runs/bus_listing.h"

#include <optional>
#include <thread>

namespace qzn::cli {

BusListing listBus(UsbSerialLink& link, Clock& clock, SharedVirtualTime* sharedTime, bool withPower) {
    BusListing listing;
    std::uint8_t flags[256] = {};
    listing.checkPortResult = link.checkPort(unitDeviceId(), flags);
    if (listing.checkPortResult != 0) return listing;
    for (int k = 0; k < 256; ++k) {
        if (flags[k] != 0) listing.ports.push_back({k + 1, {}});
    }
    // Every party joins before any of them sleeps, so that virtual time waits for all.
    std::vector<std::optional<SharedVirtualTime::Party>> parties(listing.ports.size());
    if (sharedTime != nullptr) {
        for (auto& party : parties) party.emplace(sharedTime->party());
    }
    std::vector<std::thread> looks;
    for (std::size_t i = 0; i < listing.ports.size(); ++i) {
        looks.emplace_back([&, i] {
            ListedPort& listed = listing.ports[i];
            listed.reading = readUnitOnPort(link, clock, static_cast<std::uint16_t>(listed.port), withPower, nullptr);
            // Where it is plugged in, read while the unit that answered is there.
            if (listed.reading.state == PortReading::State::Answered) {
                listed.place = link.portPlace(static_cast<std::uint16_t>(listed.port));
            }
            parties[i].reset();
        });
    }
    for (std::thread& look : looks) look.join();
    return listing;
}

}  // namespace qzn::cli
