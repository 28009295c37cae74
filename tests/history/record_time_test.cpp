// The record's times, the bounds of --since, --until and --shift, and local times.
#include <gtest/gtest.h>

#include "history/record_time.h"

namespace qzn::history {
namespace {

TEST(RecordTime, UtcTimestampHasMillisecondsAndZ) {
    EXPECT_EQ(utcTimestamp(0), "1970-01-01T00:00:00.000Z");
    // The last three digits are the milliseconds: 1'798'093'807 whole seconds give 06:30:07 on 24
    // December, and the 123 left over is kept as .123.
    EXPECT_EQ(utcTimestamp(1'798'093'807'123), "2026-12-24T06:30:07.123Z");
    EXPECT_EQ(utcTimestamp(951'782'400'000), "2000-02-29T00:00:00.000Z");  // a leap day of a century year
    // The last millisecond of a day still belongs to that day; one more would start the 31st.
    EXPECT_EQ(utcTimestamp(1'798'675'199'999), "2026-12-30T23:59:59.999Z");
}

const FixedZone kUtc(0);
// The offset is in minutes east of UTC, so Japan's nine hours are 540. The name can be left out:
// kUtc has none and still calls itself UTC.
const FixedZone kJapan(9 * 60, "JST");
// 2026-12-18 00:30 in Japan is still the 17th in UTC.
const std::int64_t kJapanHalfPastMidnight = *recordInstant("2026-12-18T00:30:00+09:00");

// A zone that puts its clocks forward by an hour at 2026-03-29 01:00 UTC, as central Europe does.
class ClockChangeZone : public LocalZone {
public:
    // The instant asked about is UTC, and the change itself already has the new offset:
    // 00:59:59.999Z is 01:59:59.999 local, and one millisecond later it is 03:00. The local hour
    // from 02:00 does not exist on that day.
    int offsetMinutesAt(std::int64_t utcMs) const override { return utcMs < kChange ? 60 : 120; }
    std::string nameAt(std::int64_t utcMs) const override { return utcMs < kChange ? "CET" : "CEST"; }
    static inline const std::int64_t kChange = *recordInstant("2026-03-29T01:00:00Z");
};

struct BoundCase {
    const char* text;
    Bound bound;
    const char* expected;  // nullptr: not a bound
};

// Checks a table of bounds in one zone at one current time. The ASSERT leaves only this helper: a
// bound that is missing ends the rest of its table, while the calling test goes on.
void expectBounds(const LocalZone& zone, std::int64_t nowMs, std::initializer_list<BoundCase> cases) {
    for (const BoundCase& c : cases) {
        const auto bound = timeBound(c.text, c.bound, nowMs, zone);
        // The null case is settled first, because the comparison further down reads the text that
        // expected points at.
        if (c.expected == nullptr) {
            EXPECT_FALSE(bound) << c.text;
        } else {
            ASSERT_TRUE(bound) << c.text;
            EXPECT_EQ(*bound, c.expected) << c.text;
        }
    }
}

// The length of the span follows from how much of the time is written. As an upper bound, a date
// runs to 23:59:59.999, 08:00 to 08:00:59.999 and 08:00:30 to 08:00:30.999; a lower bound is the
// first millisecond of the same span.
TEST(RecordTime, BoundsCoverTheSpanTheyName) {
    // The current time is 15:30 on the 17th in UTC, so "today" is the 17th here although Japan
    // already has the 18th.
    expectBounds(kUtc, kJapanHalfPastMidnight,
                 {
                     {"2026-12-15", Bound::Since, "2026-12-15T00:00:00.000Z"},
                     {"2026-12-15", Bound::Until, "2026-12-15T23:59:59.999Z"},
                     {"2026-12-15T08:00", Bound::Since, "2026-12-15T08:00:00.000Z"},
                     {"2026-12-15T08:00", Bound::Until, "2026-12-15T08:00:59.999Z"},
                     {"2026-12-15T08:00:30", Bound::Since, "2026-12-15T08:00:30.000Z"},
                     {"2026-12-15T08:00:30Z", Bound::Until, "2026-12-15T08:00:30.999Z"},
                     {"2026-12-15Z", Bound::Since, "2026-12-15T00:00:00.000Z"},
                     {"2026-12-15 08:00", Bound::Since, "2026-12-15T08:00:00.000Z"},
                     {"today", Bound::Since, "2026-12-17T00:00:00.000Z"},
                     {"Yesterday", Bound::Until, "2026-12-16T23:59:59.999Z"},
                     {"2026-02-30", Bound::Since, nullptr},
                     {"2026-02-29", Bound::Since, nullptr},
                     {"2026-13-01", Bound::Since, nullptr},
                     {"2026-12-15T24:00", Bound::Since, nullptr},
                     {"2026-12-15T08", Bound::Since, nullptr},
                     {"2026-12-15T08:00:3", Bound::Since, nullptr},
                     {"2026-12-15T08:00+25:00", Bound::Since, nullptr},
                     {"2026-12-15T08:00Zulu", Bound::Since, nullptr},
                     {"15.12.2026", Bound::Since, nullptr},
                     {"tomorrow", Bound::Since, nullptr},
                     {"", Bound::Until, nullptr},
                 });
}

// In Japan a shift from 08:00 to 17:00 spans two UTC dates, and half past midnight is the next day.
TEST(RecordTime, LocalBoundsAreTheStationsDaysAndExplicitZonesStayAsGiven) {
    // A Japanese day starts at 15:00 UTC of the date before. A zone written in the text takes the
    // place of kJapan: 11:00-03:30 becomes 14:30 UTC.
    expectBounds(kJapan, kJapanHalfPastMidnight,
                 {
                     {"today", Bound::Since, "2026-12-17T15:00:00.000Z"},
                     {"today", Bound::Until, "2026-12-18T14:59:59.999Z"},
                     {"yesterday", Bound::Since, "2026-12-16T15:00:00.000Z"},
                     {"yesterday", Bound::Until, "2026-12-17T14:59:59.999Z"},
                     {"2026-12-18", Bound::Since, "2026-12-17T15:00:00.000Z"},
                     {"2026-12-18T11:00", Bound::Since, "2026-12-18T02:00:00.000Z"},
                     {"2026-12-18T11:00+09:00", Bound::Since, "2026-12-18T02:00:00.000Z"},
                     {"2026-12-18T11:00+0900", Bound::Until, "2026-12-18T02:00:59.999Z"},
                     {"2026-12-18T11:00Z", Bound::Since, "2026-12-18T11:00:00.000Z"},
                     {"2026-12-18T11:00-03:30", Bound::Since, "2026-12-18T14:30:00.000Z"},
                     {"2026-12-18+09", Bound::Until, "2026-12-18T14:59:59.999Z"},
                 });
}

// The day of a clock change has 23 hours: "that day" is still one local midnight to the next.
TEST(RecordTime, ADayOfAClockChangeRunsFromMidnightToMidnight) {
    const ClockChangeZone zone;
    // The two midnights need an offset each. The 29th starts at +60, which is 23:00 UTC on the
    // 28th; the 30th starts at +120, which is 22:00 UTC on the 29th, and the bound is a
    // millisecond less. The current offset used for both would move the start to 22:00.
    expectBounds(zone, ClockChangeZone::kChange,
                 {
                     {"today", Bound::Since, "2026-03-28T23:00:00.000Z"},
                     {"today", Bound::Until, "2026-03-29T21:59:59.999Z"},
                     {"2026-03-29T12:00", Bound::Since, "2026-03-29T10:00:00.000Z"},
                     {"2026-03-28T12:00", Bound::Since, "2026-03-28T11:00:00.000Z"},
                 });
    EXPECT_EQ(localStamp(ClockChangeZone::kChange - 1, zone), "2026-03-29 01:59:59");
    EXPECT_EQ(localStamp(ClockChangeZone::kChange, zone), "2026-03-29 03:00:00");
}

// A shift stops just before its end time, unlike a minute given as an upper bound: 17:00 in Japan
// is 08:00 UTC, and the bound is 07:59:59.999, not 08:00:59.999.
TEST(RecordTime, AShiftIsTheOneThatBeganLast) {
    struct Case {
        const char* shift;
        const char* now;  // in Japan
        const char* since;
        const char* until;
    } cases[] = {
        // A day shift, during it and before the day's begins (then yesterday's).
        {"08:00-17:00", "2026-12-18T10:00:00+09:00", "2026-12-17T23:00:00.000Z", "2026-12-18T07:59:59.999Z"},
        {"08:00-17:00", "2026-12-18T07:00:00+09:00", "2026-12-16T23:00:00.000Z", "2026-12-17T07:59:59.999Z"},
        // A night shift past midnight, read at its end.
        {"22:00-06:00", "2026-12-18T05:00:00+09:00", "2026-12-17T13:00:00.000Z", "2026-12-17T20:59:59.999Z"},
        {"22:00-24:00", "2026-12-18T23:00:00+09:00", "2026-12-18T13:00:00.000Z", "2026-12-18T14:59:59.999Z"},
    };
    // The night row, traced: at 05:00 on the 18th the latest 22:00 was on the 17th, which is 13:00
    // UTC. The end, 06:00, falls on the next local date, which is 21:00 UTC, less a millisecond.
    for (const Case& c : cases) {
        const auto bounds = shiftBounds(c.shift, *recordInstant(c.now), kJapan);
        ASSERT_TRUE(bounds) << c.shift << " " << c.now;
        EXPECT_EQ(bounds->since, c.since) << c.shift << " " << c.now;
        EXPECT_EQ(bounds->until, c.until) << c.shift << " " << c.now;
    }
    // An hour needs two digits, and no text may follow the end. 24:00 is accepted above as an end,
    // but 24:30 and 25:00 lie beyond it.
    for (const char* bad : {"8:00-17:00", "08:00-25:00", "08:00-24:30", "08:60-17:00", "08:00 17:00", "08:00-17:00x", ""}) {
        EXPECT_FALSE(shiftBounds(bad, kJapanHalfPastMidnight, kJapan)) << bad;
    }
}

TEST(RecordTime, LocalStampsAndZoneNames) {
    EXPECT_EQ(localStamp(kJapanHalfPastMidnight, kJapan), "2026-12-18 00:30:00");
    EXPECT_EQ(localStamp(kJapanHalfPastMidnight, kUtc, false), "2026-12-17 15:30");
    EXPECT_EQ(kUtc.nameAt(0), "UTC");
    EXPECT_EQ(offsetZoneName(9 * 60), "UTC+09:00");
    // The sign stands in front and 210 minutes are split without it, into 3 hours and 30 minutes.
    // Rounding -210 / 60 down would give -4 hours instead.
    EXPECT_EQ(offsetZoneName(-(3 * 60 + 30)), "UTC-03:30");
}

}  // namespace
}  // namespace qzn::history
