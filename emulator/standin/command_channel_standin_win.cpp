// Stand-in for the USB command-channel library (standard calling convention), forwarding to the
// emulator core. Linked with --kill-at so that the 32-bit exports carry no @n decoration.
// Built with QZN_STANDIN_EXPORTS_BY_DEF, it exports nothing by itself: a module-definition file names
// the exports (the stand-in with decorated names only).
#include "emulator/standin/core_loader_win.h"
#include "platform/maker_abi.h"

#if defined(QZN_STANDIN_EXPORTS_BY_DEF)
#define EXPORT extern "C"
#else
#define EXPORT extern "C" __declspec(dllexport)
#endif

EXPORT std::int32_t QZN_STDCALL OvQZN900_GetConnectNum(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId,
                                                       std::int32_t flag) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->getConnectNum(buffer, size, productId, flag) : 0;
}

EXPORT std::int32_t QZN_STDCALL OvQZN900_GetSerial(std::uint32_t* serials, std::int32_t count, std::uint16_t productId,
                                                   std::int32_t flag) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->getSerial(serials, count, productId, flag) : 0;
}

EXPORT std::int32_t QZN_STDCALL OvQZN900_OpenUSBComm(std::uint32_t serial) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->openUSBComm(serial) : -20;
}

EXPORT std::int32_t QZN_STDCALL OvQZN900_ClearCommBuf(std::uint32_t serial, std::int32_t selector) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->clearCommBuf(serial, selector) : -20;
}

EXPORT std::int32_t QZN_STDCALL OvQZN900_SendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->sendComm(serial, data, size) : -20;
}

EXPORT std::int32_t QZN_STDCALL OvQZN900_RecvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size,
                                                  std::int32_t waitSeconds) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->recvComm(serial, buffer, size, waitSeconds) : -20;
}

EXPORT std::int32_t QZN_STDCALL OvQZN900_CloseComm(std::uint32_t serial) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->closeCommChannel(serial) : -20;
}

// Compile-time check that the exports keep the types (and calling convention) the product binds.
[[maybe_unused]] static const OvQZN900_GetConnectNum_t kGetConnectNum = &OvQZN900_GetConnectNum;
[[maybe_unused]] static const OvQZN900_GetSerial_t kGetSerial = &OvQZN900_GetSerial;
[[maybe_unused]] static const OvQZN900_OpenUSBComm_t kOpenUSBComm = &OvQZN900_OpenUSBComm;
[[maybe_unused]] static const OvQZN900_ClearCommBuf_t kClearCommBuf = &OvQZN900_ClearCommBuf;
[[maybe_unused]] static const OvQZN900_SendComm_t kSendComm = &OvQZN900_SendComm;
[[maybe_unused]] static const OvQZN900_RecvComm_t kRecvComm = &OvQZN900_RecvComm;
[[maybe_unused]] static const OvQZN900_CloseComm_t kCloseComm = &OvQZN900_CloseComm;
