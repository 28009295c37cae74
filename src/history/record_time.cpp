#include "history/record_time.h"

#include <chrono>
#include <cstdio>

namespace qzn::history {

CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

namespace {

bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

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
                    if (at - digits < 3) fraction = fraction * 10 + (text[at] - '0');
                }
                if (at == digits) return std::nullopt;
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
    if (rest < text.size() && (!digitsAt(text, rest, 2, offsetMinutes) || (rest += 2) != text.size())) return std::nullopt;
    if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    return ms - sign * (offsetHours * 60 + offsetMinutes) * std::int64_t{60'000};
}

std::optional<std::string> timeBound(std::string_view text, Bound bound) {
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digitsAt(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) || !validDate(year, month, day)) {
        return std::nullopt;
    }
    // The part given; the rest is the start of the span it names (since) or its last millisecond (until).
    std::string given(text.substr(0, 10));
    std::string rest = bound == Bound::Since ? "T00:00:00.000Z" : "T23:59:59.999Z";
    if (text.size() > 10) {
        const bool withSeconds = text.size() == 19;
        if ((text.size() != 16 && !withSeconds) || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
            text[13] != ':' || !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) || hour > 23 ||
            minute > 59) {
            return std::nullopt;
        }
        if (withSeconds && (text[16] != ':' || !digitsAt(text, 17, 2, second) || second > 59)) return std::nullopt;
        given += "T" + std::string(text.substr(11, withSeconds ? 8 : 5));
        rest = rest.substr(withSeconds ? 9 : 6);
    }
    return given + rest;
}

}  // namespace qzn::history
