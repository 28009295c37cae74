#include "cli/view/history_outcomes.h"

#include <array>
#include <iterator>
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
};

constexpr const char* kOtherColour = "#3e4c59";

}  // namespace

OutcomeLook outcomeLook(const std::string& outcome, TextLanguage language) {
    // The labels in both languages, made once: a report asks for one per update.
    static const auto looks = [] {
        std::array<std::array<OutcomeLook, std::size(kOutcomes)>, 2> made;
        for (const TextLanguage in : {TextLanguage::English, TextLanguage::Japanese}) {
            for (std::size_t i = 0; i < std::size(kOutcomes); ++i) {
                made[in == TextLanguage::Japanese][i] = {wideToUtf8(cliText(kOutcomes[i].label, in)), kOutcomes[i].colour,
                                                         kOutcomes[i].ink};
            }
        }
        return made;
    }();
    for (std::size_t i = 0; i < std::size(kOutcomes); ++i) {
        if (kOutcomes[i].name == outcome) return looks[language == TextLanguage::Japanese][i];
    }
    return {outcome, kOtherColour, "#ffffff"};
}

}  // namespace qzn::cli
