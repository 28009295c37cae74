#include "cli/view/history_outcomes.h"

#include <string_view>

#include "cli/texts/cli_texts.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

struct KnownOutcome {
    std::string_view name;
    CliText label;
    const char* colour;
    const char* ink;
};

// Green for success, reds for what went wrong with the update itself, muted tones for a line that was
// not ready (no unit, several units, power), amber for the unfinished, a pale blue for units left alone.
constexpr KnownOutcome kOutcomes[] = {
    {"success", CliText::ReportOutcomeSuccess, "#2f9e57", "#ffffff"},
    {"failed", CliText::ReportOutcomeFailed, "#d64541", "#ffffff"},
    {"no-unit", CliText::ReportOutcomeNoUnit, "#7b8794", "#ffffff"},
    {"several-units", CliText::ReportOutcomeSeveralUnits, "#8e5cc2", "#ffffff"},
    {"power", CliText::ReportOutcomePower, "#f08c2e", "#1f2933"},
    {"interrupted", CliText::ReportOutcomeInterrupted, "#9c5b34", "#ffffff"},
    {"unfinished", CliText::ReportOutcomeUnfinished, "#e5b521", "#1f2933"},
    {"bad-package", CliText::ReportOutcomeBadPackage, "#b0246a", "#ffffff"},
    {"skipped", CliText::ReportOutcomeSkipped, "#9cc5e6", "#1f2933"},
    {"older-package", CliText::ReportOutcomeOlderPackage, "#c2a5e0", "#1f2933"},
};

constexpr const char* kOtherColour = "#3e4c59";

}  // namespace

OutcomeLook outcomeLook(const std::string& outcome, TextLanguage language) {
    for (const KnownOutcome& known : kOutcomes) {
        if (known.name == outcome) return {wideToUtf8(cliText(known.label, language)), known.colour, known.ink};
    }
    return {outcome, kOtherColour, "#ffffff"};
}

const OutcomeLook& OutcomeLooks::of(const std::string& outcome) {
    auto known = m_looks.find(outcome);
    if (known == m_looks.end()) known = m_looks.emplace(outcome, outcomeLook(outcome, m_language)).first;
    return known->second;
}

}  // namespace qzn::cli
