/*
 * Checks a clock that tests move by hand and the real one of the system. The first advances by
 * exactly what is slept or added, so its values are compared exactly, also with several threads
 * sleeping at once. The second is held only to a lower bound and a tolerance, since real time
 * passes between calls.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

namespace qzn {
namespace {

TEST(VirtualClock, SleepMovesTimeAtOnce) {
    VirtualClock clock(1'000'000);
    clock.sleepMs(50'000);
    EXPECT_EQ(clock.tickMs(), 50'000u);
    EXPECT_EQ(clock.calendarSeconds(), 1'000'050);
    clock.advance(999);
    EXPECT_EQ(clock.calendarSeconds(), 1'000'050);  // whole seconds only
    EXPECT_EQ(clock.elapsedMs(), 50'999u);
}

TEST(VirtualClock, SleepsFromSeveralThreadsAllCount) {
    VirtualClock clock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) clock.sleepMs(10);
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads x 1000 sleeps x 10 ms; an update lost between threads would leave the total lower.
    EXPECT_EQ(clock.elapsedMs(), 40'000u);
}

TEST(SystemClock, TicksDoNotGoBackAndSleepsWait) {
    SystemClock clock;
    const std::uint64_t before = clock.tickMs();
    clock.sleepMs(20);
    EXPECT_GE(clock.tickMs(), before + 20);
}

TEST(SystemClock, CalendarSecondsAreUnixTime) {
    SystemClock clock;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_NEAR(static_cast<double>(clock.calendarSeconds()), static_cast<double>(now), 2.0);
}

}  // namespace
}  // namespace qzn
