/*
 * Wraps another link and keeps one port open across several steps. While a port is held, opening
 * it hands out the kept handle and closing that handle does nothing, so steps that open and close
 * for themselves leave the device open. The mutex guards the held port and its handle; reads,
 * writes and flushes go straight to the wrapped link without it.
 */
#include "updater/port_hold.h"

#include "updater/step_port.h"

namespace qzn {

bool PortHoldingLink::hold(std::uint16_t port) {
    std::lock_guard lock(m_mutex);
    if (m_port == port && port != 0) return true;
    // The old port is closed before the new one is tried, so a failed hold leaves nothing held.
    // Port 0 takes this way too: it lets go and returns false.
    if (m_port != 0) m_link.closeComm(m_kept);
    m_port = 0;
    LinkHandle handle{};
    if (port == 0 || m_link.openComm(port, kLinkRxBufferSize, kLinkTxBufferSize, kLinkBaudRate, &handle) < 0) {
        return false;
    }
    m_port = port;
    m_kept = handle;
    return true;
}

void PortHoldingLink::letGo() {
    std::lock_guard lock(m_mutex);
    if (m_port == 0) return;
    m_link.closeComm(m_kept);
    m_port = 0;
    m_kept = LinkHandle{};
}

std::uint16_t PortHoldingLink::heldPort() const {
    std::lock_guard lock(m_mutex);
    return m_port;
}

std::int32_t PortHoldingLink::checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) {
    return m_link.checkPort(deviceId, flags);
}

std::int32_t PortHoldingLink::openComm(std::uint16_t port, std::int32_t rxBufferSize, std::int32_t txBufferSize,
                                       std::int32_t baudRate, LinkHandle* handle) {
    {
        std::lock_guard lock(m_mutex);
        if (m_port != 0 && port == m_port) {
            *handle = m_kept;
            return 0;
        }
    }
    return m_link.openComm(port, rxBufferSize, txBufferSize, baudRate, handle);
}

std::int32_t PortHoldingLink::flushComm(LinkHandle handle, std::int32_t which) { return m_link.flushComm(handle, which); }

std::int32_t PortHoldingLink::writeComm(LinkHandle handle, const std::uint8_t* data, std::int32_t size) {
    return m_link.writeComm(handle, data, size);
}

std::int32_t PortHoldingLink::readComm(LinkHandle handle, std::uint8_t* buffer, std::int32_t capacity) {
    return m_link.readComm(handle, buffer, capacity);
}

std::int32_t PortHoldingLink::closeComm(LinkHandle handle) {
    {
        std::lock_guard lock(m_mutex);
        // After a failed hold m_kept still has the closed handle's value, so m_port decides
        // whether it counts.
        if (m_port != 0 && handle == m_kept) return 0;  // the kept handle stays open until letGo
    }
    return m_link.closeComm(handle);
}

std::string PortHoldingLink::portPlace(std::uint16_t port) { return m_link.portPlace(port); }

void PortHoldingLink::waitReadable(LinkHandle handle, std::uint32_t maxMs, Clock& clock) {
    m_link.waitReadable(handle, maxMs, clock);
}

}  // namespace qzn
