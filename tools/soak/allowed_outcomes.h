#pragma once
// Which ends an update may come to, given the faults drawn for it: walked step by step through the
// sequence the Update command runs, each step saying whether it may go through and with which codes
// it may stop the update.
#include <set>
#include <string>

#include "tools/soak/run_plan.h"

namespace qzn::soak {

struct AllowedOutcomes {
    // "success", "failed <code>", "no-unit", "several-units", "power <code>"
    std::set<std::string> outcomes;
    bool bootLoaderMayFollow = false;  // the unit may ask for its boot loader after the firmware update

    bool allows(const std::string& outcome) const { return outcomes.count(outcome) != 0; }
    std::string list() const;
};

// The outcome key of one run, as AllowedOutcomes names them.
std::string outcomeKey(const std::string& outcome, int statusCode);

AllowedOutcomes allowedOutcomes(const RunPlan& plan, int firmwareBlocks, int bootLoaderBlocks);

}  // namespace qzn::soak
