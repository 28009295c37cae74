/*
 * Turns times into milliseconds and back: UTC texts, calendar dates, and the local times that
 * people type or read. A local time is held as milliseconds counted as if it were UTC, and must go
 * through instantOfLocal before it is compared with an instant. timeBound and shiftBounds parse a
 * text, work out both ends in local time, convert each end on its own and write it with
 * utcTimestamp. recordInstant is the way back from such a text.
 */
#include "history/record_time.h"

#include <chrono>
#include <cstdio>

namespace qzn::history {

CivilDate civilFromDays(std::int64_t days) {
    // Counts from 0000-03-01 instead of 1970-01-01. With years that start in March the leap day
    // comes last, so month lengths do not depend on the year.
    days += 719468;
    // Division cuts toward zero, so negative days are moved down first: day -1 belongs to era -1,
    // not 0. An era is 400 years, or 146097 days.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. Day 1460 is the first 29 February: 1459 /
    // 365 keeps it in year 3, where 1460 / 365 would give 4.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months from March on, five of them making 153 days. Day 31 gives (155 + 2) / 153 = 1, which
    // is April, and the next line gives its day 1.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// The inverse of civilFromDays. For 1970-01-01 the year becomes 1969, era 4 and year 369 of it;
// day 306 of that year is day 135080 of the era, and 584388 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

namespace {

// The length is checked before any character is read, and signs and blanks are refused. On failure
// value may hold a partial number.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Lets 29 February through in every year; the callers refuse it themselves when the year is no
// leap year.
bool validDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    (void)year;
    return month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1];
}

}  // namespace

std::int64_t wallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string utcTimestamp(std::int64_t msSinceEpoch) {
    std::int64_t days = msSinceEpoch / 86'400'000;
    std::int64_t msOfDay = msSinceEpoch % 86'400'000;
    // Before 1970 the remainder is negative: -1 ms becomes 86399999 of day -1, written
    // 1969-12-31T23:59:59.999Z.
    if (msOfDay < 0) {
        msOfDay += 86'400'000;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(date.year),
                  date.month, date.day, static_cast<int>(msOfDay / 3'600'000), static_cast<int>(msOfDay / 60'000 % 60),
                  static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000));
    return text;
}

std::optional<std::int64_t> recordInstant(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digitsAt(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) || !validDate(year, month, day)) {
        return std::nullopt;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    std::int64_t ms = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86'400'000;
    std::size_t at = 10;
    if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
        if (!digitsAt(text, at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digitsAt(text, at + 4, 2, minute) || hour > 23 || minute > 59) {
            return std::nullopt;
        }
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!digitsAt(text, at + 1, 2, second) || second > 59) return std::nullopt;
            at += 3;
            if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
                ++at;
                const std::size_t digits = at;
                int fraction = 0;
                for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
                    // Digits past the third are read over but not added, so a long fraction cannot
                    // overflow.
                    if (at - digits < 3) fraction = fraction * 10 + (text[at] - '0');
                }
                if (at == digits) return std::nullopt;
                // Fills up to milliseconds: ".5" is 5, then 50, then 500.
                for (std::size_t d = at - digits; d < 3; ++d) fraction *= 10;
                ms += fraction;
            }
        }
        ms += (hour * 3600 + minute * 60 + second) * std::int64_t{1000};
    }
    if (at == text.size()) return ms;
    if ((text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) return ms;
    if (text[at] != '+' && text[at] != '-') return std::nullopt;
    // An offset: the local time minus it is UTC.
    const int sign = text[at] == '+' ? 1 : -1;
    int offsetHours = 0, offsetMinutes = 0;
    if (!digitsAt(text, at + 1, 2, offsetHours)) return std::nullopt;
    std::size_t rest = at + 3;
    if (rest < text.size() && text[rest] == ':') ++rest;
    // With "+09" rest is already at the end and the minutes stay 0. Otherwise two digits must
    // follow and end the text; rest moves past them within the test.
    if (rest < text.size() && (!digitsAt(text, rest, 2, offsetMinutes) || (rest += 2) != text.size())) return std::nullopt;
    if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    // "06:30+09:00" is 21:30 UTC on the day before.
    return ms - sign * (offsetHours * 60 + offsetMinutes) * std::int64_t{60'000};
}

std::int64_t instantOfLocal(std::int64_t localMs, const LocalZone& zone) {
    // The first offset is looked up as if the local time were UTC, so near a clock change it can
    // be the wrong one; the second is looked up at the guess. Say +60 turns to +120 at 01:00 UTC:
    // local 01:30 first gets +120 and the guess 23:30, where +60 holds, so the result is 00:30
    // UTC.
    const std::int64_t guess = localMs - std::int64_t{zone.offsetMinutesAt(localMs)} * 60'000;
    return localMs - std::int64_t{zone.offsetMinutesAt(guess)} * 60'000;
}

std::string localStamp(std::int64_t utcMs, const LocalZone& zone, bool withSeconds) {
    const std::string local = utcTimestamp(utcMs + std::int64_t{zone.offsetMinutesAt(utcMs)} * 60'000);
    return local.substr(0, 10) + " " + local.substr(11, withSeconds ? 8 : 5);
}

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Gives local milliseconds, not an instant. The double remainder keeps times before 1970 on their
// own day: -1 goes to -86400000, not to 0.
std::int64_t localDayStart(std::int64_t nowMs, const LocalZone& zone) {
    const std::int64_t localNow = nowMs + std::int64_t{zone.offsetMinutesAt(nowMs)} * 60'000;
    return localNow - ((localNow % kDayMs) + kDayMs) % kDayMs;
}

// The span a bound's text names: its first millisecond and the first after it.
struct Span {
    std::int64_t begin;
    std::int64_t end;
};

// Folds ASCII capitals in text only, so word must be in lower case.
bool lowerEquals(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != word[i]) return false;
    }
    return true;
}

std::optional<Span> namedSpan(std::string_view text, std::int64_t nowMs, const LocalZone& zone) {
    for (const auto& [word, daysBack] : {std::pair<std::string_view, int>{"today", 0}, {"yesterday", 1}}) {
        if (!lowerEquals(text, word)) continue;
        // Steps back in local time and converts both midnights, so a day with a clock change gets
        // its real length.
        const std::int64_t day = localDayStart(nowMs, zone) - daysBack * kDayMs;
        return Span{instantOfLocal(day, zone), instantOfLocal(day + kDayMs, zone)};
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digitsAt(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) || !validDate(year, month, day)) {
        return std::nullopt;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    std::int64_t local = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kDayMs;
    // The more exactly the text names a time, the shorter its span: a day, then a minute, then a
    // second.
    std::int64_t length = kDayMs;
    std::size_t at = 10;
    if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
        if (!digitsAt(text, at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digitsAt(text, at + 4, 2, minute) || hour > 23 || minute > 59) {
            return std::nullopt;
        }
        at += 6;
        length = 60'000;
        if (at < text.size() && text[at] == ':') {
            if (!digitsAt(text, at + 1, 2, second) || second > 59) return std::nullopt;
            at += 3;
            length = 1000;
        }
        local += (hour * 3600 + minute * 60 + second) * std::int64_t{1000};
    }
    const std::string_view zoneText = text.substr(at);
    if (zoneText.empty()) {
        // Local: a whole day runs from one local midnight to the next, whatever a clock change does.
        return Span{instantOfLocal(local, zone), instantOfLocal(local + length, zone)};
    }
    // "Z" or an offset: recordInstant reads it on the time at the start of the span.
    const std::string stamp = utcTimestamp(local).substr(0, 19) + std::string(zoneText);
    // "2026-12-15+09:00" is read as midnight at that offset, 15:00 UTC on the 14th. The offset is
    // fixed, so the length can be added directly.
    const std::optional<std::int64_t> begin = recordInstant(stamp);
    if (!begin) return std::nullopt;
    return Span{*begin, *begin + length};
}

}  // namespace

std::optional<std::string> timeBound(std::string_view text, Bound bound, std::int64_t nowMs, const LocalZone& zone) {
    const std::optional<Span> span = namedSpan(text, nowMs, zone);
    if (!span) return std::nullopt;
    // end is the first millisecond after the span, so an until of 08:00 becomes 08:00:59.999.
    return utcTimestamp(bound == Bound::Since ? span->begin : span->end - 1);
}

std::optional<ShiftBounds> shiftBounds(std::string_view text, std::int64_t nowMs, const LocalZone& zone) {
    int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
    // The exact length comes first, as the fixed positions rely on it. 24:00 is accepted as an end
    // only.
    if (text.size() != 11 || text[2] != ':' || text[5] != '-' || text[8] != ':' || !digitsAt(text, 0, 2, startHour) ||
        !digitsAt(text, 3, 2, startMinute) || !digitsAt(text, 6, 2, endHour) || !digitsAt(text, 9, 2, endMinute) ||
        startHour > 23 || endHour > 24 || startMinute > 59 || endMinute > 59 || (endHour == 24 && endMinute != 0)) {
        return std::nullopt;
    }
    const std::int64_t startOfDay = (startHour * 60 + startMinute) * std::int64_t{60'000};
    std::int64_t length = (endHour * 60 + endMinute) * std::int64_t{60'000} - startOfDay;
    // 22:00-06:00 gives -16 hours, and a day more makes 8. Equal start and end make a full day.
    if (length <= 0) length += kDayMs;
    std::int64_t begin = localDayStart(nowMs, zone) + startOfDay;
    // At 05:00 the 22:00 start is still ahead, so the shift is the one that began yesterday.
    if (instantOfLocal(begin, zone) > nowMs) begin -= kDayMs;
    // The length is added in local time, so across a clock change the shift still ends at the hour
    // named.
    return ShiftBounds{utcTimestamp(instantOfLocal(begin, zone)), utcTimestamp(instantOfLocal(begin + length, zone) - 1)};
}

}  // namespace qzn::history
