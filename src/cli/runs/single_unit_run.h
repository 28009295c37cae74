#pragma once
// qzn900-update run without --all or --unit: the one unit that the search finds alone, claimed on the
// station, its device this run's alone from each time it is found to its restart request, updated by the
// dialog's session with the command line's view, record and last lines.
#include <atomic>
#include <cstdio>
#include <functional>

#include "cli/backends/run_backend.h"
#include "cli/backends/units_bus.h"
#include "cli/runs/update_journal.h"
#include "cli/view/json_lines.h"
#include "cli/view/run_summary.h"
#include "cli/view/run_view.h"
#include "package/package_contents.h"
#include "package/update_control.h"
#include "platform/texts.h"
#include "updater/update_context.h"
#include "updater/update_status.h"

namespace qzn::cli {

struct SingleUnitRunSettings {
    const UpdateControl& control;
    const PackageContents& package;  // as read once: the unit is sent these images
    AnswerWait answerWait;
    TextLanguage language;
    const std::atomic<bool>& stop;
    RunJournal& journal;  // where the unit's record goes
    std::FILE* out;       // where the texts go
    int columns;          // the width of out that the notices wrap to
    bool allowOlder = false;  // write a package older than the unit's firmware all the same
    bool dryRun = false;      // everything up to the first block, then the unit's plan
};

// Runs the update of the one unit, shown in view, which draws status: the caller keeps both, as the
// bus's clock paces itself by the view. Writes the emulated units' report at the end, as the run ends.
RunSummary runSingleUnit(UnitsBus& bus, RunView& view, UpdateStatus& status, const SingleUnitRunSettings& settings,
                         EmulatorReport& report, JsonLines* events);

}  // namespace qzn::cli
