// Virtual time shared by parties side by side: each party's sleeps take exactly as long as it asked,
// whatever the others do, and a party that is busy holds time for all.
#include "platform/shared_virtual_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace qzn {
namespace {

// The times at which one party woke from each of its sleeps.
std::vector<std::uint64_t> sleepThrough(SharedVirtualTime& time, SharedVirtualTime::Party party,
                                        const std::vector<std::uint32_t>& sleeps) {
    std::vector<std::uint64_t> woke;
    for (const std::uint32_t ms : sleeps) {
        time.sleepMs(ms);
        woke.push_back(time.tickMs());
    }
    return woke;
}

TEST(SharedVirtualTime, EachPartysSleepsTakeWhatItAskedWhateverTheOthersDo) {
    SharedVirtualTime time;
    std::vector<std::uint64_t> a, b, c;
    {
        auto partyA = time.party();
        auto partyB = time.party();
        auto partyC = time.party();
        std::thread ta([&, p = std::move(partyA)]() mutable { a = sleepThrough(time, std::move(p), {100, 100, 100, 700}); });
        std::thread tb([&, p = std::move(partyB)]() mutable { b = sleepThrough(time, std::move(p), {250, 30, 1}); });
        std::thread tc([&, p = std::move(partyC)]() mutable { c = sleepThrough(time, std::move(p), {1000}); });
        ta.join();
        tb.join();
        tc.join();
    }
    EXPECT_EQ(a, (std::vector<std::uint64_t>{100, 200, 300, 1000}));
    EXPECT_EQ(b, (std::vector<std::uint64_t>{250, 280, 281}));
    EXPECT_EQ(c, (std::vector<std::uint64_t>{1000}));
}

TEST(SharedVirtualTime, ABusyPartyHoldsTimeUntilItSleepsOrLeaves) {
    SharedVirtualTime time;
    std::atomic<bool> woke{false};
    std::optional<SharedVirtualTime::Party> busy(time.party());
    std::thread sleeper([&time, &woke, p = time.party()]() mutable {
        time.sleepMs(100);
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(woke.load());
    EXPECT_EQ(time.tickMs(), 0u);
    busy.reset();  // the busy party is done
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(time.tickMs(), 100u);
}

TEST(SharedVirtualTime, WithoutPartiesASleepMovesTimeAtOnce) {
    SharedVirtualTime time(1'000);
    time.sleepMs(1500);
    EXPECT_EQ(time.tickMs(), 1500u);
    EXPECT_EQ(time.calendarSeconds(), 1'001);
}

}  // namespace
}  // namespace qzn
