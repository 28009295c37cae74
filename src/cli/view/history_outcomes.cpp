#include "cli/view/history_outcomes.h"

#include <string_view>

#include "cli/texts/cli_texts.h"
#include "history/outcome.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

struct KnownOutcome {
    std::string_view name;
    CliText label;
    const char* colour;
    const char* ink;
};

// The report's columns of the one table of outcomes; a command line's own outcome is never in a record.
constexpr KnownOutcome kOutcomes[] = {
#define QZN_OUTCOME(outcome, name, exitCode, tally, label, colour, ink) {name, CliText::label, colour, ink},
#define QZN_COMMAND_OUTCOME(outcome, name, exitCode)
#include "history/outcomes.def"
#undef QZN_OUTCOME
#undef QZN_COMMAND_OUTCOME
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
