#pragma once
// Asking the unit on one port who it is (RUINF) and, when wanted, how it is powered (EBSTS): two
// requests that change nothing on the unit. This is how a unit is told from another when several are
// connected, and how the units are listed.
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "link/usb_serial_link.h"

namespace qzn {

class LogSink;

// The unit's USB identity as the link library's port check takes it: "%04x-%04x", vendor and product id.
std::u16string unitDeviceId();

struct PortReading {
    enum class State { NotOpened, NoAnswer, Answered };
    State state = State::NotOpened;
    // From the unit-information answer: SER as the unit wrote it, FWV without its two leading characters
    // (the version the update compares) and BOOTV; each empty when the field is missing or empty.
    std::wstring serial;
    bool hasFirmwareVersion = false;
    std::wstring firmwareVersion;
    std::wstring bootLoaderVersion;
    // From the power answer, when asked for and answered: EXT and BATT as the unit wrote them.
    bool powerAnswered = false;
    std::wstring ext;
    std::wstring batt;
};

// Opens port with a handle of its own (not the status record's), asks, and closes it again. Each answer
// is taken as soon as it is whole, within the half second that the update gives a unit-information
// answer; answers left over from an earlier exchange are passed over. trace: where the lines go (null:
// the process's log channel).
PortReading readUnitOnPort(UsbSerialLink& link, Clock& clock, std::uint16_t port, bool withPower, LogSink* trace);

}  // namespace qzn
