// Stand-in for the USB-serial link library, forwarding to the emulator core.
#include "emulator/standin/core_loader_win.h"
#include "platform/maker_abi.h"

#define EXPORT extern "C" __declspec(dllexport)

EXPORT std::int32_t Ov900UsbSerialEx_CheckPort(const char16_t* deviceId, std::uint8_t* flags) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->checkPort(deviceId, flags) : -1;
}

EXPORT std::int32_t Ov900UsbSerialEx_OpenComm(std::uint16_t port, std::int32_t rxBufferSize, std::int32_t txBufferSize,
                                              std::int32_t baudRate, Ov900Handle* handle) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->openComm(port, rxBufferSize, txBufferSize, baudRate, handle) : -1;
}

EXPORT std::int32_t Ov900UsbSerialEx_FlushComm(Ov900Handle handle, std::int32_t which) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->flushComm(handle, which) : -1;
}

EXPORT std::int32_t Ov900UsbSerialEx_WriteComm(Ov900Handle handle, const std::uint8_t* data, std::int32_t size) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->writeComm(handle, data, size) : -1;
}

EXPORT std::int32_t Ov900UsbSerialEx_ReadComm(Ov900Handle handle, std::uint8_t* buffer, std::int32_t capacity) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->readComm(handle, buffer, capacity) : -1;
}

EXPORT std::int32_t Ov900UsbSerialEx_CloseComm(Ov900Handle handle) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->closeComm(handle) : -1;
}

// Compile-time check that the exports keep the types the product binds.
[[maybe_unused]] static const Ov900UsbSerialEx_CheckPort_t kCheckPort = &Ov900UsbSerialEx_CheckPort;
[[maybe_unused]] static const Ov900UsbSerialEx_OpenComm_t kOpenComm = &Ov900UsbSerialEx_OpenComm;
[[maybe_unused]] static const Ov900UsbSerialEx_FlushComm_t kFlushComm = &Ov900UsbSerialEx_FlushComm;
[[maybe_unused]] static const Ov900UsbSerialEx_WriteComm_t kWriteComm = &Ov900UsbSerialEx_WriteComm;
[[maybe_unused]] static const Ov900UsbSerialEx_ReadComm_t kReadComm = &Ov900UsbSerialEx_ReadComm;
[[maybe_unused]] static const Ov900UsbSerialEx_CloseComm_t kCloseComm = &Ov900UsbSerialEx_CloseComm;
