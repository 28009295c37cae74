// What a unit sends on the serial link beyond one answer per request: lines it prints of its own
// accord, and answers it sends twice. Each leaves at its own time, byte for byte, among the answers.
#include "emulator_fixture.h"

namespace qzn::emu::test {
namespace {

using UnitOutput = EmulatorTest;

// A unit's own line whose bytes "T1 TX: rx fifo overrun at t=29 ms, b" happen to form a whole type "1"
// frame with a matching checksum, and eight bytes that form a whole type "E" frame.
const std::string kFifoLine = "UART1 TX: rx fifo overrun at t=29 ms, bytes dropped\r\n";
const Bytes kTypeEFrame{0x54, 0x45, 0x02, 0x00, 0x00, 0x00, 0x58, 0x3A};

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST_F(UnitOutput, ChatterLinesLeaveAtTheirTimesAmongTheAnswersByteForByte) {
    start(R"({"units": [{"answerDelayMs": 150,
                         "chatter": [{"text": "UART1 TX: rx fifo overrun at t=29 ms, bytes dropped\r\n", "atMs": 100},
                                     {"hex": "54 45 02 00 00 00 58 3A", "atMs": 250, "everyMs": 200, "count": 2}]}]})");
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);  // answered at 150
    clock.advance(99);
    EXPECT_TRUE(read(h).empty());
    clock.advance(1);
    EXPECT_EQ(read(h), bytesOf(kFifoLine));
    EXPECT_TRUE(read(h).empty()) << "the answer is not due before 150";
    clock.advance(50);
    EXPECT_EQ(answerCommand(read(h)), "RUINF");
    clock.advance(100);
    EXPECT_EQ(read(h), kTypeEFrame);
    clock.advance(199);
    EXPECT_TRUE(read(h).empty());
    clock.advance(1);
    EXPECT_EQ(read(h), kTypeEFrame);
    clock.advance(10'000);
    EXPECT_TRUE(read(h).empty()) << "two lines only";
    const SerialExtras extras = report().units[0].serialExtras;
    EXPECT_EQ(extras.linesPrinted, 3);
    EXPECT_EQ(extras.linesRead, 3);
    EXPECT_EQ(extras.linesUnheard, 0);
    EXPECT_TRUE(report().protocolErrors.empty());
}

// Lines due together with answers, read late and all at once: the port gives everything in the order it
// arrived, and a line never lands inside an answer that has begun to arrive.
TEST_F(UnitOutput, ReadLateALineFollowsTheAnswersThatArrivedBeforeItAndNeverSplitsOne) {
    start(R"({"units": [{"serialReads": "allArrived",
                         "chatter": [{"text": "L1\r\n", "atMs": 50}, {"text": "L2\r\n", "atMs": 150}]}],
              "faults": [{"target": "RUINF", "action": "split", "bytes": 5, "delayMs": 200}]})");
    LinkHandle h = open();
    ASSERT_GT(write(h, request("EBSTS")), 0);  // at 0
    clock.advance(100);
    ASSERT_GT(write(h, request("RUINF")), 0);  // 5 bytes at 100, the rest at 300
    clock.advance(1000);
    const Bytes all = read(h, 4096);
    // Cut what arrived into frames by their declared lengths, and lines by what they are.
    std::size_t at = 0;
    auto frameAt = [&]() {
        EXPECT_LE(at + 4, all.size());
        if (at + 4 > all.size()) return Bytes{};
        const std::size_t end = std::min(all.size(), at + 6 + (all[at + 2] | (all[at + 3] << 8)));
        Bytes frame(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
        return frame;
    };
    auto lineAt = [&]() {
        const std::size_t end = std::min(all.size(), at + 4);
        std::string line(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
        return line;
    };
    EXPECT_EQ(answerCommand(frameAt()), "EBSTS");
    EXPECT_EQ(lineAt(), "L1\r\n");
    const Bytes ruinf = frameAt();
    EXPECT_EQ(answerCommand(ruinf), "RUINF") << "whole, although L2 was due between its pieces";
    EXPECT_EQ(answerField(ruinf, "SER"), "0012ABCD");
    EXPECT_EQ(lineAt(), "L2\r\n");
    EXPECT_EQ(at, all.size());
}

// A line reaches the PC only through a port open to the unit at the time it is printed. Printed while no
// link is open, or while the unit is away after a restart, nobody hears it; once arrived, it goes with a
// flush or a close as any arrived byte does.
TEST_F(UnitOutput, LinesReachThePcOnlyWhileALinkIsOpen) {
    start(R"({"units": [{"absentMs": 200, "chatter": [{"text": "tick\r\n", "everyMs": 100, "count": 10}]}]})");
    const Bytes tick = bytesOf("tick\r\n");
    clock.advance(150);  // 100: no link open
    LinkHandle h = open();
    EXPECT_TRUE(read(h).empty()) << "printed before the port was opened";
    clock.advance(50);  // 200
    EXPECT_EQ(read(h), tick);
    clock.advance(100);  // 300
    ASSERT_EQ(link().flushComm(h, 0), 0);
    EXPECT_TRUE(read(h).empty()) << "arrived, then flushed";
    clock.advance(150);  // 400, then closed at 450
    link().closeComm(h);
    clock.advance(100);  // 500: closed
    h = open();
    EXPECT_TRUE(read(h).empty()) << "the line of 400 went with the closed port, that of 500 was never heard";
    ASSERT_GT(write(h, request("EINIT", {{"MODE", textBytes("RESTART")}})), 0);
    EXPECT_EQ(answerCommand(read(h)), "EINIT");
    clock.advance(1000);  // 600 and 700: away; 800 to 1000: back, but the old handle no longer reaches the unit
    EXPECT_TRUE(read(h).empty());
    link().closeComm(h);
    const SerialExtras extras = report().units[0].serialExtras;
    EXPECT_EQ(extras.linesPrinted, 10);
    EXPECT_EQ(extras.linesRead, 1);
    EXPECT_EQ(extras.linesUnheard, 7) << "100, 500 and 600 to 1000";
}

// The command channel hands out whole answers: a unit's lines never reach it.
TEST_F(UnitOutput, LinesStayOffTheCommandChannel) {
    start(R"({"units": [{"serial": "1", "chatter": [{"text": "tick\r\n", "everyMs": 10}]}]})");
    ASSERT_EQ(channel().openUSBComm(1), 0);
    clock.advance(100);
    ASSERT_GT(send(1, request("RCURP")), 0);
    EXPECT_EQ(answerCommand(receive(1)), "RCURP");
    std::int32_t result = 0;
    receive(1, &result);
    EXPECT_EQ(result, -28);
    channel().closeComm(1);
}

// Noise of any byte value before an answer: the type "E" frame's bytes, 0x00 and 0x02 among them.
TEST_F(UnitOutput, NoiseBeforeAnAnswerMayBeAnyBytes) {
    start(R"({"faults": [{"target": "RUINF", "action": "stray", "hex": "54 45 02 00 00 00 58 3A", "delayMs": 30}]})");
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    EXPECT_EQ(read(h), kTypeEFrame);
    clock.advance(30);
    EXPECT_EQ(answerCommand(read(h)), "RUINF");
}

// A copy due long after its original leaves at its own time: the answers to later requests do not wait
// for it, and it arrives among them in time order.
TEST_F(UnitOutput, ALateCopyArrivesInTimeOrderAfterLaterAnswers) {
    start(R"({"units": [{"answerDelayMs": 100}],
              "faults": [{"target": "RUINF", "nth": 1, "action": "duplicate", "delayMs": 1000}]})");
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);  // 100, its copy at 1100
    ASSERT_GT(write(h, request("EBSTS")), 0);  // 200
    clock.advance(100);
    const Bytes original = read(h);
    EXPECT_EQ(answerCommand(original), "RUINF");
    clock.advance(100);
    EXPECT_EQ(answerCommand(read(h)), "EBSTS") << "not held up by the copy";
    clock.advance(300);  // 500: the next request, answered at 600
    ASSERT_GT(write(h, request("EWAIT", {{"SEC", textBytes("120")}})), 0);
    clock.advance(100);
    EXPECT_EQ(answerCommand(read(h)), "EWAIT");
    clock.advance(499);
    EXPECT_TRUE(read(h).empty());
    clock.advance(1);
    EXPECT_EQ(read(h), original) << "the copy, byte for byte";
    EXPECT_TRUE(read(h).empty());
    const SerialExtras extras = report().units[0].serialExtras;
    EXPECT_EQ(extras.duplicatesSent, 1);
    EXPECT_EQ(extras.duplicatesRead, 1);
}

// A copy is the unit's late output like any answer on its way: a flush or a close drops it only once it
// has arrived; one still on its way arrives after the next open and its flush; a restart loses it.
struct CopyCase {
    const char* name;
    std::uint32_t copyDelayMs;  // after the original, which is due at once
    std::uint32_t closedAtMs;   // the link is closed then, and opened again and flushed 100 ms later
    bool restartBeforeClose;    // a restart request goes out first
    bool copyRead;
};

class CopyAcrossLinks : public EmulatorTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyAcrossLinks, FollowsTheRulesOfLateOutput) {
    const CopyCase& c = GetParam();
    start(R"({"faults": [{"target": "RUINF", "action": "duplicate", "delayMs": )" + std::to_string(c.copyDelayMs) +
          "}]}");
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    const Bytes original = read(h);
    ASSERT_EQ(answerCommand(original), "RUINF");
    if (c.restartBeforeClose) {
        ASSERT_GT(write(h, request("EINIT", {{"MODE", textBytes("RESTART")}})), 0);
        EXPECT_EQ(answerCommand(read(h)), "EINIT");
        clock.advance(5000);
    }
    clock.advance(c.closedAtMs);
    link().closeComm(h);
    clock.advance(100);
    h = open();
    ASSERT_EQ(link().flushComm(h, 0), 0);
    clock.advance(10'000);
    std::vector<Bytes> reads;
    for (Bytes got = read(h); !got.empty(); got = read(h)) reads.push_back(got);
    EXPECT_EQ(reads, c.copyRead ? std::vector<Bytes>{original} : std::vector<Bytes>{});
    link().closeComm(h);
    EXPECT_EQ(report().units[0].serialExtras.duplicatesSent, 1);
    EXPECT_EQ(report().units[0].serialExtras.duplicatesRead, c.copyRead ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, CopyAcrossLinks,
    ::testing::Values(CopyCase{"ArrivedBeforeTheCloseGoesWithThePort", 200, 300, false, false},
                      CopyCase{"DueWhileThePortIsClosedArrivesBehindTheFlush", 350, 300, false, true},
                      CopyCase{"DueLongAfterTheNextOpenArrivesThen", 3000, 300, false, true},
                      CopyCase{"LostWithARestart", 9000, 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qzn::emu::test
