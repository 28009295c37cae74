#pragma once
// One unit's run, from the Update command to its summary: the command, the settings check after a
// success, what the unit said of itself, and the state the unit is left in after a stop request. The
// same for the one unit of qzn900-update run and for each unit of run --all.
#include <atomic>
#include <functional>
#include <string>

#include "cli/view/run_summary.h"
#include "platform/texts.h"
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
    // Why no unit was found, when the link can tell (empty otherwise).
    std::function<std::string()> searchReason;
};

RunSummary runUnit(const UnitRunParts& parts);

}  // namespace qzn::cli
