#pragma once
// The record's times: UTC, ISO 8601 with milliseconds and "Z", so that they sort as texts; the bounds
// a person gives to the history's --since, --until and --shift, in the station's zone; and the local
// times that people read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/local_zone.h"

namespace qzn::history {

// Milliseconds since 1970-01-01 00:00:00 UTC, now.
std::int64_t wallClockMs();

// "2026-12-16T06:30:07.123Z".
std::string utcTimestamp(std::int64_t msSinceEpoch);

// A date of the proleptic Gregorian calendar and its day number (days since 1970-01-01), both ways.
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};
CivilDate civilFromDays(std::int64_t days);
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

// The instant a record's time names, in milliseconds since 1970-01-01 00:00:00 UTC: a date, "T" (or a
// blank), hours and minutes, seconds and their fraction if given (beyond milliseconds cut off), and "Z"
// or an offset (+09:00, +0900, +09; none: UTC). Nothing when the text is no such time.
std::optional<std::int64_t> recordInstant(std::string_view text);

enum class Bound { Since, Until };

// A bound as a record's time compares with it (a full UTC timestamp), from what a person types:
// "today" or "yesterday"; a date, or a date and a time to the minute or to the second ("2026-12-15",
// "2026-12-15T08:00", "2026-12-15 08:00:30"), in the local zone unless "Z" or an offset ("+09:00",
// "+0900", "+09") follows. The since bound is the first millisecond of the span named (the day, the
// minute, the second), the until bound its last. Nothing when the text is none of these.
std::optional<std::string> timeBound(std::string_view text, Bound bound, std::int64_t nowMs, const LocalZone& zone);

// The bounds of the shift "08:00-17:00" (a start and an end, local, the end past midnight when it is
// earlier than the start) that began last: today's once its start has passed, yesterday's before.
struct ShiftBounds {
    std::string since;
    std::string until;
};
std::optional<ShiftBounds> shiftBounds(std::string_view text, std::int64_t nowMs, const LocalZone& zone);

// The local time of an instant, "2026-12-18 11:06:47", or to the minute.
std::string localStamp(std::int64_t utcMs, const LocalZone& zone, bool withSeconds = true);

// The instant of a local time, given as milliseconds since 1970 counted as if the local time were UTC.
// A local time that a clock change skips is taken with the offset before the change.
std::int64_t instantOfLocal(std::int64_t localMs, const LocalZone& zone);

}  // namespace qzn::history
