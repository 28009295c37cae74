#pragma once
// The USB-serial link library as a C++ interface; one operation per exported function, same arguments
// and result conventions (see maker_abi.h). Implemented by the loaded library on Windows and by the
// POSIX serial devices (both in link/), and by the emulator.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/clock.h"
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

    // Not one of the library's calls: waits, at most maxMs on `clock`, until bytes may have arrived on an
    // open link, so that a caller can read an answer as soon as it is there without reading in a loop.
    // The maker's library can only read at once, so a link that cannot tell comes back after a short step
    // and the caller reads again.
    virtual void waitReadable(LinkHandle, std::uint32_t maxMs, Clock& clock) {
        clock.sleepMs(std::min(maxMs, kReadablePollStepMs));
    }

    // Not one of the library's calls either: where the device of a port is plugged in, as the system names
    // the place (on Linux the USB path of the tty, "1-1.3"), which stays when the unit re-enumerates at
    // the same hub port. Empty where the link cannot tell (the maker's library, a pseudo-terminal).
    virtual std::string portPlace(std::uint16_t) { return {}; }

    static constexpr std::uint32_t kReadablePollStepMs = 1;
};

}  // namespace qzn
