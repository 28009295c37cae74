#pragma once
// One unit's run, from the Update command to its summary: the command, the settings check after a
// success, what the unit said of itself, and the state the unit is left in after a stop request. The
// same for the one unit of qzn900-update run and for each unit of run --all.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "cli/backends/units_bus.h"
#include "cli/view/run_summary.h"
#include "platform/texts.h"
#include "updater/unit_ports.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::cli {

struct UnitRunParts {
    UpdateSession& session;
    const UpdateStatus& status;
    // Empty when this system has no command channel: the settings are then not checked, and a line says so.
    SettingsCheck check;
    const std::atomic<bool>& stop;
    TextLanguage language;
    // Shows one line of the run (the state the unit is left in after a stop request, a check not made).
    std::function<void(const std::wstring&)> showLine;
    // Why no unit was found (several: why more than one was), a line per cause (empty: nothing to say).
    std::function<std::vector<ReasonLine>(bool several)> searchReasons;
    // The bus, to name the unit's device and to tell whether it went away; null: neither.
    const UnitsBus* bus = nullptr;
    // The serial the search read, for a unit that is not updated (it never said it again); empty: none.
    std::function<std::wstring()> serialFound = {};
    // The second unit with the unit's serial number that the session's searches saw; null: none.
    std::function<const SameSerialSighting*()> sameSerial = {};
};

RunSummary runUnit(const UnitRunParts& parts);

// The line that names a unit already on the package's version before it is rewritten:
// "00C0FFEE (/dev/ttyACM0): already runs firmware 1.23, the package's version; it is rewritten all the same".
std::wstring currentVersionNotice(const UnitsBus& bus, const std::wstring& serial, std::int32_t port,
                                  const std::wstring& version, TextLanguage language);

}  // namespace qzn::cli
