#pragma once
// qzn900-update run --all and run --unit SERIAL: one update session per unit, side by side. Each session
// is the one-unit session of the dialog with a status record, clock, view and trace of its own, and
// finds its unit by its serial number, also after the unit's restarts, among the ports no other session
// holds. So one unit's failure, late answers or slow restart change nothing for the others, and a stop
// request lets every running sequence end and starts nothing new.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/backends/units_bus.h"
#include "cli/runs/update_journal.h"
#include "cli/view/json_lines.h"
#include "cli/view/run_summary.h"
#include "cli/view/run_view.h"
#include "cli/view/unit_board.h"
#include "package/package_contents.h"
#include "package/update_control.h"
#include "platform/clock.h"
#include "platform/texts.h"
#include "updater/update_context.h"

namespace qzn::cli {

struct UnitsRunSettings {
    const UpdateControl& control;
    const PackageContents& package;  // as read once: every unit is sent these images
    ImageSizes sizes;
    AnswerWait answerWait;
    AnswerPolicy answers;
    bool trace;
    TextLanguage language;
    const std::atomic<bool>& stop;
    Clock* pollClock;  // paces the waiting loops; null: the system's clock
    std::optional<std::wstring> only;  // --unit: the serial number asked for; nothing: every unit
    bool skipCurrent = false;  // leave the units already on the package's version as they are
    bool allowOlder = false;   // write a package older than a unit's firmware all the same
    bool dryRun = false;       // stop each unit before its transfer, with its plan
    // Told when a session's sequence starts (true) or stops (false) writing its unit; empty: nobody.
    std::function<void(bool running)> sequenceRunning = {};
    // Where each unit's record goes; null: no records.
    RunJournal* journal = nullptr;
};

struct UnitResult {
    std::wstring serial;    // as the unit wrote it
    std::int32_t port = 0;  // where the unit was found last
    RunSummary summary;
};

struct UnitsRunResult {
    std::vector<UnitResult> units;
    // The run as a whole: "success" every unit succeeded, "failed" any did not, "no-unit" none was found
    // (or not the one asked for), "interrupted" a stop request ended it.
    RunSummary overall;
};

// Finds the units, runs their sessions and shows them on board; with events, each unit's events carry
// its serial, each unit ends with its own result line and a summary line ends the run.
UnitsRunResult runUnits(UnitsBus& bus, const UnitsRunSettings& settings, UnitBoard& board, JsonLines* events);

// The summary line's object (without "event"): the counts of the units' outcomes.
picojson::object unitsSummaryJson(const UnitsRunResult& result);

}  // namespace qzn::cli
