/*
 * Opens, flushes and closes the port named in the update status, keeping the handle there for the
 * exchange; open must succeed before flush.
 */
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

void StepPort::close() {
    // Lets the destructor follow an explicit close without closing twice.
    if (!m_open) return;
    m_ctx.link.closeComm(m_ctx.status.linkHandle);
    m_open = false;
}

}  // namespace qzn
