#include "history/record_filter.h"

#include <algorithm>

namespace qzn::history {

bool passes(const UpdateRecord& record, const RecordFilter& filter) {
    if (filter.outcome && record.outcome != *filter.outcome) return false;
    // Times of one form compare as texts.
    if (filter.since && record.time < *filter.since) return false;
    if (filter.until && record.time > *filter.until) return false;
    if (filter.unit && !filter.unit(record.unitSerial)) return false;
    return true;
}

std::vector<UpdateRecord> filterRecords(std::vector<UpdateRecord> records, const RecordFilter& filter) {
    std::erase_if(records, [&filter](const UpdateRecord& record) { return !passes(record, filter); });
    return records;
}

}  // namespace qzn::history
