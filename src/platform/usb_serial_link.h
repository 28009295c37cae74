#pragma once
// The USB-serial link library as a C++ interface; one operation per exported function, same arguments
// and result conventions (see maker_abi.h). Implemented by the loaded library on Windows, by the
// emulator, and by the POSIX serial backend.
#include <cstdint>
#include <string>

#include "platform/maker_abi.h"

namespace qzn {

using LinkHandle = Ov900Handle;

class UsbSerialLink {
public:
    virtual ~UsbSerialLink() = default;
    virtual std::int32_t checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) = 0;
    virtual std::int32_t openComm(std::uint16_t port, std::int32_t rxBufferSize, std::int32_t txBufferSize,
                                  std::int32_t baudRate, LinkHandle* handle) = 0;
    virtual std::int32_t flushComm(LinkHandle handle, std::int32_t which) = 0;
    virtual std::int32_t writeComm(LinkHandle handle, const std::uint8_t* data, std::int32_t size) = 0;
    virtual std::int32_t readComm(LinkHandle handle, std::uint8_t* buffer, std::int32_t capacity) = 0;
    virtual std::int32_t closeComm(LinkHandle handle) = 0;
};

}  // namespace qzn
