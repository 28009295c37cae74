#pragma once
// The record's times: UTC, ISO 8601 with milliseconds and "Z", so that they sort as texts; and the
// bounds a person gives to the history's --since and --until.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// A bound as a record's time compares with it (a full timestamp), from "2026-12-15",
// "2026-12-15T08:00", "2026-12-15T08:00:30" or either of those with "Z" (all UTC). A bare date as the
// until bound covers the whole day; a time without seconds as the until bound its whole minute; and so
// on. Nothing when the text is none of these.
std::optional<std::string> timeBound(std::string_view text, Bound bound);

}  // namespace qzn::history
