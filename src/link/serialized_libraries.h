#pragma once
// The maker's libraries may be called from one thread at a time only. These wrappers let several
// update sessions share one loaded library: every call goes in under the library's lock, so calls of
// different threads never overlap, while each session's pauses and waits (outside the calls) still run
// side by side. A call that waits inside the library (a command-channel receive) holds the others of
// that library back for as long.
#include <memory>
#include <mutex>

#include "link/command_channel.h"
#include "link/usb_serial_link.h"

namespace qzn {

class SerializedUsbSerialLink final : public UsbSerialLink {
public:
    explicit SerializedUsbSerialLink(std::unique_ptr<UsbSerialLink> library) : m_library(std::move(library)) {}

    std::int32_t checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) override;
    std::int32_t openComm(std::uint16_t port, std::int32_t rxBufferSize, std::int32_t txBufferSize,
                          std::int32_t baudRate, LinkHandle* handle) override;
    std::int32_t flushComm(LinkHandle handle, std::int32_t which) override;
    std::int32_t writeComm(LinkHandle handle, const std::uint8_t* data, std::int32_t size) override;
    std::int32_t readComm(LinkHandle handle, std::uint8_t* buffer, std::int32_t capacity) override;
    std::int32_t closeComm(LinkHandle handle) override;
    // Not a call into the library: the wait runs outside the lock.
    void waitReadable(LinkHandle handle, std::uint32_t maxMs, Clock& clock) override;
    std::string portPlace(std::uint16_t port) override;

private:
    std::unique_ptr<UsbSerialLink> m_library;
    std::mutex m_mutex;
};

class SerializedCommandChannel final : public CommandChannel {
public:
    explicit SerializedCommandChannel(std::unique_ptr<CommandChannel> library) : m_library(std::move(library)) {}

    std::int32_t getConnectNum(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId,
                               std::int32_t flag) override;
    std::int32_t getSerial(std::uint32_t* serials, std::int32_t count, std::uint16_t productId,
                           std::int32_t flag) override;
    std::int32_t openUSBComm(std::uint32_t serial) override;
    std::int32_t clearCommBuf(std::uint32_t serial, std::int32_t selector) override;
    std::int32_t sendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) override;
    std::int32_t recvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size,
                          std::int32_t waitSeconds) override;
    std::int32_t closeComm(std::uint32_t serial) override;

private:
    std::unique_ptr<CommandChannel> m_library;
    std::mutex m_mutex;
};

}  // namespace qzn
