// What each interrupt of a run means, on the virtual clock: the first stops the run once the running
// sequence has ended; while a unit is being written a second only asks for a third within five seconds,
// which alone ends the run; without a unit being written a second ends it at once.
#include "cli/backends/interrupt_flow.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"

namespace qzn::cli {
namespace {

using Action = InterruptFlow::Action;

struct Interrupt {
    std::uint64_t afterMs;  // since the one before
    bool writing;
    Action expected;
};

TEST(InterruptFlow, ActionsInTurn) {
    struct Case {
        const char* name;
        std::vector<Interrupt> interrupts;
        bool endedMidTransfer;
    };
    const Case cases[] = {
        {"one, while writing", {{0, true, Action::Stop}}, false},
        {"two, not writing: the second ends", {{0, false, Action::Stop}, {200, false, Action::End}}, false},
        {"two while writing: the second asks", {{0, true, Action::Stop}, {200, true, Action::AskToConfirm}}, false},
        {"three while writing, the third in time",
         {{0, true, Action::Stop}, {200, true, Action::AskToConfirm}, {4999, true, Action::End}}, true},
        {"the third at the very end of the time",
         {{0, true, Action::Stop}, {200, true, Action::AskToConfirm}, {5000, true, Action::End}}, true},
        {"the third too late asks again, the fourth in time ends",
         {{0, true, Action::Stop}, {200, true, Action::AskToConfirm}, {5001, true, Action::AskToConfirm},
          {100, true, Action::End}},
         true},
        {"the writing ended before the second: it ends at once",
         {{0, true, Action::Stop}, {3000, false, Action::End}}, false},
        {"asked while writing, the writing ended before the third",
         {{0, true, Action::Stop}, {100, true, Action::AskToConfirm}, {100, false, Action::End}}, false},
    };
    for (const Case& c : cases) {
        VirtualClock clock;
        InterruptFlow flow;
        for (std::size_t k = 0; k < c.interrupts.size(); ++k) {
            const Interrupt& i = c.interrupts[k];
            clock.advance(i.afterMs);
            EXPECT_EQ(flow.onInterrupt(clock.tickMs(), i.writing), i.expected) << c.name << ", interrupt " << k + 1;
        }
        EXPECT_EQ(flow.endedMidTransfer(), c.endedMidTransfer) << c.name;
    }
}

}  // namespace
}  // namespace qzn::cli
