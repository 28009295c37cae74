#pragma once
// What qzn900-update talks to the units through: the link and clock of the search before the sessions
// start (and of a single session), each session's own clock and link when several run side by side, the
// command channel, and the claims that keep each unit to one run. openUnitsBus (run_backend.h) opens the
// one that the options ask for.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/unit_transport.h"
#include "platform/clock.h"
#include "link/command_channel.h"
#include "platform/shared_virtual_time.h"
#include "platform/unit_claim.h"
#include "link/usb_serial_link.h"

namespace qzn {
class LogSink;
}

namespace qzn::cli {

class UnitsBus {
public:
    virtual ~UnitsBus() = default;
    // The link and clock of the search for the units, and of a single session.
    virtual UsbSerialLink& link() = 0;
    virtual Clock& clock() = 0;
    // The virtual time that the sessions share, when the clock is one; null otherwise.
    virtual SharedVirtualTime* sharedTime() = 0;
    // One session's clock; caughtUp tells when its view has shown what its worker published last.
    virtual std::unique_ptr<Clock> sessionClock(std::function<bool()> caughtUp) = 0;
    // The link through which the session of the unit `serial` talks; trace: where its link traces.
    virtual UsbSerialLink& sessionLink(const std::wstring& serial, LogSink* trace) = 0;
    virtual CommandChannel* channel() = 0;  // null: this system has none
    // The device path of a port, when the link has paths; empty otherwise.
    virtual std::string devicePath(std::int32_t port) const = 0;
    // What the last search saw, where the link can tell (see UnitTransport::searchFindings).
    virtual std::optional<UnitSearchFindings> searchFindings() const { return std::nullopt; }
    // Why the port did not open at the last look, with what the system adds; nothing when it cannot tell.
    virtual std::optional<DeviceOpenFailure> openFailure(std::int32_t) const { return std::nullopt; }
    // The port's device has gone away; false where the link cannot tell.
    virtual bool deviceGone(std::int32_t) const { return false; }
    // Whether a session keeps its unit's device open between its steps: for devices that other programs
    // could open; emulated units have none.
    virtual bool holdsDevices() const { return false; }
    // The emulated units' report as JSON; empty without emulated units.
    virtual std::string emulatorReportJson() const { return {}; }
    // Which run each unit belongs to. By default only this process's runs count: units that no other
    // process can reach (emulated ones) need no more.
    virtual UnitClaims& claims() { return m_processClaims; }

private:
    ProcessUnitClaims m_processClaims;
};

}  // namespace qzn::cli
