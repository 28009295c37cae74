// The update steps against a scripted link: exact calls, frames, pauses, retries and log lines.
#include <gtest/gtest.h>

#include "platform/texts.h"
#include "tests/updater/scripted_step_world.h"
#include "updater/update_status.h"
#include "updater/update_steps.h"

namespace qzn::test {
namespace {

// Runs single update steps against a scripted link and a virtual clock, and pins down the calls,
// frame bytes, pauses, log lines and return codes they produce. A test first sets its inputs
// (image files, control values, the ports that are flagged or open, and link.reply, which picks
// the answer to a written frame), then calls a step with ctx, and last reads back what link,
// status, log, clock and prompt recorded. Those records add up over the calls within one test, so
// a test that runs several steps clears them, checks in between or looks at the last line. The
// parameterised suites share one test body and take their numbers from a case table.
class ScriptedSteps : public ::testing::Test, protected ScriptedStepWorld {
protected:
    // The steps that do not search for the unit open the port held in status, so this 3 is the one
    // seen as "open 3" in the traces.
    ScriptedSteps() { status.portNumber.store(3); }

    // The calls of the last step as "open 3", "flush 0", "write EFIRM", "read 64", "close".
    std::vector<std::string> callTrace() const {
        // Goes through the whole of link.calls, so a test that compares the trace runs a single
        // step before it.
        std::vector<std::string> trace;
        for (const auto& c : link.calls) {
            // A write is shown by its command, close and check by their bare name, and the other
            // calls with their number, so an open with arg 3 becomes "open 3".
            trace.push_back(c.what == "write" ? "write " + c.command
                            : c.what == "close" || c.what == "check" ? c.what
                                                                     : c.what + " " + std::to_string(c.arg));
        }
        return trace;
    }
};

// ---- discovery ----

struct DiscoveryCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // letters, digits or underscores.
    const char* name;
    // Ports the check reports as candidates; being flagged does not mean that the port opens.
    std::set<int> flagged;
    // Ports whose open succeeds. A unit counts as found when exactly one port is both flagged and
    // opening.
    std::set<int> opening;
    // What the port check itself returns; with -7 the flagged ports are not used at all.
    std::int32_t checkResult;
    // 0 for one unit, -1 for none or a failed check, -2 for more than one.
    std::int32_t expected;
    std::int32_t expectedPort;  // portNumber afterwards; it starts at 77
    const char* lastLine;
};

class Discovery : public ScriptedSteps, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(Discovery, FindsExactlyOneUnit) {
    const DiscoveryCase& c = GetParam();
    link.flagged = c.flagged;
    link.opening = c.opening;
    link.checkResult = c.checkResult;
    // A value that no case finds, so a search that fails can be seen to leave the stored port as
    // it was.
    status.portNumber.store(77);

    EXPECT_EQ(findUnitPort(ctx), c.expected);
    EXPECT_EQ(status.portNumber.load(), c.expectedPort);
    EXPECT_EQ(log.lines().back(), c.lastLine);
    EXPECT_EQ(link.lastDeviceId, u"3c79-0900");
    // Each candidate is opened and closed again before the next; nothing is flushed.
    EXPECT_LE(link.maxOpenHandles, 1);
    EXPECT_EQ(link.openHandles, 0);
    EXPECT_EQ(link.count("flush"), 0);
    EXPECT_FALSE(link.badArguments);
}

// With ports 2 and 5 flagged and only 5 opening, the result is 0 and port 5 is stored. If both
// open, the search cannot choose: it returns -2 and the port stays 77. LastPort shows that 256
// still belongs to the range searched.
INSTANTIATE_TEST_SUITE_P(
    Ports, Discovery,
    ::testing::Values(DiscoveryCase{"NoneFlagged", {}, {}, 0, -1, 77, "Connect_Port = -1"},
                      DiscoveryCase{"OneOfTwoOpens", {2, 5}, {5}, 0, 0, 5, "Connect_Port = 5"},
                      DiscoveryCase{"TwoOpen", {2, 5}, {2, 5}, 0, -2, 77, "Connect_Port = -2"},
                      DiscoveryCase{"FlaggedButClosed", {4}, {}, 0, -1, 77, "Connect_Port = -1"},
                      DiscoveryCase{"LastPort", {256}, {256}, 0, 0, 256, "Connect_Port = 256"},
                      DiscoveryCase{"CheckFails", {3}, {3}, -7, -1, 77, "Connect_Port = -1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedSteps, DiscoveryLogsTheCheckResult) {
    link.checkResult = -7;
    findUnitPort(ctx);
    EXPECT_TRUE(log.has("Ov900UsbSerialEx_CheckPort Error(rtn=-7)"));
    // Checked before the second search, because the link's call count goes on growing and that
    // search does open a port.
    EXPECT_EQ(link.count("open"), 0);
    // Without this the full comparison below would also see the lines of the failed search.
    log.clear();
    link.checkResult = 0;
    findUnitPort(ctx);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Ov900UsbSerialEx_CheckPort Success", "Connect_Port = 3"}));
}

// ---- firmware transfer ----

TEST_F(ScriptedSteps, FirmwareGoesOutBlockByBlockWithItsHeaders) {
    // One byte more than a block of 4096, so the second block carries a single image byte and 4095
    // bytes of fill.
    const auto image = patternImage(4097);
    package.write(control.firmwareFile, image);

    EXPECT_EQ(sendFirmware(ctx), 0);

    ASSERT_EQ(link.written.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Bytes& frame = link.written[i];
        // 17 bytes in front of the header, 32 of header, 4096 of data and 2 at the end make 4147,
        // however little of the image the block holds.
        ASSERT_EQ(frame.size(), 4147u);
        const std::uint8_t* h = frame.data() + 17;
        // Header numbers are little-endian: the low byte comes first, so 16 bytes in, 4D 3C 00 00
        // reads as 0x3C4D.
        auto u16 = [&](int at) { return h[at] | (h[at + 1] << 8); };
        auto u32 = [&](int at) { return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16)); };
        EXPECT_EQ(u16(0), 1);
        // Firmware blocks are numbered from 16, so the two blocks carry 16 and 17.
        EXPECT_EQ(u16(4), 16 + static_cast<int>(i));
        // 1 marks a block with more to follow, 2 the last one; the last-block tests below pick out
        // the final frame by this value.
        EXPECT_EQ(u16(10), i == 0 ? 1 : 2);
        EXPECT_EQ(u32(12), 900u);
        // firmwareY is placed before firmwareX; the sample values differ, so a swap would fail
        // here.
        EXPECT_EQ(u32(16), 0x3C4Du);
        EXPECT_EQ(u32(20), 0x1A2Bu);
        // The size of the whole image, the same in both frames, not the number of bytes in this
        // block.
        EXPECT_EQ(u32(24), 4097u);
    }
    // The data starts at 17 + 32 = 49.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 4096, link.written[0].begin() + 49));
    EXPECT_EQ(link.written[1][49], image[4096]);
    // The range stops at 49 + 4096 = 4145, which leaves out the two bytes that close the frame.
    EXPECT_TRUE(std::all_of(link.written[1].begin() + 50, link.written[1].begin() + 4145,
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(status.imageSize.load(), 4097);
    EXPECT_EQ(status.blockCount.load(), 2);
    // The index counts from 0, so after two accepted blocks it is 1 while blockCount is 2.
    EXPECT_EQ(status.blockIndex.load(), 1);
    // Each write is followed by its read; after the last one, only reads until its answer window is over.
    const auto calls = callTrace();
    const std::vector<std::string> exchange{"open 3",      "flush 0", "flush 1",    "write EFIRM",
                                            "read 64",     "write EFIRM", "read 64"};
    // Guards the ranges below: with at least eight calls, begin() + 7 and end() - 1 are valid and
    // in order.
    ASSERT_GT(calls.size(), exchange.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 7), exchange);
    EXPECT_TRUE(std::all_of(calls.begin() + 7, calls.end() - 1, [](const std::string& c) { return c == "read 64"; }));
    EXPECT_EQ(calls.back(), "close");
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Firmware Send Therad Start", "OvQZN900_SendComm Success(i=0)",
                                        "OvQZN900_RecvComm Success(i=0)", "Firmware Write Complete(i=0)",
                                        "OvQZN900_SendComm Success(i=1)", "OvQZN900_RecvComm Success(i=1)",
                                        "Firmware Write Complete(i=1)"}));
    // The first read follows the write at once; the image ends when the last write's answer window does.
    EXPECT_EQ(clock.elapsedMs(), kFirmwareAnswerWindowMs);
}

TEST_F(ScriptedSteps, TwoFailedWritesThenSuccessAcceptsTheBlock) {
    package.write(control.firmwareFile, patternImage(4096));
    int writes = 0;
    link.reply = [&](const std::string& command, const Bytes&) {
        // The first two writes fail with -5; the third goes through and is answered at once.
        return ++writes <= 2 ? writeFails(-5) : answered(okAnswer(command));
    };
    std::vector<Bytes> attempts;
    // This must be a copy made before link.reply is replaced; a reference would make the new
    // function call itself without end. The copy still shares the writes counter.
    auto inner = link.reply;
    link.reply = [&](const std::string& command, const Bytes& frame) {
        attempts.push_back(frame);
        return inner(command, frame);
    };

    EXPECT_EQ(sendFirmware(ctx), 0);
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[0], attempts[2]);  // a resent frame is byte for byte the same
    EXPECT_EQ(log.countOf("OvQZN900_SendComm Error(i=0 rtn=-5)"), 2);
    EXPECT_EQ(status.blockIndex.load(), 0);
    // Two pauses after the failed writes; then, since each failed write may have reached the unit, the
    // answers they might still get are read off in the last write's answer window before the link closes.
    EXPECT_EQ(clock.elapsedMs(), 200u + kFirmwareAnswerWindowMs);
    // The oldest write still owed an answer takes the first one that arrives. The single answer,
    // read after the third write, is therefore logged for try 1, and since it accepts the same
    // block the transfer succeeds.
    EXPECT_EQ(log.countOf("OvQZN900_RecvComm Late(i=0 answer of i=0 try 1 rtn=0)"), 1);
}

struct AttemptsCase {
    const char* name;
    // Must hold three entries; at() throws if the step asks for a fourth.
    std::vector<FakeReply> attempts;  // the replies to the three attempts at the failing block
    std::int32_t expected;
    // Total virtual time of the transfer. The blocks before the failing one are answered at once
    // and add nothing.
    std::uint64_t pausesMs;
    const char* lastLine;
};

class TransferFailures : public ScriptedSteps, public ::testing::WithParamInterface<AttemptsCase> {};

// Block 5 of 7 fails three times: the kind of the third attempt decides, earlier blocks stay accepted.
TEST_P(TransferFailures, ThirdAttemptDecides) {
    const AttemptsCase& c = GetParam();
    package.write(control.firmwareFile, patternImage(7 * 4096 - 10));
    int block5Attempts = 0;
    link.reply = [&](const std::string& command, const Bytes& frame) {
        // Takes the block number from the header, 17 bytes into the frame, and removes the
        // firmware offset: 21 - 16 = 5, counted from 0.
        const int blockNumber = frame[17 + 4] | (frame[17 + 5] << 8);
        if (blockNumber - 16 == 5) return c.attempts.at(block5Attempts++);
        return answered(okAnswer(command));
    };

    EXPECT_EQ(sendFirmware(ctx), c.expected);
    EXPECT_EQ(block5Attempts, 3);
    // Blocks 0 to 4 were accepted, and the failing block does not move the index.
    EXPECT_EQ(status.blockIndex.load(), 4);
    EXPECT_EQ(status.blockCount.load(), 7);
    // One write for each of the five accepted blocks and three for block 5; block 6 is never sent.
    EXPECT_EQ(link.count("write"), 5 + 3);
    EXPECT_EQ(link.count("close"), 1);
    EXPECT_EQ(clock.elapsedMs(), c.pausesMs);
    EXPECT_EQ(log.lines().back(), c.lastLine);
}

const FakeReply kWriteFails = writeFails(-3);
const FakeReply kSilent = silent();
// The answer comes after two empty reads, so such an attempt costs 200 ms of reading and the 100
// ms failure pause. STATUS 0001-0005 turns into 1 * 1000 + 5 = 1005.
const FakeReply kRefused = answered(answerFrame("EFIRM", {{"STATUS", "0001-0005"}}), 2);
// An answer without STATUS is a refusal as well, but it comes at once and costs only the 100 ms
// failure pause.
const FakeReply kNoStatus = answered(answerFrame("EFIRM", {{"OTHER", "x"}}));

// RefusedLast adds up to 100 for the answer without STATUS and twice 200 + 100 for the refusals,
// 700 ms in all. Where the third write itself fails, the transfer ends after its 100 ms pause
// without waiting out an answer window, so WriteThrice takes just 300 ms and WriteLast 500 ms.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TransferFailures,
    ::testing::Values(
        AttemptsCase{"WriteThrice", {kWriteFails, kWriteFails, kWriteFails}, ERR_SEND, 300,
                     "OvQZN900_SendComm Error(i=5 rtn=-3)"},
        // An unanswered attempt is followed by a quiet second that waits for its late answer.
        AttemptsCase{"SilentThrice", {kSilent, kSilent, kSilent}, ERR_NO_ANSWER, 3 * (600 + 1000),
                     "OvQZN900_RecvComm Quiet(z=9)"},
        AttemptsCase{"RefusedLast", {kNoStatus, kRefused, kRefused}, ERR_ANSWER_STATUS, 100 + 300 + 300,
                     "Receive Check Error(i=5 rtn=1005)"},
        // The second attempt's answer never comes, so the third attempt's refusal is read as that late
        // answer: the third attempt stays unanswered.
        AttemptsCase{"RefusedAfterALostAnswer", {kRefused, kSilent, kRefused}, ERR_NO_ANSWER,
                     300 + 1600 + 1600, "OvQZN900_RecvComm Quiet(z=9)"},
        // A failed write may have reached the unit and stays owed an answer: each refusal that follows is
        // taken for the write before its own, so neither later attempt gets an answer of its own.
        AttemptsCase{"RefusedAfterAFailedWrite", {kWriteFails, kRefused, kRefused}, ERR_NO_ANSWER,
                     100 + 1600 + 1600, "OvQZN900_RecvComm Quiet(z=9)"},
        AttemptsCase{"WriteLast", {kRefused, kNoStatus, kWriteFails}, ERR_SEND, 300 + 100 + 100,
                     "OvQZN900_SendComm Error(i=5 rtn=-3)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedSteps, AnswerWaitPausesAndLogsEachEmptyRead) {
    package.write(control.firmwareFile, patternImage(100));
    // The 4 is the number of empty reads before the answer, which makes it arrive at the fifth and
    // last regular read.
    link.reply = [](const std::string& command, const Bytes&) { return answered(okAnswer(command), 4); };
    EXPECT_EQ(sendFirmware(ctx), 0);
    // The answer came after four pauses (400 ms); the image's answer window counts from the write.
    EXPECT_EQ(clock.elapsedMs(), kFirmwareAnswerWindowMs);
    // Empty reads are numbered from 0, so four of them end at z=3; z=4 would mean that the fifth
    // had been empty too.
    EXPECT_TRUE(log.has("OvQZN900_RecvComm Wait(z=3)"));
    EXPECT_FALSE(log.has("OvQZN900_RecvComm Wait(z=4)"));
}

struct LateAnswerCase {
    const char* name;
    FakeReply first;  // the reply to the first write; later writes are answered at once
    // 1 if the late answer accepts the block, 2 if it refuses it and the block has to be sent
    // again.
    std::int32_t writes;
    std::vector<std::string> lines;  // the log after the first "OvQZN900_SendComm Success(i=0)"
    std::uint64_t pausesMs;
};

class LateOwnAnswer : public ScriptedSteps, public ::testing::WithParamInterface<LateAnswerCase> {};

// An answer that comes after the five reads is read in the quiet time that follows them, and decides
// the attempt it answers.
TEST_P(LateOwnAnswer, IsReadInTheQuietTimeBeforeAResend) {
    const LateAnswerCase& c = GetParam();
    package.write(control.firmwareFile, patternImage(100));
    int writes = 0;
    link.reply = [&](const std::string& command, const Bytes&) {
        return ++writes == 1 ? c.first : answered(okAnswer(command));
    };
    EXPECT_EQ(sendFirmware(ctx), 0);
    EXPECT_EQ(writes, c.writes);
    auto lines = log.lines();
    // Drops the start line and the first "OvQZN900_SendComm Success(i=0)", which are the same in
    // both cases.
    lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(clock.elapsedMs(), c.pausesMs);
}

// What an answer held back by seven empty reads leaves in the log: five regular waits, the failed
// attempt, then two quiet reads before the answer turns up.
const std::vector<std::string> kFiveWaits = {
    "OvQZN900_RecvComm Wait(z=0)", "OvQZN900_RecvComm Wait(z=1)", "OvQZN900_RecvComm Wait(z=2)",
    "OvQZN900_RecvComm Wait(z=3)", "OvQZN900_RecvComm Wait(z=4)", "OvQZN900_RecvComm Error(i=0 rtn=0)",
    "OvQZN900_RecvComm Quiet(z=0)", "OvQZN900_RecvComm Quiet(z=1)"};

std::vector<std::string> afterFiveWaits(std::vector<std::string> more) {
    std::vector<std::string> lines = kFiveWaits;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// In Accepts no second write follows, and the window runs from the only write, 1600 ms in all. In
// Refuses the first attempt takes 500 of reads, 100 of failure pause, 200 of quiet reads and 100
// after the refusal, 900 ms; the resend then starts a window of its own, which makes 2500 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, LateOwnAnswer,
    ::testing::Values(
        LateAnswerCase{"Accepts", answered(okAnswer("EFIRM"), 7), 1,
                       afterFiveWaits({"OvQZN900_RecvComm Late(i=0 answer of i=0 try 1 rtn=0)", "Firmware Write Complete(i=0)"}),
                       kFirmwareAnswerWindowMs},
        LateAnswerCase{"Refuses", answered(kRefused.answer, 7), 2,
                       afterFiveWaits({"OvQZN900_RecvComm Late(i=0 answer of i=0 try 1 rtn=1005)", "Receive Check Error(i=0 rtn=1005)",
                                       "OvQZN900_SendComm Success(i=0)", "OvQZN900_RecvComm Success(i=0)",
                                       "Firmware Write Complete(i=0)"}),
                       500 + 100 + 200 + 100 + kFirmwareAnswerWindowMs}),
    [](const auto& info) { return std::string(info.param.name); });

// The second number decides: 0042-0000 passes although its first number is not zero, while
// 0001-0005 is refused.
TEST_F(ScriptedSteps, StatusWithZeroSecondNumberIsAccepted) {
    package.write(control.firmwareFile, patternImage(10));
    link.reply = [](const std::string&, const Bytes&) {
        return answered(answerFrame("EFIRM", {{"STATUS", "0042-0000"}}));
    };
    EXPECT_EQ(sendFirmware(ctx), 0);
}

// A file of no bytes is a valid image of zero blocks and the step succeeds, unlike a missing file,
// which gives ERR_IMAGE_OPEN.
TEST_F(ScriptedSteps, EmptyImageOpensFlushesAndClosesOnly) {
    package.write(control.firmwareFile, {});
    EXPECT_EQ(sendFirmware(ctx), 0);
    EXPECT_EQ(callTrace(), (std::vector<std::string>{"open 3", "flush 0", "flush 1", "close"}));
    EXPECT_EQ(status.blockCount.load(), 0);
}

struct ImageTroubleCase {
    const char* name;
    // Selects the step under test: sendBootLoader if true, sendFirmware if false.
    bool bootLoader;
    bool linkOpens;
    std::int32_t expected;
    TextId shown;
    // 1 where the link had been opened before the image proved unreadable, 0 where there was no
    // open link to close.
    int closes;
};

class ImageTrouble : public ScriptedSteps, public ::testing::WithParamInterface<ImageTroubleCase> {};

TEST_P(ImageTrouble, ShowsItsTextAndReturnsItsCode) {
    const ImageTroubleCase& c = GetParam();
    // With no port in the set, the open fails.
    if (!c.linkOpens) link.opening.clear();
    // No image file in the package.
    EXPECT_EQ(c.bootLoader ? sendBootLoader(ctx) : sendFirmware(ctx), c.expected);
    EXPECT_EQ(prompt.shown(), std::vector<std::wstring>{loadResString(c.shown)});
    EXPECT_EQ(link.count("close"), c.closes);
    EXPECT_EQ(link.count("write"), 0);
}

// The link is opened before the image is looked at: the LinkClosed cases have no image file
// either, yet they report ERR_LINK_OPEN and its text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageTrouble,
    ::testing::Values(ImageTroubleCase{"FirmwareMissing", false, true, ERR_IMAGE_OPEN, kTextFirmwareUnreadable, 1},
                      ImageTroubleCase{"BootLoaderMissing", true, true, ERR_IMAGE_OPEN, kTextBootLoaderUnreadable, 1},
                      ImageTroubleCase{"FirmwareLinkClosed", false, false, ERR_LINK_OPEN, kTextUsbOpenError, 0},
                      ImageTroubleCase{"BootLoaderLinkClosed", true, false, ERR_LINK_OPEN, kTextUsbOpenError, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedSteps, EmptyImageFileNameIsAnUnreadableImage) {
    // No file name is handled like a file that cannot be read; the step does not treat it as an
    // empty image.
    control.firmwareFile.clear();
    EXPECT_EQ(sendFirmware(ctx), ERR_IMAGE_OPEN);
}

// ---- boot-loader transfer ----

TEST_F(ScriptedSteps, BootLoaderUsesItsHeaderAndLogsIt) {
    package.write(control.bootLoaderFile, patternImage(4096 + 5));
    // A marker value, so the check below can tell that this transfer, unlike the firmware one,
    // does not store its size.
    status.imageSize.store(1234);

    EXPECT_EQ(sendBootLoader(ctx), 0);
    ASSERT_EQ(link.written.size(), 2u);
    const std::uint8_t* h = link.written[0].data() + 17;
    const std::vector<std::uint8_t> start(h, h + 8);
    // Byte 0 is 9 where firmware has 1, the block number at 4 starts from 0 without the offset of
    // 16, and the last two bytes are 0x1000 in little-endian order, which is 4096.
    EXPECT_EQ(start, (std::vector<std::uint8_t>{9, 0, 1, 0, 0, 0, 0x00, 0x10}));
    EXPECT_EQ(h[12], 77);
    // Where the firmware header has firmwareY and firmwareX, this one has the fixed values
    // 0x00100000 and 0.
    EXPECT_EQ(std::vector<std::uint8_t>(h + 16, h + 24), (std::vector<std::uint8_t>{0, 0, 0x10, 0, 0, 0, 0, 0}));
    EXPECT_EQ(link.written[1][17 + 4], 1);  // block index, no offset
    EXPECT_EQ(status.imageSize.load(), 1234);  // left alone
    EXPECT_EQ(status.blockCount.load(), 2);
    const auto lines = log.lines();
    // Stops the test here if lines are missing, since the checks below index up to lines[4].
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "BootLoader Send Therad Start");
    // The tail of the expected text is taken from the line itself, so only the first 24
    // characters, eight bytes of three characters each, are really compared.
    EXPECT_EQ(lines[1], "09 00 01 00 00 00 00 10 " + lines[1].substr(24));  // header, first row
    EXPECT_EQ(lines[1].size(), 48u);
    EXPECT_EQ(lines[3], "");  // a dump of whole rows ends with an empty one
    EXPECT_EQ(lines[4], "OvQZN900_SendComm Success(i=0)");
    EXPECT_TRUE(log.has("Firmware Write Complete(i=1)"));
}

struct LastBlockWaitCase {
    const char* name;
    bool bootLoader;
    // 99 is more than the 3 * 15 reads that all attempts have together, so no answer arrives in
    // time.
    int emptyReadsOnLastBlock;
    std::int32_t expected;
    std::uint64_t pausesMs;
};

class LastBlockWait : public ScriptedSteps, public ::testing::WithParamInterface<LastBlockWaitCase> {};

TEST_P(LastBlockWait, PausesBetweenEmptyReads) {
    const LastBlockWaitCase& c = GetParam();
    package.write(c.bootLoader ? control.bootLoaderFile : control.firmwareFile, patternImage(2 * 4096));
    link.reply = [&](const std::string& command, const Bytes& frame) {
        // Looks at the low byte of the header field that is 2 on the last block; both kinds of
        // image set it.
        const bool last = frame[17 + 10] == 2;
        // Every block but the last is answered after one empty read.
        return answered(okAnswer(command), last ? c.emptyReadsOnLastBlock : 1);
    };
    EXPECT_EQ(c.bootLoader ? sendBootLoader(ctx) : sendFirmware(ctx), c.expected);
    EXPECT_EQ(clock.elapsedMs(), c.pausesMs);
}

// The leading 100 ms is the single empty read of the first block, which has the short pause for
// the boot loader too. BootLoaderSlowAnswer waits 4 s for its answer, but that lies inside the
// window counted from the write, so it adds nothing: 100 + 15100 ms. Giving up costs three full
// windows, 45400 ms for the boot loader and 4900 ms for the firmware.
INSTANTIATE_TEST_SUITE_P(
    Cases, LastBlockWait,
    ::testing::Values(LastBlockWaitCase{"BootLoaderSlowAnswer", true, 4, 0, 100 + kBootLoaderAnswerWindowMs},
                      // Five empty reads, then ten quiet reads, at the block's pause.
                      LastBlockWaitCase{"BootLoaderGivesUpAfterFifteenSeconds", true, 99, ERR_NO_ANSWER,
                                        100 + 3 * (5000 + 100 + 10000)},
                      LastBlockWaitCase{"FirmwareGivesUpAfterOneAndAHalfSeconds", false, 99, ERR_NO_ANSWER,
                                        100 + 3 * (500 + 100 + 1000)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reboot ----

TEST_F(ScriptedSteps, RebootIsWrittenEvenWithoutAnAnswer) {
    link.reply = [](const std::string&, const Bytes&) { return silent(); };
    // A successful write is enough: the missing answer is not an error, and the step reports that
    // the unit is rebooting.
    EXPECT_EQ(rebootUnit(ctx), STATUS_REBOOTING);
    EXPECT_EQ(callTrace(), (std::vector<std::string>{"open 3", "flush 0", "flush 1", "write EINIT", "read 64",
                                                     "read 64", "read 64", "read 64", "read 64", "close"}));
    // Five empty reads at 50 ms each, half the pause of the firmware transfer, with no quiet time
    // after them.
    EXPECT_EQ(clock.elapsedMs(), 250u);
    ASSERT_EQ(link.written.size(), 1u);
    EXPECT_EQ(link.written[0], einitRestartRequest());
    // The 26 bytes of the request make one row of 16 and one of 10. The last row is not full, so
    // no empty line follows it, unlike the boot-loader header's dump.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Reboot Start",
                                                     "54 32 14 00 45 49 4e 49 54 3a 4d 4f 44 45 3d 07 ",
                                                     "00 52 45 53 54 41 52 54 41 05 ",
                                                     "OvQZN900_SendComm Success(i=0)"}));
}

TEST_F(ScriptedSteps, RebootGivesUpAfterThreeFailedWrites) {
    link.reply = [](const std::string&, const Bytes&) { return writeFails(-9); };
    EXPECT_EQ(rebootUnit(ctx), ERR_REBOOT_SEND);
    EXPECT_EQ(link.count("write"), 3);
    EXPECT_EQ(link.count("close"), 1);
    EXPECT_EQ(clock.elapsedMs(), 300u);
    // Here i counts the attempts from 0, so the third is i=2; in the transfers it is the block
    // index.
    EXPECT_TRUE(log.has("OvQZN900_SendComm Error(i=2 rtn=-9)"));
}

TEST_F(ScriptedSteps, RebootWithoutLinkShowsTheOpenError) {
    link.opening.clear();
    EXPECT_EQ(rebootUnit(ctx), ERR_LINK_OPEN);
    EXPECT_EQ(prompt.shown(), std::vector<std::wstring>{loadResString(kTextUsbOpenError)});
}

// ---- unit information ----

struct UnitInfoCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;  // after STATUS
    // Put into control.firmwareVersion before the call, as the version the unit is compared with.
    std::wstring expectedVersion;
    std::int32_t expected;
    std::wstring bootVersion;
    std::uint32_t serial;
};

class UnitInfo : public ScriptedSteps, public ::testing::WithParamInterface<UnitInfoCase> {};

TEST_P(UnitInfo, ComparesTheVersionAndRecordsTheUnit) {
    const UnitInfoCase& c = GetParam();
    control.firmwareVersion = c.expectedVersion;
    // Old values in each field show that a call replaces them all: a key missing from the answer
    // leaves an empty text or 0, not what an earlier unit left behind.
    status.unitBootVersion = L"stale";
    status.unitSerial.store(99);
    status.unitSerialText = L"stale";
    status.unitFirmwareVersion = L"stale";
    auto fields = c.fields;
    // STATUS has to be there and pass, or the attempt would count as failed and be repeated until
    // the window ends.
    fields.insert(fields.begin(), {"STATUS", "0000-0000"});
    link.reply = [&](const std::string&, const Bytes&) { return answered(answerFrame("RUINF", fields)); };

    EXPECT_EQ(readUnitInfo(ctx, 50), c.expected);
    EXPECT_EQ(status.unitBootVersion, c.bootVersion);
    EXPECT_EQ(status.unitSerial.load(), c.serial);
    // The texts as the unit wrote them: SER whole (even where the number stops or overflows), FWV as compared.
    std::wstring ser;
    std::wstring fwv;
    for (const auto& [key, value] : c.fields) {
        if (key == "SER") ser = std::wstring(value.begin(), value.end());
        // The first two characters of FWV are not part of the version: "V 1.23" and "XX1.23" both
        // give 1.23. A shorter value leaves the text empty.
        if (key == "FWV" && value.size() >= 2) fwv = std::wstring(value.begin() + 2, value.end());
    }
    EXPECT_EQ(status.unitSerialText, ser);
    EXPECT_EQ(status.unitFirmwareVersion, fwv);
    EXPECT_EQ(status.portNumber.load(), 3);
    EXPECT_EQ(link.openHandles, 0);
}

// An FWV that is absent or empty is ERR_NO_FIRMWARE_VERSION, even if the expected version is empty
// too. A lone "V" counts as present with an empty version, so it equals the empty expectation and
// gives 0. BOOTV and SER are recorded in the error cases as well. SER is read as hex: nine digits
// do not fit 32 bits and end at 0xFFFFFFFF, and 12G4 stops at 0x12.
INSTANTIATE_TEST_SUITE_P(
    Answers, UnitInfo,
    ::testing::Values(
        UnitInfoCase{"Expected", {{"FWV", "V 1.23"}, {"BOOTV", "2.00"}, {"SER", "0012ABCD"}}, L"1.23", 0, L"2.00",
                     0x0012ABCD},
        UnitInfoCase{"Other", {{"FWV", "V 1.22"}, {"BOOTV", "00.00.00"}, {"SER", "ff"}}, L"1.23", ERR_FIRMWARE_VERSION,
                     L"00.00.00", 0xFF},
        UnitInfoCase{"NoFwvStillRecords", {{"BOOTV", "2.00"}, {"SER", "1a"}}, L"1.23", ERR_NO_FIRMWARE_VERSION,
                     L"2.00", 0x1A},
        UnitInfoCase{"EmptyFwv", {{"FWV", ""}, {"SER", "1"}}, L"", ERR_NO_FIRMWARE_VERSION, L"", 1},
        UnitInfoCase{"OneCharacterFwvIsEmpty", {{"FWV", "V"}}, L"", 0, L"", 0},
        UnitInfoCase{"SerialTooLarge", {{"FWV", "XX1.23"}, {"SER", "123456789"}}, L"1.23", 0, L"", 0xFFFFFFFF},
        UnitInfoCase{"SerialStopsAtNonHex", {{"FWV", "XX1.23"}, {"SER", "12G4"}}, L"1.23", 0, L"", 0x12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedSteps, UnitInfoExchangeAndLog) {
    const Bytes answer = answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"FWV", "V 1.23"}});
    link.reply = [&](const std::string&, const Bytes&) { return answered(answer); };
    EXPECT_EQ(readUnitInfo(ctx, 50), 0);
    // The first open and close belong to the port search, which runs again here although a port is
    // already stored; the second open carries the exchange.
    EXPECT_EQ(callTrace(), (std::vector<std::string>{"check", "open 3", "close", "open 3", "flush 0", "flush 1",
                                                     "write RUINF", "read 512", "close"}));
    EXPECT_EQ(clock.elapsedMs(), 500u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"RUINF Start", "Ov900UsbSerialEx_CheckPort Success",
                                                     "Connect_Port = 3", "USB Open Success",
                                                     "54 32 06 00 52 55 49 4e 46 3a be 01 ",
                                                     "OvQZN900_SendComm Success",
                                                     "Recv Success(nRead=" + std::to_string(answer.size()) + ")",
                                                     "RUINF Complete", "1.23 <=> 1.23 (Recv)"}));
}

TEST_F(ScriptedSteps, UnitInfoGivesUpWhenTheWindowIsOver) {
    link.flagged.clear();
    EXPECT_EQ(readUnitInfo(ctx, 2), ERR_REBOOT_TIMEOUT);
    // Giving up clears the port that the fixture had set to 3, whereas a failed findUnitPort alone
    // leaves it unchanged.
    EXPECT_EQ(status.portNumber.load(), 0);
    EXPECT_EQ(log.lines().back(), "Reboot Wait Timeout.");
    // Attempts at 0, 1 and 2 s, each followed by its 1 s pause.
    EXPECT_EQ(link.count("check"), 3);
    EXPECT_EQ(clock.elapsedMs(), 3000u);
}

TEST_F(ScriptedSteps, FiftySecondWindowGivesUpAfterFiftySeconds) {
    link.flagged.clear();
    EXPECT_EQ(readUnitInfo(ctx, 50), ERR_REBOOT_TIMEOUT);
    // Attempts start at each second from 0 to 50, both included, and 51 of them with a 1 s pause
    // make 51000 ms.
    EXPECT_EQ(clock.elapsedMs(), 51000u);
}

TEST_F(ScriptedSteps, UnitInfoKeepsTryingUntilAnAnswerPasses) {
    // A write failure, a failed STATUS and a link that does not open each end one attempt only.
    int attempt = 0;
    link.reply = [&](const std::string&, const Bytes&) {
        ++attempt;
        if (attempt == 1) return writeFails(-4);
        if (attempt == 2) return answered(answerFrame("RUINF", {{"STATUS", "0001-0002"}}));
        return answered(answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"FWV", "V 1.23"}}));
    };
    EXPECT_EQ(readUnitInfo(ctx, 50), 0);
    EXPECT_TRUE(log.has("Send Error. Reboot...(rtn=-4)"));
    EXPECT_TRUE(log.has("Receive Check Error Reboot...(rtn=1002)"));
    // The failed write costs its 1000 ms pause, the refused answer 500 for the exchange and 1000
    // for the pause, and the accepted one 500: 3000 ms in all.
    EXPECT_EQ(clock.elapsedMs(), 1000u + 500 + 1000 + 500);
    EXPECT_EQ(link.openHandles, 0);
}

// ---- boot-loader version ----

struct BootCheckCase {
    const char* name;
    FakeReply reply;
    bool linkOpens;
    std::int32_t expected;
    const char* lastLine;
};

class BootCheck : public ScriptedSteps, public ::testing::WithParamInterface<BootCheckCase> {};

TEST_P(BootCheck, OneAttempt) {
    const BootCheckCase& c = GetParam();
    // Makes the open fail; the reply of such a case is then not used.
    if (!c.linkOpens) link.opening.clear();
    link.reply = [&](const std::string&, const Bytes&) { return c.reply; };
    EXPECT_EQ(checkBootLoaderVersion(ctx), c.expected);
    EXPECT_EQ(log.lines().back(), c.lastLine);
    // No failure brings up a message box here, not even a link that does not open, for which
    // rebootUnit shows one.
    EXPECT_TRUE(prompt.shown().empty());
    EXPECT_EQ(link.openHandles, 0);
    // At most one write, as this step does not repeat a failed request the way readUnitInfo does.
    EXPECT_LE(link.count("write"), 1);
}

// The sample control expects 2.00. A missing BOOTV gives the same code as a different one, and
// both still log "RUINF Complete" because the exchange itself went through. STATUS 0003-0001 is
// logged as 3 * 1000 + 1 = 3001.
INSTANTIATE_TEST_SUITE_P(
    Answers, BootCheck,
    ::testing::Values(
        BootCheckCase{"Matches", answered(answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"BOOTV", "2.00"}})),
                      true, 0, "RUINF Complete"},
        BootCheckCase{"Differs", answered(answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"BOOTV", "2.01"}})),
                      true, ERR_BOOT_LOADER_CHECK, "RUINF Complete"},
        BootCheckCase{"Missing", answered(answerFrame("RUINF", {{"STATUS", "0000-0000"}})), true,
                      ERR_BOOT_LOADER_CHECK, "RUINF Complete"},
        BootCheckCase{"Refused", answered(answerFrame("RUINF", {{"STATUS", "0003-0001"}})), true,
                      ERR_ANSWER_STATUS, "Receive Check Error(rtn=3001)"},
        BootCheckCase{"NotWritten", writeFails(-2), true, ERR_SEND, "Send Error.(rtn=-2)"},
        BootCheckCase{"NoLink", silent(), false, ERR_LINK_OPEN, "Can not Open USB."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- wait request and power ----

TEST_F(ScriptedSteps, WaitRequestExchange) {
    EXPECT_EQ(sendWaitRequest(ctx), 0);
    ASSERT_EQ(link.written.size(), 1u);
    // Compared with literal bytes and not with a helper's result, so a change to how the frame is
    // built shows up here.
    EXPECT_EQ(link.written[0], (Bytes{0x54, 0x32, 0x0F, 0x00, 0x45, 0x57, 0x41, 0x49, 0x54, 0x3A, 0x53,
                                      0x45, 0x43, 0x3D, 0x03, 0x00, 0x31, 0x32, 0x30, 0x62, 0x03}));
    EXPECT_EQ(callTrace(), (std::vector<std::string>{"open 3", "flush 0", "flush 1", "write EWAIT", "read 64", "close"}));
    EXPECT_EQ(clock.elapsedMs(), 500u);
    EXPECT_EQ(log.lines().front(), "EWAIT Start");
    EXPECT_EQ(log.lines().back(), "EWAIT Complete");
}

TEST_F(ScriptedSteps, WaitRequestFailures) {
    link.reply = [](const std::string&, const Bytes&) { return writeFails(-6); };
    EXPECT_EQ(sendWaitRequest(ctx), ERR_SEND);
    EXPECT_EQ(log.lines().back(), "Send Error. (rtn=-6)");
    link.reply = [](const std::string&, const Bytes&) { return silent(); };
    EXPECT_EQ(sendWaitRequest(ctx), ERR_ANSWER_STATUS);  // nothing came: no STATUS
    // -1 stands for an answer without a usable STATUS, as opposed to a number such as 1005 that
    // the unit reported.
    EXPECT_EQ(log.lines().back(), "Receive Check Error(rtn=-1)");
    // Has to come after the other two failures, since nothing can be opened from here on.
    link.opening.clear();
    EXPECT_EQ(sendWaitRequest(ctx), ERR_LINK_OPEN);
    EXPECT_EQ(log.lines().back(), "Can not Open USB. Reboot...");
    EXPECT_EQ(link.openHandles, 0);
}

struct PowerCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;  // after STATUS
    std::int32_t expected;
};

class Power : public ScriptedSteps, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(Power, DecidesFromExtAndBatt) {
    const PowerCase& c = GetParam();
    auto fields = c.fields;
    fields.insert(fields.begin(), {"STATUS", "0000-0000"});
    link.reply = [&](const std::string&, const Bytes&) { return answered(answerFrame("EBSTS", fields)); };
    EXPECT_EQ(checkPowerSource(ctx), c.expected);
    // One read of up to 256 bytes; the answer is there at once, so it is not repeated.
    EXPECT_EQ(link.argsOf("read"), std::vector<std::int32_t>{256});
    EXPECT_EQ(link.written.at(0), ebstsRequest());
    // Logged in the failing cases too: the exchange is complete before EXT and BATT are judged.
    EXPECT_TRUE(log.has("EBSTS Complete"));
}

// The battery is looked at only when EXT is exactly "0": "1" and "00" both count as external
// power, and then BATT is ignored. On battery 3 is enough and 2 is too low. BATT may start with a
// space and a sign, so " +4" is 4, while "x9" has no leading digits and counts as low. A value
// that is needed but missing is ERR_ANSWER_STATUS and not a low battery.
INSTANTIATE_TEST_SUITE_P(
    Answers, Power,
    ::testing::Values(PowerCase{"External", {{"EXT", "1"}}, 0},
                      PowerCase{"ExternalBattIgnored", {{"EXT", "1"}, {"BATT", "0"}}, 0},
                      PowerCase{"TwoZeroDigitsIsExternal", {{"EXT", "00"}}, 0},
                      PowerCase{"BatteryEnough", {{"EXT", "0"}, {"BATT", "3"}}, 0},
                      PowerCase{"BatteryLow", {{"EXT", "0"}, {"BATT", "2"}}, ERR_BATTERY_LOW},
                      PowerCase{"BatteryNoDigits", {{"EXT", "0"}, {"BATT", "x9"}}, ERR_BATTERY_LOW},
                      PowerCase{"BatterySpacedSigned", {{"EXT", "0"}, {"BATT", " +4"}}, 0},
                      PowerCase{"BatteryMissing", {{"EXT", "0"}}, ERR_ANSWER_STATUS},
                      PowerCase{"ExtMissing", {{"BATT", "5"}}, ERR_ANSWER_STATUS},
                      PowerCase{"ExtEmpty", {{"EXT", ""}}, ERR_ANSWER_STATUS}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qzn::test
