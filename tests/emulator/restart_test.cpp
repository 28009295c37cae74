// The restart: away from the bus for its time, then back on its port with the versions it now runs.
#include "emulator_fixture.h"

namespace qzn::emu::test {
namespace {

using Restart = EmulatorTest;

const Bytes kRestart = request("EINIT", {{"MODE", textBytes("RESTART")}});

TEST_F(Restart, UnitIsAbsentForItsTimeThenBackWithTheInstalledFirmware) {
    start(R"({"units": [{"port": 3, "absentMs": 3000, "restarts": [{"port": 5}]}]})");
    LinkHandle h = open(3);
    BlockPlan image;
    ASSERT_EQ(status(h, efirm(image)), "0-0");
    ASSERT_EQ(status(h, kRestart), "0-0") << "the answer to the restart request is still read";
    EXPECT_LT(write(h, request("RUINF")), 0) << "the port went away";
    EXPECT_EQ(link().closeComm(h), 0);

    struct Step {
        std::uint64_t atMs;
        bool present;
    } steps[] = {{0, false}, {1500, false}, {2999, false}, {3000, true}};
    std::uint64_t start = clock.tickMs();
    for (const Step& step : steps) {
        clock.advance(start + step.atMs - clock.tickMs());
        EXPECT_EQ(flagOf(5) != 0, step.present) << "at " << step.atMs << " ms";
        EXPECT_EQ(flagOf(3), 0) << "never back on the old port";
        LinkHandle probe = nullptr;
        std::int32_t opened = link().openComm(5, 5120, 5120, 19200, &probe);
        EXPECT_EQ(opened == 0, step.present) << "at " << step.atMs << " ms";
        if (opened == 0) {
            Bytes answer = exchange(probe, request("RUINF"));
            EXPECT_EQ(answerField(answer, "FWV"), "V 1.23");
            EXPECT_EQ(answerField(answer, "BOOTV"), "2.00");
            link().closeComm(probe);
        }
    }
    Report r = report();
    EXPECT_EQ(r.units[0].restarts, 1);
    EXPECT_EQ(r.units[0].port, 5);
    EXPECT_EQ(r.units[0].serialLink.refusedOpens, 3);
    EXPECT_EQ(r.units[0].serialLink.opens, r.units[0].serialLink.closes);
}

// Several units: a port is taken by the unit on it. A unit that restarts may come back on the port another
// unit had (once that one has gone), and on one that another unit is still on it comes back on the
// lowest free port instead, as the system would give it one; a ghost port is taken for good.
TEST_F(Restart, AUnitComesBackOnAnotherUnitsPortOnlyWhenThatIsFree) {
    start(R"({"ghostPorts": [1], "units": [
        {"port": 3, "serial": "0000000A", "absentMs": 100, "restarts": [{"port": 5}, {"port": 1}]},
        {"port": 5, "serial": "0000000B", "absentMs": 500, "restarts": [{"port": 3}]}]})");
    auto restart = [this](int port) {
        LinkHandle h = open(port);
        ASSERT_EQ(status(h, kRestart), "0-0");
        link().closeComm(h);
    };
    auto serialOn = [this](int port) {
        LinkHandle h = open(port);
        const auto serial = answerField(exchange(h, request("RUINF")), "SER");
        link().closeComm(h);
        return serial.value_or("(none)");
    };
    restart(3);  // A is away for 100 ms and asks for port 5, where B still is
    clock.advance(100);
    EXPECT_EQ(serialOn(2), "0000000A") << "A takes the lowest free port";
    EXPECT_EQ(serialOn(5), "0000000B");

    restart(5);  // B asks for port 3, which A has left
    clock.advance(500);
    EXPECT_EQ(serialOn(3), "0000000B");
    restart(2);  // A asks for the ghost port
    clock.advance(100);
    EXPECT_EQ(serialOn(2), "0000000A");
    EXPECT_EQ(report().units[0].port, 2);
    EXPECT_TRUE(report().protocolErrors.empty());
}

TEST_F(Restart, WithoutACompleteImageTheFirmwareStaysAsItWas) {
    start(R"({"units": [{"absentMs": 10}]})");
    LinkHandle h = open();
    ASSERT_EQ(status(h, efirm(BlockPlan{false, 0, 3 * 4096})), "0-0");
    ASSERT_EQ(status(h, kRestart), "0-0");
    link().closeComm(h);
    clock.advance(10);
    EXPECT_EQ(answerField(exchange(h = open(), request("RUINF")), "FWV"), "V 1.00");
}

TEST_F(Restart, EachRestartFollowsItsOwnStep) {
    // The boot-loader path: the firmware update leaves BOOTV 00.00.00, the second restart reports the
    // boot loader again; the third never comes back.
    start(R"({"units": [{"absentMs": 100, "restarts": [
        {"bootv": "00.00.00"}, {"absentMs": 50, "bootv": "2.00", "dropFwv": true}, {"neverReturns": true}]}]})");
    struct Expect {
        std::uint64_t waitMs;
        bool present;
        std::optional<std::string> fwv;
        std::string bootv;
    } expected[] = {
        {100, true, "V 1.00", "00.00.00"},
        {50, true, std::nullopt, "2.00"},
        {86'400'000, false, std::nullopt, ""},
    };
    for (const Expect& e : expected) {
        LinkHandle h = open();
        ASSERT_EQ(status(h, kRestart), "0-0");
        link().closeComm(h);
        clock.advance(e.waitMs - 1);
        EXPECT_EQ(flagOf(3), 0);
        clock.advance(1);
        ASSERT_EQ(flagOf(3) != 0, e.present);
        if (!e.present) continue;
        Bytes answer = exchange(h = open(), request("RUINF"));
        EXPECT_EQ(answerField(answer, "FWV"), e.fwv);
        EXPECT_EQ(answerField(answer, "BOOTV"), e.bootv);
        link().closeComm(h);
    }
    EXPECT_EQ(report().units[0].restarts, 3);
    EXPECT_FALSE(report().units[0].present);
}

TEST_F(Restart, AbsentUnitLeavesTheCommandChannelToo) {
    start(R"({"units": [{"serial": "1F", "absentMs": 1000}]})");
    std::uint8_t buffer[256] = {};
    ASSERT_EQ(channel().getConnectNum(buffer, 256, 0x0900, 1), 1);
    ASSERT_EQ(channel().openUSBComm(0x1F), 0);
    LinkHandle h = open();
    ASSERT_EQ(status(h, kRestart), "0-0");
    EXPECT_EQ(channel().getConnectNum(buffer, 256, 0x0900, 1), 0);
    EXPECT_LT(send(0x1F, request("RCURP")), 0) << "the connection dropped with the restart";
    EXPECT_LT(channel().openUSBComm(0x1F), 0);
    clock.advance(1000);
    EXPECT_EQ(channel().openUSBComm(0x1F), 0);
}

}  // namespace
}  // namespace qzn::emu::test
