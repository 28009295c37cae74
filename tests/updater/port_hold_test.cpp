// The unit's device is the session's alone from each time its locator finds the unit to the restart
// request: the steps between get the one kept handle, so the device is never closed (and so never free
// for another program) between them; it is let go at the restart request and when no step needs it.
#include <gtest/gtest.h>

#include <string>

#include "tests/updater/fake_link.h"
#include "tests/updater/step_fixture.h"
#include "updater/port_hold.h"
#include "updater/unit_locator.h"
#include "updater/update_steps.h"

namespace qzn::test {
namespace {

TEST(PortHoldingLink, TheHeldPortStaysOpenAcrossStepsUntilLetGo) {
    FakeLink fake;
    fake.opening = {3, 5};
    PortHoldingLink link(fake);
    ASSERT_TRUE(link.hold(3));
    EXPECT_EQ(link.heldPort(), 3);
    for (int step = 0; step < 3; ++step) {
        LinkHandle handle{};
        ASSERT_EQ(link.openComm(3, 5120, 5120, 19200, &handle), 0);
        EXPECT_EQ(link.flushComm(handle, 0), 0);
        EXPECT_EQ(link.closeComm(handle), 0);
    }
    EXPECT_EQ(fake.argsOf("open"), (std::vector<std::int32_t>{3}));  // the steps were given the kept handle
    EXPECT_EQ(fake.count("close"), 0);
    EXPECT_EQ(fake.count("flush"), 3);
    // Another port opens and closes as before.
    LinkHandle other{};
    ASSERT_EQ(link.openComm(5, 5120, 5120, 19200, &other), 0);
    link.closeComm(other);
    EXPECT_EQ(fake.argsOf("open"), (std::vector<std::int32_t>{3, 5}));
    EXPECT_EQ(fake.openHandles, 1);
    link.letGo();
    EXPECT_EQ(fake.openHandles, 0);
    EXPECT_EQ(link.heldPort(), 0);
    // Holding another port lets go of the first; a port that does not open is not held.
    ASSERT_TRUE(link.hold(3));
    ASSERT_TRUE(link.hold(5));
    EXPECT_EQ(fake.openHandles, 1);
    fake.opening.erase(3);
    EXPECT_FALSE(link.hold(3));
    EXPECT_EQ(link.heldPort(), 0);
    EXPECT_EQ(fake.openHandles, 0);
    EXPECT_FALSE(fake.badArguments);
}

// Plain run's locator over a holding link: held from the search, through the steps, to the restart;
// held again when the unit is found back; let go when no step needs the device.
struct HeldRun {
    HeldRun() {
        fake.flagged = {3};
        fake.opening = {3};
        fake.reply = [this](const std::string& command, const Bytes&) {
            if (command == "RUINF" && takenAfterAnswer) fake.opening.clear();  // another program, just then
            return answered(command == "RUINF" ? answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"SER", "0012ABCD"},
                                                                       {"FWV", "V 1.00"}, {"BOOTV", "2.00"}})
                                               : okAnswer(command));
        };
    }

    LogLines log;
    VirtualClock clock;
    FakeLink fake;
    PortHoldingLink link{fake};
    UpdateControl control = sampleControl();
    UpdateStatus status;
    RecordingPrompt prompt;
    ProcessUnitClaims claims;
    ClaimingUnitLocator locator{claims, &link};
    UpdateContext ctx{link, clock, control, status, prompt, nullptr, AnswerWait::Paused, &locator};
    bool takenAfterAnswer = false;
};

TEST(ClaimingUnitLocator, HoldsTheDeviceFromTheSearchToTheRestartRequest) {
    HeldRun r;
    ASSERT_EQ(findUnit(r.ctx), 0);
    EXPECT_EQ(r.link.heldPort(), 3);
    const int opensBySearch = r.fake.count("open");
    sendWaitRequest(r.ctx);
    EXPECT_EQ(rebootUnit(r.ctx), STATUS_REBOOTING);
    EXPECT_EQ(r.fake.count("open"), opensBySearch);  // the steps opened nothing of their own
    EXPECT_EQ(r.fake.openHandles, 1);                // and the device was never closed between them
    r.locator.unitRestarting();
    EXPECT_EQ(r.link.heldPort(), 0);
    EXPECT_EQ(r.fake.openHandles, 0);  // the restarting unit's device goes away
    ASSERT_EQ(findUnit(r.ctx), 0);     // found back: held again
    EXPECT_EQ(r.link.heldPort(), 3);
    r.locator.stepsOver();
    EXPECT_EQ(r.fake.openHandles, 0);
}

// A unit that answered, and whose device another program opened right after, is not this run's: the
// run neither finds it nor keeps its claim.
TEST(ClaimingUnitLocator, AUnitWhoseDeviceCannotBeHeldIsNotFound) {
    HeldRun r;
    r.takenAfterAnswer = true;
    EXPECT_EQ(findUnit(r.ctx), -1);
    EXPECT_EQ(r.link.heldPort(), 0);
    EXPECT_TRUE(r.log.has("Port 3: cannot be held"));
    EXPECT_TRUE(r.claims.claim(L"12ABCD").taken());
}

}  // namespace
}  // namespace qzn::test
