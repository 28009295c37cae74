#pragma once
// The exported C functions of the unit maker's two libraries, written down once. The product binds them
// at run time (link/library_loader.h); the emulator's stand-in libraries export exactly these.
//
//   Ov900UsbSerialEx.dll  - USB virtual-serial link; C calling convention.
//   OvQZN900Comm.dll      - USB command channel; standard Windows calling convention (__stdcall).
//
// Every function returns a signed 32-bit result. Handles of the serial link are opaque pointers.
#include <cstdint>

#if defined(_WIN32)
#define QZN_STDCALL __stdcall
#else
#define QZN_STDCALL
#endif

extern "C" {

typedef void* Ov900Handle;

// deviceId: UTF-16 text "%04x-%04x" (vendor id, product id); flags: 256 bytes zeroed by the caller,
// flag k != 0 marks port k + 1. 0 = success.
typedef std::int32_t (*Ov900UsbSerialEx_CheckPort_t)(const char16_t* deviceId, std::uint8_t* flags);
// port: 1 to 256 (the low 16 bits of the port number). 0 or more = opened, handle set.
typedef std::int32_t (*Ov900UsbSerialEx_OpenComm_t)(std::uint16_t port, std::int32_t rxBufferSize,
                                                    std::int32_t txBufferSize, std::int32_t baudRate,
                                                    Ov900Handle* handle);
// which: 0 or 1. Result ignored by callers.
typedef std::int32_t (*Ov900UsbSerialEx_FlushComm_t)(Ov900Handle handle, std::int32_t which);
// Negative = failed.
typedef std::int32_t (*Ov900UsbSerialEx_WriteComm_t)(Ov900Handle handle, const std::uint8_t* data,
                                                     std::int32_t size);
// 0 = nothing received yet; otherwise the number of bytes placed in buffer.
typedef std::int32_t (*Ov900UsbSerialEx_ReadComm_t)(Ov900Handle handle, std::uint8_t* buffer,
                                                    std::int32_t capacity);
typedef std::int32_t (*Ov900UsbSerialEx_CloseComm_t)(Ov900Handle handle);

// buffer: 256 bytes zeroed, size 256, productId, flag 1. Number of connected units; 0 or less = none.
typedef std::int32_t(QZN_STDCALL* OvQZN900_GetConnectNum_t)(std::uint8_t* buffer, std::int32_t size,
                                                             std::uint16_t productId, std::int32_t flag);
// serials: 256 entries zeroed, count 256. 0 = failure; otherwise the array lists the units' serial numbers.
typedef std::int32_t(QZN_STDCALL* OvQZN900_GetSerial_t)(std::uint32_t* serials, std::int32_t count,
                                                         std::uint16_t productId, std::int32_t flag);
// Negative = error code; 0 or more = open.
typedef std::int32_t(QZN_STDCALL* OvQZN900_OpenUSBComm_t)(std::uint32_t serial);
// selector 1, then 0. Result ignored by callers.
typedef std::int32_t(QZN_STDCALL* OvQZN900_ClearCommBuf_t)(std::uint32_t serial, std::int32_t selector);
// Negative = error code.
typedef std::int32_t(QZN_STDCALL* OvQZN900_SendComm_t)(std::uint32_t serial, const std::uint8_t* data,
                                                        std::int32_t size);
// Negative = error code; otherwise the byte count of one answer frame at the start of buffer.
typedef std::int32_t(QZN_STDCALL* OvQZN900_RecvComm_t)(std::uint32_t serial, std::uint8_t* buffer,
                                                        std::int32_t size, std::int32_t waitSeconds);
typedef std::int32_t(QZN_STDCALL* OvQZN900_CloseComm_t)(std::uint32_t serial);

}  // extern "C"

namespace qzn {

// The N of a standard-call function's decorated export names ("_Name@N", "Name@N"): the bytes its
// arguments take on the 32-bit stack, 4 per pointer, 32-bit or 16-bit argument. A 32-bit library built
// without a module-definition file exports only those names. The same N is looked up on x64.
inline constexpr int kGetConnectNumArgBytes = 16;
inline constexpr int kGetSerialArgBytes = 16;
inline constexpr int kOpenUSBCommArgBytes = 4;
inline constexpr int kClearCommBufArgBytes = 8;
inline constexpr int kSendCommArgBytes = 12;
inline constexpr int kRecvCommArgBytes = 16;
inline constexpr int kCloseCommArgBytes = 4;

// The same sums worked out from the function types; equal to the ones above on a 32-bit build.
template <typename R, typename... Args>
constexpr int stackArgBytes(R(QZN_STDCALL*)(Args...)) {
    return (0 + ... + static_cast<int>((sizeof(Args) + 3) / 4 * 4));
}
#if defined(_WIN32) && !defined(_WIN64)
static_assert(stackArgBytes(OvQZN900_GetConnectNum_t{}) == kGetConnectNumArgBytes);
static_assert(stackArgBytes(OvQZN900_GetSerial_t{}) == kGetSerialArgBytes);
static_assert(stackArgBytes(OvQZN900_OpenUSBComm_t{}) == kOpenUSBCommArgBytes);
static_assert(stackArgBytes(OvQZN900_ClearCommBuf_t{}) == kClearCommBufArgBytes);
static_assert(stackArgBytes(OvQZN900_SendComm_t{}) == kSendCommArgBytes);
static_assert(stackArgBytes(OvQZN900_RecvComm_t{}) == kRecvCommArgBytes);
static_assert(stackArgBytes(OvQZN900_CloseComm_t{}) == kCloseCommArgBytes);
#endif

// The unit's USB identity, used in the device id text and on the command channel.
inline constexpr std::uint16_t kUnitVendorId = 0x3c79;
inline constexpr std::uint16_t kUnitProductId = 0x0900;
}  // namespace qzn
