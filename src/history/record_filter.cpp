#include "history/record_filter.h"

#include <algorithm>
#include <cstdint>

#include "history/record_time.h"

namespace qzn::history {

bool passes(const UpdateRecord& record, const RecordFilter& filter) {
    if (filter.outcome && record.outcome != *filter.outcome) return false;
    // Times compare as the instants they name, whatever their offsets; a record whose time names none
    // is within no bounds.
    if (filter.since || filter.until) {
        const std::optional<std::int64_t> instant = recordInstant(record.time);
        if (!instant) return false;
        if (filter.since && *instant < recordInstant(*filter.since).value_or(INT64_MIN)) return false;
        if (filter.until && *instant > recordInstant(*filter.until).value_or(INT64_MAX)) return false;
    }
    if (filter.unit && !filter.unit(record.unitSerial)) return false;
    return true;
}

}  // namespace qzn::history
