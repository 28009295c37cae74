#include "updater/step_port.h"

namespace qzn {

bool StepPort::open() {
    UpdateStatus& status = m_ctx.status;
    const auto port = static_cast<std::uint16_t>(status.portNumber.load());
    if (m_ctx.link.openComm(port, kLinkRxBufferSize, kLinkTxBufferSize, kLinkBaudRate, &status.linkHandle) < 0) {
        return false;
    }
    m_open = true;
    return true;
}

void StepPort::flush() {
    m_ctx.link.flushComm(m_ctx.status.linkHandle, 0);
    m_ctx.link.flushComm(m_ctx.status.linkHandle, 1);
}

std::int32_t StepPort::write(const std::uint8_t* data, std::size_t size) {
    return m_ctx.link.writeComm(m_ctx.status.linkHandle, data, static_cast<std::int32_t>(size));
}

std::int32_t StepPort::read(std::uint8_t* buffer, std::int32_t capacity) {
    return m_ctx.link.readComm(m_ctx.status.linkHandle, buffer, capacity);
}

void StepPort::waitReadable(std::uint32_t maxMs) {
    m_ctx.link.waitReadable(m_ctx.status.linkHandle, maxMs, m_ctx.clock);
}

void StepPort::close() {
    if (!m_open) return;
    m_ctx.link.closeComm(m_ctx.status.linkHandle);
    m_open = false;
}

}  // namespace qzn
