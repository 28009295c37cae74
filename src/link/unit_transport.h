#pragma once
// A transport: the way to the units, with the update link (UsbSerialLink), the command channel where there
// is one, and what it can tell about its ports. One implementation per transport: the maker's libraries on
// Windows, the serial devices elsewhere, and the emulated units. makeSystemTransport gives this system's,
// so that no code that uses a link asks which system it runs on; makeUnitTransport (factory/) picks
// between it and the emulated units.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/device_diagnosis.h"

#include "link/command_channel.h"
#include "link/usb_serial_link.h"

namespace qzn {

class LogSink;

struct UnitSearchFindings {
    std::string searched;        // "USB 3c79:0900", or the pattern of device paths
    bool byUsbIdentity = false;  // searched is the units' USB identity, not a pattern
    std::vector<std::string> candidates;
    std::vector<DeviceOpenFailure> failures;  // the candidates that did not open, in their order
};

class UnitTransport {
public:
    virtual ~UnitTransport() = default;

    // The link of the unit search and of a single session.
    virtual UsbSerialLink& link() = 0;
    // A link of its own for one session among several, tracing into trace, where the transport can
    // trace per session; null where the sessions share link().
    virtual std::unique_ptr<UsbSerialLink> makeSessionLink(LogSink* trace) { return nullptr; }
    // The command channel of the settings check; null: this transport has none.
    virtual CommandChannel* channel() = 0;

    // The device's path of a port, where the transport has paths; empty otherwise.
    virtual std::string devicePath(std::int32_t port) const { return {}; }
    // What the last search saw, where the transport can tell: what it looked for, the devices it found,
    // and why each that did not open failed. Nothing where the transport cannot tell.
    virtual std::optional<UnitSearchFindings> searchFindings() const { return std::nullopt; }
    // Why the port did not open at the last look, with what the system adds; nothing when it opened or
    // the transport cannot tell.
    virtual std::optional<DeviceOpenFailure> openFailure(std::int32_t port) const { return std::nullopt; }
    // The port's device has gone away (a unit unplugged); false where the transport cannot tell.
    virtual bool deviceGone(std::int32_t port) const { return false; }
    // What the units received, as JSON, where the transport keeps it (emulated units); empty otherwise.
    virtual std::string reportJson() const { return {}; }
};

class Clock;

struct UnitTransportOptions {
    std::string serialPorts;  // a glob(7) pattern of serial devices; empty: the units' USB identity
    // Not empty: the emulated units of this scenario file instead of this system's transport, on clock.
    std::string scenarioPath;
    Clock* clock = nullptr;
};

// Why no transport was made.
struct UnitTransportFailure {
    bool serialPortsRefused = false;  // serialPorts named devices, and this system has none to choose
    bool noEmulator = false;          // a scenario was given to a build without the emulated units
    std::string reason;               // otherwise: the file or the function that is missing, or the scenario's fault
};

// This system's link to the units: the maker's libraries from beside the executable on Windows, the
// serial devices elsewhere. No byte goes to a unit yet. Null, with failure filled in, when the link cannot
// be had.
std::unique_ptr<UnitTransport> makeSystemTransport(const UnitTransportOptions& options, UnitTransportFailure& failure);

}  // namespace qzn
