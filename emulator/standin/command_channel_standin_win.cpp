// Stand-in for the USB command-channel library, forwarding to the emulator core. Its functions use the
// standard Windows calling convention (the callee removes the arguments), as the maker's library does;
// declared here, not taken from the program's own declarations (platform/maker_abi.h), so that a
// program that declares them otherwise fails against this library as it would against the maker's.
// It exports nothing by itself: a module-definition file names the exports, plain names
// (command_channel_plain.def, the stand-in beside the program) or decorated ones (test fixtures).
#include <cstdint>

#include "emulator/standin/core_loader_win.h"

#define EXPORT extern "C"
#define STANDARD_CALL __stdcall

EXPORT std::int32_t STANDARD_CALL OvQZN900_GetConnectNum(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId,
                                                       std::int32_t flag) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->getConnectNum(buffer, size, productId, flag) : 0;
}

EXPORT std::int32_t STANDARD_CALL OvQZN900_GetSerial(std::uint32_t* serials, std::int32_t count, std::uint16_t productId,
                                                   std::int32_t flag) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->getSerial(serials, count, productId, flag) : 0;
}

EXPORT std::int32_t STANDARD_CALL OvQZN900_OpenUSBComm(std::uint32_t serial) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->openUSBComm(serial) : -20;
}

EXPORT std::int32_t STANDARD_CALL OvQZN900_ClearCommBuf(std::uint32_t serial, std::int32_t selector) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->clearCommBuf(serial, selector) : -20;
}

EXPORT std::int32_t STANDARD_CALL OvQZN900_SendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->sendComm(serial, data, size) : -20;
}

EXPORT std::int32_t STANDARD_CALL OvQZN900_RecvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size,
                                                  std::int32_t waitSeconds) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->recvComm(serial, buffer, size, waitSeconds) : -20;
}

EXPORT std::int32_t STANDARD_CALL OvQZN900_CloseComm(std::uint32_t serial) {
    const QznEmulatorCoreApi* core = qznEmulatorCore();
    return core ? core->closeCommChannel(serial) : -20;
}
