#pragma once
// A session's link that keeps its unit's device open between the session's steps, from the search to
// the restart request, so that no other program opens the unit and writes to it in between (a device
// opened exclusively stays so only while it is open). The steps open and close the port as before;
// while the port is held, they are given the kept handle, which their close leaves open.
#include <cstdint>
#include <mutex>
#include <string>

#include "link/usb_serial_link.h"

namespace qzn {

class PortHoldingLink final : public UsbSerialLink {
public:
    explicit PortHoldingLink(UsbSerialLink& link) : m_link(link) {}
    ~PortHoldingLink() override { letGo(); }
    PortHoldingLink(const PortHoldingLink&) = delete;
    PortHoldingLink& operator=(const PortHoldingLink&) = delete;

    // Keeps port open from now on (and lets go of another port held before); false when it does not
    // open, for instance because another program has it.
    bool hold(std::uint16_t port);
    // Closes the kept handle: the unit restarts, or the session is over.
    void letGo();
    // The port held; 0 when none.
    std::uint16_t heldPort() const;

    std::int32_t checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) override;
    std::int32_t openComm(std::uint16_t port, std::int32_t rxBufferSize, std::int32_t txBufferSize,
                          std::int32_t baudRate, LinkHandle* handle) override;
    std::int32_t flushComm(LinkHandle handle, std::int32_t which) override;
    std::int32_t writeComm(LinkHandle handle, const std::uint8_t* data, std::int32_t size) override;
    std::int32_t readComm(LinkHandle handle, std::uint8_t* buffer, std::int32_t capacity) override;
    std::int32_t closeComm(LinkHandle handle) override;
    void waitReadable(LinkHandle handle, std::uint32_t maxMs, Clock& clock) override;
    // Where the unit on port is plugged in, as the link underneath tells it: holding the port changes
    // nothing of where the unit is.
    std::string portPlace(std::uint16_t port) override;

private:
    UsbSerialLink& m_link;
    mutable std::mutex m_mutex;
    std::uint16_t m_port = 0;  // 0: nothing is held
    LinkHandle m_kept{};
};

}  // namespace qzn
