#pragma once
// Which records the history shows: by unit, by the time they started, by outcome.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/update_record.h"

namespace qzn::history {

struct RecordFilter {
    // Whether a record's unit serial is the one asked for; empty: every unit. The caller gives the rule
    // by which the command line matches a serial everywhere else.
    std::function<bool(const std::string& unitSerial)> unit;
    std::optional<std::string> since;  // full timestamps (record_time.h timeBound), both inclusive
    std::optional<std::string> until;
    std::optional<std::string> outcome;
};

bool passes(const UpdateRecord& record, const RecordFilter& filter);

}  // namespace qzn::history
