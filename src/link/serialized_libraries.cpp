/*
 * Forwards each call to the wrapped library with arguments and result unchanged, holding the
 * wrapper's mutex until the library returns; the wait for readable bytes is the exception and
 * takes no lock. The mutex belongs to the wrapper object, so sessions exclude each other only when
 * they share the same wrapper. The wrapper owns the library, which must not be null, since no call
 * checks it.
 */
#include "link/serialized_libraries.h"

namespace qzn {

// The flags are filled while the lock is held. It covers this one call only: another session may
// get in between a checkPort and the openComm that follows it.
std::int32_t SerializedUsbSerialLink::checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) {
    std::lock_guard lock(m_mutex);
    return m_library->checkPort(deviceId, flags);
}

std::int32_t SerializedUsbSerialLink::openComm(std::uint16_t port, std::int32_t rxBufferSize,
                                               std::int32_t txBufferSize, std::int32_t baudRate, LinkHandle* handle) {
    std::lock_guard lock(m_mutex);
    return m_library->openComm(port, rxBufferSize, txBufferSize, baudRate, handle);
}

std::int32_t SerializedUsbSerialLink::flushComm(LinkHandle handle, std::int32_t which) {
    std::lock_guard lock(m_mutex);
    return m_library->flushComm(handle, which);
}

std::int32_t SerializedUsbSerialLink::writeComm(LinkHandle handle, const std::uint8_t* data, std::int32_t size) {
    std::lock_guard lock(m_mutex);
    return m_library->writeComm(handle, data, size);
}

// The lock is taken anew for each read, so a session that reads repeatedly lets the others in
// between its reads.
std::int32_t SerializedUsbSerialLink::readComm(LinkHandle handle, std::uint8_t* buffer, std::int32_t capacity) {
    std::lock_guard lock(m_mutex);
    return m_library->readComm(handle, buffer, capacity);
}

std::int32_t SerializedUsbSerialLink::closeComm(LinkHandle handle) {
    std::lock_guard lock(m_mutex);
    return m_library->closeComm(handle);
}

std::string SerializedUsbSerialLink::portPlace(std::uint16_t port) {
    std::lock_guard lock(m_mutex);
    return m_library->portPlace(port);
}

// Waiting under the lock would stall the other sessions for up to maxMs. As nothing is locked
// here, the handle must stay open until the wait returns, and calls of other sessions may run in
// the library meanwhile.
void SerializedUsbSerialLink::waitReadable(LinkHandle handle, std::uint32_t maxMs, Clock& clock) {
    m_library->waitReadable(handle, maxMs, clock);
}

std::int32_t SerializedCommandChannel::getConnectNum(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId,
                                                     std::int32_t flag) {
    std::lock_guard lock(m_mutex);
    return m_library->getConnectNum(buffer, size, productId, flag);
}

std::int32_t SerializedCommandChannel::getSerial(std::uint32_t* serials, std::int32_t count, std::uint16_t productId,
                                                 std::int32_t flag) {
    std::lock_guard lock(m_mutex);
    return m_library->getSerial(serials, count, productId, flag);
}

std::int32_t SerializedCommandChannel::openUSBComm(std::uint32_t serial) {
    std::lock_guard lock(m_mutex);
    return m_library->openUSBComm(serial);
}

std::int32_t SerializedCommandChannel::clearCommBuf(std::uint32_t serial, std::int32_t selector) {
    std::lock_guard lock(m_mutex);
    return m_library->clearCommBuf(serial, selector);
}

std::int32_t SerializedCommandChannel::sendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) {
    std::lock_guard lock(m_mutex);
    return m_library->sendComm(serial, data, size);
}

// The lock is held through the library's own wait, so a long waitSeconds also delays sends and
// closes of other serials on this channel.
std::int32_t SerializedCommandChannel::recvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size,
                                                std::int32_t waitSeconds) {
    std::lock_guard lock(m_mutex);
    return m_library->recvComm(serial, buffer, size, waitSeconds);
}

std::int32_t SerializedCommandChannel::closeComm(std::uint32_t serial) {
    std::lock_guard lock(m_mutex);
    return m_library->closeComm(serial);
}

}  // namespace qzn
