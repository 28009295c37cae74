#pragma once
// How an update, or a run of the command line, ends: one type for the updater, the command line, the
// records and the report, each outcome a line of outcomes.def.
#include <optional>
#include <string_view>

namespace qzn {

enum class Outcome {
#define QZN_OUTCOME(outcome, name, exitCode, tally, label, colour, ink) outcome,
#define QZN_COMMAND_OUTCOME(outcome, name, exitCode) outcome,
#include "history/outcomes.def"
#undef QZN_OUTCOME
#undef QZN_COMMAND_OUTCOME
};

// How the history counts an outcome: a success, a unit left alone, an update that never ended, or a failure.
enum class OutcomeTally { Success, Skipped, Unfinished, Failure };

struct OutcomeRow {
    Outcome outcome;
    const char* name;
    int exitCode;
    OutcomeTally tally;
    bool recorded;  // an update record may hold it (every outcome but a command line's own)
};

inline constexpr OutcomeRow kOutcomeRows[] = {
#define QZN_OUTCOME(outcome, name, exitCode, tally, label, colour, ink) \
    {Outcome::outcome, name, exitCode, OutcomeTally::tally, true},
#define QZN_COMMAND_OUTCOME(outcome, name, exitCode) {Outcome::outcome, name, exitCode, OutcomeTally::Failure, false},
#include "history/outcomes.def"
#undef QZN_OUTCOME
#undef QZN_COMMAND_OUTCOME
};

constexpr const OutcomeRow& outcomeRow(Outcome outcome) { return kOutcomeRows[static_cast<int>(outcome)]; }

// The outcome's name in the command line's results and in the update records.
constexpr const char* outcomeName(Outcome outcome) { return outcomeRow(outcome).name; }

// The exit code of qzn900-update for the outcome.
constexpr int exitCodeOf(Outcome outcome) { return outcomeRow(outcome).exitCode; }

// The outcome of that name; nothing for a name that no line of the table has (a record may hold any text).
std::optional<Outcome> outcomeNamed(std::string_view name);

// How the history counts a record's outcome: a name it does not know is a failure.
OutcomeTally tallyOf(std::string_view name);

}  // namespace qzn
