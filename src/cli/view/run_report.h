#pragma once
// What qzn900-update run tells the person at the cable at its end, beyond the numbered texts: one line
// on the unit (its serial as printed on it, the firmware it reports, the boot loader), and after a stop
// request the state the unit is left in.
#include <optional>
#include <string>

#include "cli/view/run_summary.h"
#include "package/update_control.h"
#include "platform/texts.h"

namespace qzn::cli {

// "Unit 0012ABCD: firmware 1.23; boot loader 2.00, not rewritten". Nothing when the unit said nothing of
// itself during the run (it was not found, or never answered after its restart).
std::optional<std::wstring> unitSummaryLine(const RunSummary& summary, const UpdateControl& control,
                                            TextLanguage language);

// Said after a confirmed update on a system without the command channel: the settings are not checked.
std::wstring settingsNotCheckedText(TextLanguage language);

// The unit's state after a stop request ended the run before it was done, in place of the last status
// text, which would only say where the run was ("Restarting."). Nothing when the run's own last text
// already says it: a sequence that failed, or a settings check that completed.
// commandCode: the final code of the last sequence, or 1000 when none ran.
std::optional<std::wstring> interruptedStateText(std::int32_t commandCode, const RunSummary& summary,
                                                 TextLanguage language);

}  // namespace qzn::cli
