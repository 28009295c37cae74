#pragma once
// The options that choose what qzn900-update talks to (emulated units, or this system's link to the units
// with the serial devices it may look at), and the bus to the units they open. Shared by run, run --all /
// --unit and list.
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "cli/backends/units_bus.h"
#include "platform/clock.h"
#include "link/command_channel.h"
#include "updater/update_session.h"

namespace qzn::cli {

struct BackendOptions {
    std::string scenarioPath;  // --emulate
    std::string clock;         // "virtual" or "real" (only with --emulate); empty: real
    std::string serialPorts;   // --serial-ports
    std::string emulatorReportPath;  // --emulator-report (only with --emulate)
};

// How many update sessions will share the bus.
enum class Sessions { One, Several };

// Sets up the clock and the link to the units, without a byte to any unit yet: the emulated units of
// --emulate, else this system's link (the maker's libraries on Windows, the serial devices elsewhere). A
// scenario that cannot be read, or a link that this build or system does not have, is a usage error that
// says so. caughtUp paces the virtual clock of one session (see PacedVirtualClock); several sessions each
// pace their own clock over the shared virtual time (sessionClock).
std::unique_ptr<UnitsBus> openUnitsBus(const BackendOptions& options, Sessions sessions,
                                       std::function<bool()> caughtUp = {});

// Where --emulator-report goes: opened before the run, so that a path that cannot be written is told at
// once, not found out (or missed) at the end.
class EmulatorReport {
public:
    explicit EmulatorReport(const std::string& path);
    void write(const UnitsBus& bus);

private:
    std::string m_path;
    std::ofstream m_out;
};

}  // namespace qzn::cli
