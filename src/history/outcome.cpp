/*
 * Looks outcomes up by name with a walk over kOutcomeRows, and proves at compile time that each
 * row stands at its own enum value, since outcomeRow indexes the table by that value unchecked.
 */
#include "history/outcome.h"

#include <iterator>

namespace qzn {

namespace {

constexpr bool rowsInOrder() {
    for (int i = 0; i < static_cast<int>(std::size(kOutcomeRows)); ++i) {
        if (static_cast<int>(kOutcomeRows[i].outcome) != i) return false;
    }
    return true;
}
static_assert(rowsInOrder(), "outcomeRow finds a row by its outcome's place");

}  // namespace

std::optional<Outcome> outcomeNamed(std::string_view name) {
    for (const OutcomeRow& row : kOutcomeRows) {
        if (row.name == name) return row.outcome;
    }
    return std::nullopt;
}

OutcomeTally tallyOf(std::string_view name) {
    const std::optional<Outcome> outcome = outcomeNamed(name);
    return outcome ? outcomeRow(*outcome).tally : OutcomeTally::Failure;
}

}  // namespace qzn
