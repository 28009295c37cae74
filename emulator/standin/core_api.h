#pragma once
// The table of calls that the emulator core library hands to the two stand-in libraries, so that both
// serve the same units. Plain C types only: each library carries its own C++ runtime.
#include <cstdint>

extern "C" {

struct QznEmulatorCoreApi {
    // Serial link, same arguments and results as the exported functions.
    std::int32_t (*checkPort)(const char16_t* deviceId, std::uint8_t* flags);
    std::int32_t (*openComm)(std::uint16_t port, std::int32_t rx, std::int32_t tx, std::int32_t baud, void** handle);
    std::int32_t (*flushComm)(void* handle, std::int32_t which);
    std::int32_t (*writeComm)(void* handle, const std::uint8_t* data, std::int32_t size);
    std::int32_t (*readComm)(void* handle, std::uint8_t* buffer, std::int32_t capacity);
    std::int32_t (*closeComm)(void* handle);
    // Command channel.
    std::int32_t (*getConnectNum)(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId, std::int32_t flag);
    std::int32_t (*getSerial)(std::uint32_t* serials, std::int32_t count, std::uint16_t productId, std::int32_t flag);
    std::int32_t (*openUSBComm)(std::uint32_t serial);
    std::int32_t (*clearCommBuf)(std::uint32_t serial, std::int32_t selector);
    std::int32_t (*sendComm)(std::uint32_t serial, const std::uint8_t* data, std::int32_t size);
    std::int32_t (*recvComm)(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size, std::int32_t waitSeconds);
    std::int32_t (*closeCommChannel)(std::uint32_t serial);
};

// Exported by the core library under this name; never null.
typedef const QznEmulatorCoreApi* (*QznEmulatorCoreApiFn)();

}  // extern "C"

// The core library's file name; it lies beside the stand-in libraries.
#define QZN_EMULATOR_CORE_DLL L"qzn900_emulator_core.dll"
