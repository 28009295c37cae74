#include "history/record_filter.h"

#include <algorithm>

namespace qzn::history {

namespace {

std::string text(const picojson::object& record, const char* name) {
    const auto it = record.find(name);
    return it != record.end() && it->second.is<std::string>() ? it->second.get<std::string>() : std::string();
}

}  // namespace

bool passes(const picojson::object& record, const RecordFilter& filter) {
    if (filter.outcome && text(record, "outcome") != *filter.outcome) return false;
    if (filter.since || filter.until) {
        // Times of one form compare as texts.
        const std::string time = text(record, "time");
        if (filter.since && time < *filter.since) return false;
        if (filter.until && time > *filter.until) return false;
    }
    if (filter.unit && !filter.unit(text(record, "unitSerial"))) return false;
    return true;
}

std::vector<picojson::object> filterRecords(std::vector<picojson::object> records, const RecordFilter& filter) {
    std::erase_if(records, [&filter](const picojson::object& record) { return !passes(record, filter); });
    return records;
}

}  // namespace qzn::history
