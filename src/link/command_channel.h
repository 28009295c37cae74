#pragma once
// The USB command-channel library as a C++ interface; one operation per exported function, same
// arguments and result conventions (see maker_abi.h). The serial number names the connection.
#include <cstdint>

namespace qzn {

class CommandChannel {
public:
    virtual ~CommandChannel() = default;
    virtual std::int32_t getConnectNum(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId,
                                       std::int32_t flag) = 0;
    virtual std::int32_t getSerial(std::uint32_t* serials, std::int32_t count, std::uint16_t productId,
                                   std::int32_t flag) = 0;
    virtual std::int32_t openUSBComm(std::uint32_t serial) = 0;
    virtual std::int32_t clearCommBuf(std::uint32_t serial, std::int32_t selector) = 0;
    virtual std::int32_t sendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) = 0;
    virtual std::int32_t recvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size,
                                  std::int32_t waitSeconds) = 0;
    virtual std::int32_t closeComm(std::uint32_t serial) = 0;
};

}  // namespace qzn
