// Stand-in for the USB-serial link library, forwarding to the emulator core. Its functions use the C
// calling convention (the caller removes the arguments), as the maker's library does; declared here,
// not taken from the program's own declarations (platform/maker_abi.h), so that a program that
// declares them otherwise fails against this library as it would against the maker's.
#include <cstdint>

#include "emulator/standin/core_loader_win.h"

#define EXPORT extern "C" __declspec(dllexport)

EXPORT std::int32_t Ov900UsbSerialEx_CheckPort(const char16_t* deviceId, std::uint8_t* flags) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->checkPort(deviceId, flags) : -1;
}

EXPORT std::int32_t Ov900UsbSerialEx_OpenComm(std::uint16_t port, std::int32_t rxBufferSize, std::int32_t txBufferSize,
                                              std::int32_t baudRate, void** handle) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->openComm(port, rxBufferSize, txBufferSize, baudRate, handle) : -1;
}

EXPORT std::int32_t Ov900UsbSerialEx_FlushComm(void* handle, std::int32_t which) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->flushComm(handle, which) : -1;
}

EXPORT std::int32_t Ov900UsbSerialEx_WriteComm(void* handle, const std::uint8_t* data, std::int32_t size) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->writeComm(handle, data, size) : -1;
}

EXPORT std::int32_t Ov900UsbSerialEx_ReadComm(void* handle, std::uint8_t* buffer, std::int32_t capacity) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->readComm(handle, buffer, capacity) : -1;
}

EXPORT std::int32_t Ov900UsbSerialEx_CloseComm(void* handle) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->closeComm(handle) : -1;
}
