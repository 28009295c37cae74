// What each fault action does to one answer of the serial link.
#include <functional>

#include "emulator_fixture.h"

namespace qzn::emu::test {
namespace {

using FaultAction = EmulatorTest;

// Takes the members of one fault without braces and aims it at RUINF. No unit is listed, so the
// tests run on the default one, which open() reaches on port 3.
std::string withFault(const std::string& members) {
    return R"({"faults": [{"target": "RUINF", )" + members + "}]}";
}

// The healthy RUINF answer, for comparison.
Bytes healthyAnswer() {
    // Uses a clock and an emulator of its own, so it can be called before start() and leaves the
    // fixture's state alone.
    VirtualClock clock;
    Emulator e(parseScenario("{}"), clock);
    LinkHandle h = nullptr;
    e.usbSerialLink().openComm(3, 5120, 5120, 19200, &h);
    Bytes frame = request("RUINF");
    e.usbSerialLink().writeComm(h, frame.data(), static_cast<std::int32_t>(frame.size()));
    Bytes answer(512);
    answer.resize(static_cast<std::size_t>(e.usbSerialLink().readComm(h, answer.data(), 512)));
    return answer;
}

TEST_F(FaultAction, ShapedAnswersDifferFromTheHealthyOneAsAsked) {
    // Taken once and compared with byte for byte, which relies on a fresh emulator giving the same
    // RUINF answer each time.
    const Bytes healthy = healthyAnswer();
    ASSERT_GT(healthy.size(), 20u);
    struct Case {
        const char* fault;
        std::function<void(const Bytes&)> check;
    } cases[] = {
        {R"("action": "status", "text": "1-5")", [](const Bytes& a) { EXPECT_EQ(answerField(a, "STATUS"), "1-5"); }},
        {R"("action": "noStatus")",
         [](const Bytes& a) {
             // The rest of the answer must survive: FWV keeps its healthy value.
             EXPECT_FALSE(answerField(a, "STATUS"));
             EXPECT_EQ(answerField(a, "FWV"), "V 1.00");
         }},
        {R"("action": "setField", "key": "FWV", "text": "X")",
         [](const Bytes& a) { EXPECT_EQ(answerField(a, "FWV"), "X"); }},
        {R"("action": "setField", "key": "NEW", "text": "1")",
         [](const Bytes& a) { EXPECT_EQ(answerField(a, "NEW"), "1"); }},
        {R"("action": "dropField", "key": "SER")",
         [](const Bytes& a) {
             EXPECT_FALSE(answerField(a, "SER"));
             EXPECT_EQ(answerField(a, "STATUS"), "0-0");
         }},
        {R"("action": "command", "text": "EBSTS")", [](const Bytes& a) { EXPECT_EQ(answerCommand(a), "EBSTS"); }},
        {R"("action": "frameType", "text": "4")",
         [](const Bytes& a) {
             ASSERT_GT(a.size(), 6u);
             // Byte 1 is the type. The status must still be readable, so the frame has to be
             // encoded anew for type '4' and not just relabelled.
             EXPECT_EQ(a[1], '4');
             EXPECT_EQ(answerField(a, "STATUS"), "0-0");
         }},
        {R"("action": "truncate", "bytes": 10)",
         [&](const Bytes& a) { EXPECT_EQ(a, Bytes(healthy.begin(), healthy.begin() + 10)); }},
        {R"("action": "truncate")", [&](const Bytes& a) { EXPECT_EQ(a.size(), healthy.size() / 2); }},
        {R"("action": "badChecksum")",
         [&](const Bytes& a) {
             ASSERT_EQ(a.size(), healthy.size());
             // The healthy answer ends in a two-byte checksum. All before it must be unchanged,
             // and its low byte must differ.
             EXPECT_TRUE(std::equal(a.begin(), a.end() - 2, healthy.begin()));
             EXPECT_NE(a[a.size() - 2], healthy[healthy.size() - 2]);
         }},
        {R"("action": "fieldOverrun")",
         [&](const Bytes& a) {
             ASSERT_EQ(a.size(), healthy.size());
             EXPECT_FALSE(answerField(a, "SER")) << "the last field's length runs past the end";
         }},
        {R"("action": "frameOverrun", "bytes": 5)",
         [&](const Bytes& a) {
             ASSERT_EQ(a.size(), healthy.size());
             // Bytes 2 and 3 are the payload length, low byte first. It claims 5 bytes more than
             // the frame holds, while the size stays as it was.
             EXPECT_EQ(a[2] | (a[3] << 8), (healthy[2] | (healthy[3] << 8)) + 5);
         }},
        {R"("action": "noColon")",
         [&](const Bytes& a) {
             EXPECT_EQ(a.size(), healthy.size() - 1);
             // The payload starts at offset 4. Without the colon the S of STATUS follows the
             // command word directly, and the answer is one byte shorter.
             EXPECT_EQ(std::string(a.begin() + 4, a.begin() + 10), "RUINFS");
         }},
        {R"("action": "random", "bytes": 24, "seed": 7)",
         [&](const Bytes& a) {
             EXPECT_EQ(a.size(), 24u);
             EXPECT_NE(a, Bytes(healthy.begin(), healthy.begin() + 24));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case gets a fresh emulator, so its fault is unused when the first request arrives.
        // The second request goes over the same link and must find the fault spent.
        start(withFault(c.fault));
        LinkHandle h = open();
        Bytes answer = exchange(h, request("RUINF"));
        c.check(answer);
        EXPECT_EQ(exchange(h, request("RUINF")), healthy) << "only the first RUINF is hit";
    }
}

TEST_F(FaultAction, FailedWritesAndReadsAndSilence) {
    start(withFault(R"("action": "writeError", "result": -5)"));
    LinkHandle h = open();
    EXPECT_EQ(write(h, request("RUINF")), -5);
    // Ten seconds on the clock rule out an answer that is merely late. The request must also be
    // missing from the report's counts, unlike a write that fails after the unit took it.
    clock.advance(10'000);
    EXPECT_TRUE(read(h).empty()) << "a failed write is never answered";
    EXPECT_EQ(report().units[0].requests.count("RUINF"), 0u);

    start(withFault(R"("action": "readError", "result": -7)"));
    h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    Bytes buffer(512);
    // Read directly, because read() treats a negative result as a test failure.
    EXPECT_EQ(link().readComm(h, buffer.data(), 512), -7);
    EXPECT_TRUE(read(h).empty()) << "the answer went with the failed read";

    start(withFault(R"("action": "noAnswer")"));
    h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    for (int i = 0; i < 5; ++i) {
        clock.advance(1000);
        EXPECT_TRUE(read(h).empty());
    }
    EXPECT_EQ(answerCommand(exchange(h, request("RUINF"))), "RUINF") << "the next request is answered";
}

TEST_F(FaultAction, DelayedAnswerCountsTimeAndEmptyReads) {
    // The two conditions apply one after the other. The read at 0 ms comes before the delay is
    // over and does not use up an empty read; once 250 ms have passed, two more reads are empty
    // and the next one gets the answer.
    start(withFault(R"("action": "delay", "delayMs": 250, "emptyReads": 2)"));
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    EXPECT_TRUE(read(h).empty());
    clock.advance(250);
    EXPECT_TRUE(read(h).empty());
    EXPECT_TRUE(read(h).empty());
    EXPECT_EQ(answerCommand(read(h)), "RUINF");
}

TEST_F(FaultAction, AFailingStatusOnTheRestartRequestMeansNoRestart) {
    start(R"({"faults": [{"target": "EINIT", "action": "status", "text": "1-9"}]})");
    LinkHandle h = open();
    // The faulty status has to stop the action and not just alter the answer's text. The same
    // request sent again is past the fault, answers 0-0 and restarts the unit.
    EXPECT_EQ(status(h, request("EINIT", {{"MODE", textBytes("RESTART")}})), "1-9");
    EXPECT_EQ(report().units[0].restarts, 0);
    EXPECT_EQ(status(h, request("EINIT", {{"MODE", textBytes("RESTART")}})), "0-0");
    EXPECT_EQ(report().units[0].restarts, 1);
}

TEST_F(FaultAction, AFailingStatusOnABlockMeansTheBlockIsNotStoredAndItsResendIsTaken) {
    start(R"({"faults": [{"target": "EFIRM", "block": 1, "action": "status", "text": "1-3"},
                         {"target": "EFIRM", "block": 2, "action": "noAnswer"}]})");
    LinkHandle h = open();
    // Exactly three full blocks, 0 to 2, so block 2 is the last and completes the image.
    const std::uint32_t size = 3 * 4096;
    ASSERT_EQ(status(h, efirm(BlockPlan{false, 0, size})), "0-0");
    EXPECT_EQ(status(h, efirm(BlockPlan{false, 1, size})), "1-3");
    // Only block 0 has been stored; the refused block 1 must not be counted as accepted.
    EXPECT_EQ(report().units[0].firmware.blocksAccepted, 1);
    EXPECT_EQ(status(h, efirm(BlockPlan{false, 1, size})), "0-0") << "the resend after a failure";
    EXPECT_TRUE(exchange(h, efirm(BlockPlan{false, 2, size})).empty()) << "no answer, but the block arrived";
    EXPECT_TRUE(report().units[0].firmware.complete);
    EXPECT_EQ(status(h, efirm(BlockPlan{false, 2, size})), "0-0") << "the resend of a block whose answer was lost";
    ImageReport fw = report().units[0].firmware;
    // The block sent twice must not appear twice in the image.
    EXPECT_EQ(fw.bytes, imageOf(BlockPlan{false, 0, size}));
    // The four are block 0, the resend of block 1, block 2 and its resend; the one refused is the
    // first try of block 1. The resend of block 2 must not complete a second image.
    EXPECT_EQ(fw.blocksAccepted, 4);
    EXPECT_EQ(fw.blocksRefused, 1);
    EXPECT_EQ(fw.imagesCompleted, 1);
}

// Noise before an answer, an answer in two pieces, a declared length that falls short, a write that
// fails after the unit took it, and an answer sent twice: each leaves as a real line would carry it.
TEST_F(FaultAction, PiecesAndNoiseLeaveInOrderAtTheirTimes) {
    const Bytes healthy = healthyAnswer();

    // The raw string keeps the backslashes, so the scenario parser is what turns them into a
    // carriage return and a line feed. The noise starts with 'T', just as a real frame does.
    start(withFault(R"("action": "stray", "text": "T\r\n", "delayMs": 300)"));
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    EXPECT_EQ(read(h), (Bytes{'T', '\r', '\n'}));
    EXPECT_TRUE(read(h).empty()) << "the answer follows the noise 300 ms later";
    clock.advance(300);
    EXPECT_EQ(read(h), healthy);

    // Without a delay both pieces are there at once, yet each read returns only one of them: five
    // bytes of noise, then the answer.
    start(withFault(R"("action": "stray", "bytes": 5, "seed": 3)"));
    h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    EXPECT_EQ(read(h).size(), 5u);
    EXPECT_EQ(read(h), healthy);

    // The cut after three bytes falls inside the two-byte length, so a reader cannot yet know how
    // long the frame is.
    start(withFault(R"("action": "split", "bytes": 3, "delayMs": 50)"));
    h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    EXPECT_EQ(read(h), Bytes(healthy.begin(), healthy.begin() + 3));
    EXPECT_TRUE(read(h).empty());
    clock.advance(50);
    EXPECT_EQ(read(h), Bytes(healthy.begin() + 3, healthy.end()));

    start(withFault(R"("action": "frameUnderrun", "bytes": 6)"));
    h = open();
    const Bytes shortened = exchange(h, request("RUINF"));
    ASSERT_EQ(shortened.size(), healthy.size());
    // The opposite of an overrun: the length claims 6 bytes fewer than the frame carries, and no
    // byte is removed.
    EXPECT_EQ(shortened[2] | (shortened[3] << 8), (healthy[2] | (healthy[3] << 8)) - 6);

    start(withFault(R"("action": "writeErrorReceived", "result": -5)"));
    h = open();
    EXPECT_EQ(write(h, request("RUINF")), -5);
    EXPECT_EQ(read(h), healthy) << "the unit took the request although the write failed";
    EXPECT_EQ(report().units[0].requests.at("RUINF"), 1);

    // The second copy must be identical to the first and must not show up before its 20 ms have
    // passed.
    start(withFault(R"("action": "duplicate", "delayMs": 20)"));
    h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    EXPECT_EQ(read(h), healthy);
    EXPECT_TRUE(read(h).empty());
    clock.advance(20);
    EXPECT_EQ(read(h), healthy);
}

// Answers belong to the unit, not to the link: what is still on its way when a step closes its link
// arrives after the next step's open and flush; what had arrived goes with the closed port; a restart
// loses what was on its way.
TEST_F(FaultAction, AnswersOnTheirWayOutliveAClosedLinkButNotARestart) {
    // The answer is due at 700 ms. The read at 500 ms finds nothing and the link closes; the
    // answer falls due 200 ms later, and the port opens again at 1500 ms.
    start(withFault(R"("action": "delay", "delayMs": 700)"));
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    clock.advance(500);
    EXPECT_TRUE(read(h).empty());
    link().closeComm(h);
    clock.advance(1000);
    h = open();
    link().flushComm(h, 0);
    link().flushComm(h, 1);
    EXPECT_EQ(answerCommand(read(h)), "RUINF") << "came while the port was closed, arrives behind the flush";
    link().closeComm(h);

    start("{}");
    h = open();
    // No delay this time, so the answer has already arrived when the link closes, and the close
    // discards it.
    ASSERT_GT(write(h, request("RUINF")), 0);
    link().closeComm(h);
    h = open();
    EXPECT_TRUE(read(h).empty()) << "had arrived before the close: gone with the port";
    link().closeComm(h);

    start(R"({"faults": [{"target": "RUINF", "action": "delay", "delayMs": 900}]})");
    h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    // The restart request overtakes the RUINF answer, which is still 900 ms away.
    ASSERT_GT(write(h, request("EINIT", {{"MODE", textBytes("RESTART")}})), 0);
    EXPECT_EQ(report().units[0].restarts, 1);
    link().closeComm(h);
    // Long enough both for the unit to return, so that the open succeeds, and for the delayed
    // answer to have fallen due.
    clock.advance(10'000);
    h = open();
    EXPECT_TRUE(read(h).empty()) << "lost with the restart";
}

}  // namespace
}  // namespace qzn::emu::test
