#pragma once
// How a run shows the notices of interrupts and what it writes when one ends it: plain run on the
// terminal (standard error), a run of several units on its board, each notice broken into lines that fit
// the width, so that a redraw of the board never cuts one. An interrupt that ends the run still leaves a
// last JSON line, which says whether a unit was being written.
#include <functional>

#include "cli/backends/interrupt.h"
#include "cli/runs/update_journal.h"
#include "cli/view/json_lines.h"
#include "cli/view/run_summary.h"
#include "cli/view/unit_board.h"
#include "platform/texts.h"

namespace qzn::cli {

// Plain run: sofar gives what the run knows of its unit when an interrupt ends it. The records still open
// in journal (when there is one) get their end lines before the process ends.
InterruptHandling unitInterruptHandling(JsonLines* events, RunJournal* journal, TextLanguage language,
                                        std::function<RunSummary()> sofar);

// A run of several units on board.
InterruptHandling unitsInterruptHandling(UnitBoard& board, JsonLines* events, RunJournal* journal, TextLanguage language);

// The line after a run that a stop request ended.
void showStoppedOnRequest(TextLanguage language);

// The result of a run that an interrupt ended: outcome "interrupted", and what the unit holds.
RunSummary endedByInterrupt(RunSummary sofar, bool midTransfer, TextLanguage language);

}  // namespace qzn::cli
