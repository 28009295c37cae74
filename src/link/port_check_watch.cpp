// The watch by the link's port check, for the maker's library (which tells of no device events that
// reach a console program without a window) and for emulated units: the ports flagged at one look
// against those of the look before.
#include <cstdio>
#include <string>

#include "link/device_presence.h"
#include "link/device_watch.h"
#include "platform/clock.h"
#include "platform/maker_abi.h"
#include "link/usb_serial_link.h"

namespace qzn {

namespace {

// Twice a second: a unit is seen well within a second of its arrival, and the library's check, which
// walks the system's device list, runs rarely enough to cost nothing worth measuring.
constexpr std::uint32_t kLookPeriodMs = 500;

std::u16string deviceIdOfUnits() {
    char text[16] = {};
    std::snprintf(text, sizeof text, "%04x-%04x", static_cast<unsigned>(kUnitVendorId),
                  static_cast<unsigned>(kUnitProductId));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

class PortCheckWatch final : public DeviceWatch {
public:
    PortCheckWatch(UsbSerialLink& link, Clock& clock) : m_link(link), m_clock(clock) {}

    std::vector<DeviceEvent> wait(std::uint32_t timeoutMs) override {
        const std::uint64_t start = m_clock.tickMs();
        for (;;) {
            if (!m_looked || m_clock.tickMs() >= m_lastLookMs + kLookPeriodMs) {
                std::vector<DeviceEvent> changes = look();
                if (!changes.empty()) return changes;
            }
            const std::uint64_t now = m_clock.tickMs();
            const std::uint64_t end = start + timeoutMs;
            if (now >= end) return {};
            const std::uint64_t nextLook = m_lastLookMs + kLookPeriodMs;
            m_clock.sleepMs(static_cast<std::uint32_t>((nextLook < end ? nextLook : end) - now));
        }
    }

private:
    std::vector<DeviceEvent> look() {
        m_looked = true;
        m_lastLookMs = m_clock.tickMs();
        std::uint8_t flags[256] = {};
        // A failed check tells nothing about the ports: what was there stays.
        if (m_link.checkPort(m_deviceId, flags) < 0) return {};
        std::vector<DeviceEvent> changes;
        for (int port = 1; port <= 256; ++port) {
            const std::string device = "port " + std::to_string(port);
            const bool flagged = flags[port - 1] != 0;
            if (flagged == m_presence.has(device)) continue;
            DeviceEvent seen{flagged ? DeviceEvent::Kind::Arrived : DeviceEvent::Kind::Left, device, {}, port};
            if (flagged) seen.place = m_link.portPlace(static_cast<std::uint16_t>(port));
            if (auto change = m_presence.note(std::move(seen))) changes.push_back(std::move(*change));
        }
        return changes;
    }

    UsbSerialLink& m_link;
    Clock& m_clock;
    const std::u16string m_deviceId = deviceIdOfUnits();
    DevicePresence m_presence;
    bool m_looked = false;
    std::uint64_t m_lastLookMs = 0;
};

}  // namespace

std::unique_ptr<DeviceWatch> makePortCheckWatch(UsbSerialLink& link, Clock& clock) {
    return std::make_unique<PortCheckWatch>(link, clock);
}

}  // namespace qzn
