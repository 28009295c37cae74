// Units pulled from their cable and plugged in again at their times: off the bus while out, a link
// opened before reaching nothing, back on their port (or the lowest free one), and seen coming and going
// by the port-check watch on the same clock.
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "link/device_watch.h"

namespace qzn::emu::test {
namespace {

using Plugs = EmulatorTest;

TEST_F(Plugs, TheWatchSeesEachPlugAndUnplugWithinHalfASecond) {
    // Port 4 has no backAtMs and stays away after 3000. The second outage of port 3 lasts 700 ms,
    // longer than the 500 ms allowed for noticing a change, so both of its edges must be seen.
    start(R"({"units": [
      {"port": 3, "unplugs": [{"atMs": 2000, "backAtMs": 5000}, {"atMs": 6200, "backAtMs": 6900}]},
      {"port": 4, "arrivesMs": 1000, "unplugs": [{"atMs": 3000}]}]})");
    auto watch = makePortCheckWatch(link(), clock);
    struct Seen {
        std::uint64_t atMs;
        std::string what;
    };
    std::vector<Seen> seen;
    // The loop ends only because waiting moves the test clock forward.
    while (clock.tickMs() < 8000) {
        for (const DeviceEvent& e : watch->wait(10'000)) {
            // The clock is read after wait returns, so the stamp is the time of noticing, not of
            // the event.
            seen.push_back({clock.tickMs(), (e.kind == DeviceEvent::Kind::Arrived ? "+" : "-") + e.device + "@" + e.place});
        }
    }
    const Seen expected[] = {{0, "+port 3@1-1.1"},    {1000, "+port 4@1-1.2"}, {2000, "-port 3@1-1.1"},
                             {3000, "-port 4@1-1.2"}, {5000, "+port 3@1-1.1"}, {6200, "-port 3@1-1.1"},
                             {6900, "+port 3@1-1.1"}};
    // Stops on a missing or surplus event before the loop indexes both lists.
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].what, expected[i].what);
        EXPECT_GE(seen[i].atMs, expected[i].atMs) << expected[i].what;
        EXPECT_LE(seen[i].atMs, expected[i].atMs + 500) << expected[i].what;
    }
}

// A serial link and a channel connection are both open, and an answer is left unread, when the
// unit goes at 1000.
TEST_F(Plugs, LinksOpenedBeforeTheUnplugReachNothingAndBlockNoOpenAfter) {
    start(R"({"units": [{"port": 3, "unplugs": [{"atMs": 1000, "backAtMs": 2000}]}]})");
    LinkHandle before = open(3);
    // The channel takes the serial number as a number: 0x12ABCD is the unit "0012ABCD".
    ASSERT_EQ(channel().openUSBComm(0x12ABCD), 0);
    ASSERT_EQ(write(before, request("RUINF")), static_cast<std::int32_t>(request("RUINF").size()));
    clock.advance(1000);
    EXPECT_EQ(flagOf(3), 0);
    EXPECT_LT(write(before, request("RUINF")), 0);
    LinkHandle none = nullptr;
    EXPECT_LT(link().openComm(3, 5120, 5120, 19200, &none), 0) << "nothing to open while it is out";
    std::uint8_t listed[256] = {};
    EXPECT_EQ(channel().getConnectNum(listed, 256, 0x0900, 1), 0) << "nor on the command channel";

    clock.advance(1000);
    EXPECT_EQ(flagOf(3), 1);
    EXPECT_LT(write(before, request("RUINF")), 0) << "the old handle's device is gone for good";
    Bytes buffer(64);
    EXPECT_LT(link().readComm(before, buffer.data(), 64), 0);
    // Opened again without a close in between, which works because the unplug already ended the
    // first connection.
    EXPECT_EQ(channel().openUSBComm(0x12ABCD), 0) << "the connection ended with the unplug";
    EXPECT_EQ(channel().closeComm(0x12ABCD), 0);
    LinkHandle after = open(3);
    EXPECT_TRUE(read(after).empty()) << "the answer sent before the unplug went with the device";
    EXPECT_EQ(answerField(exchange(after, request("RUINF")), "SER"), "0012ABCD");
    EXPECT_EQ(link().closeComm(after), 0);
    // The dead handle can still be closed with success, even after the new one. None of its failed
    // calls counts as a protocol error, unlike a write on a handle that was closed.
    EXPECT_EQ(link().closeComm(before), 0);
    EXPECT_TRUE(emulator->report().protocolErrors.empty());
}

TEST_F(Plugs, AUnitWhosePortWasTakenWhileItWasOutComesBackOnTheLowestFreePort) {
    // A1 leaves port 3 at 1000, B2 takes it at 2000, and A1 returns at 3000 to find it occupied.
    start(R"({"units": [{"port": 3, "serial": "A1", "unplugs": [{"atMs": 1000, "backAtMs": 3000}]},
                        {"port": 3, "serial": "B2", "arrivesMs": 2000}]})");
    clock.advance(2000);
    EXPECT_EQ(flagOf(3), 1);
    LinkHandle h = open(3);
    // Flag 3 alone does not tell which unit is there, so the serial number is asked for.
    EXPECT_EQ(answerField(exchange(h, request("RUINF")), "SER"), "B2");
    link().closeComm(h);
    clock.advance(1000);
    EXPECT_EQ(flagOf(1), 1);
    // The report keeps the order of the configuration: A1 stays units[0] although its port has
    // changed.
    EXPECT_EQ(emulator->report().units[0].port, 1);
    EXPECT_EQ(emulator->report().units[1].port, 3);
}

}  // namespace
}  // namespace qzn::emu::test
