// The record's times and the bounds of --since and --until.
#include <gtest/gtest.h>

#include "history/record_time.h"

namespace qzn::history {
namespace {

TEST(RecordTime, UtcTimestampHasMillisecondsAndZ) {
    EXPECT_EQ(utcTimestamp(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(utcTimestamp(1'798'093'807'123), "2026-12-24T06:30:07.123Z");
    EXPECT_EQ(utcTimestamp(951'782'400'000), "2000-02-29T00:00:00.000Z");  // a leap day of a century year
    EXPECT_EQ(utcTimestamp(1'798'675'199'999), "2026-12-30T23:59:59.999Z");
}

struct BoundCase {
    const char* text;
    Bound bound;
    const char* expected;  // nullptr: not a bound
};

TEST(RecordTime, BoundsCoverTheSpanTheyName) {
    const BoundCase cases[] = {
        {"2026-12-15", Bound::Since, "2026-12-15T00:00:00.000Z"},
        {"2026-12-15", Bound::Until, "2026-12-15T23:59:59.999Z"},
        {"2026-12-15T08:00", Bound::Since, "2026-12-15T08:00:00.000Z"},
        {"2026-12-15T08:00", Bound::Until, "2026-12-15T08:00:59.999Z"},
        {"2026-12-15T08:00:30", Bound::Since, "2026-12-15T08:00:30.000Z"},
        {"2026-12-15T08:00:30Z", Bound::Until, "2026-12-15T08:00:30.999Z"},
        {"2026-12-15Z", Bound::Since, "2026-12-15T00:00:00.000Z"},
        {"2026-12-15 08:00", Bound::Since, "2026-12-15T08:00:00.000Z"},
        {"2026-02-30", Bound::Since, nullptr},
        {"2026-13-01", Bound::Since, nullptr},
        {"2026-12-15T24:00", Bound::Since, nullptr},
        {"2026-12-15T08", Bound::Since, nullptr},
        {"2026-12-15T08:00:3", Bound::Since, nullptr},
        {"15.12.2026", Bound::Since, nullptr},
        {"yesterday", Bound::Since, nullptr},
        {"", Bound::Until, nullptr},
    };
    for (const BoundCase& c : cases) {
        const auto bound = timeBound(c.text, c.bound);
        if (c.expected == nullptr) {
            EXPECT_FALSE(bound) << c.text;
        } else {
            ASSERT_TRUE(bound) << c.text;
            EXPECT_EQ(*bound, c.expected) << c.text;
        }
    }
}

}  // namespace
}  // namespace qzn::history
