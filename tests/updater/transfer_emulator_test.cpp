// The block transfer against the emulated unit on the virtual clock, with late, lost, refused, joined,
// split and hostile answers: every answer is matched to the write it answers, so a success always
// means that the unit holds exactly the package's image.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "emulator/emulator.h"
#include "tests/updater/emulated_run.h"
#include "digest/sha256.h"
#include "tests/updater/scripted_view.h"
#include "tests/updater/step_fixture.h"
#include "updater/update_session.h"
#include "updater/update_status.h"
#include "updater/update_steps.h"

namespace qzn::test {
namespace {

// Three blocks, the last one short: the image of the issue's report.
const std::vector<std::uint8_t> kImage = patternImage(10000, 3);

// Bytes of the unit's answer to an accepted block.
std::size_t okAnswerSize() {
    return std::string("T2..EFIRM:STATUS=..0000-0000..").size();
}

std::string unitWith(const std::string& serialReads, const std::string& more = "") {
    return R"({"port":3,"serialReads":")" + serialReads + "\"" + (more.empty() ? "" : "," + more) + "}";
}

// How the unit's answers reach the transfer: one answer per read or every byte that has arrived, and
// read after each whole pause or as soon as they are there.
struct LineMode {
    const char* name;
    const char* serialReads;
    AnswerWait wait;
};

const LineMode kLineModes[] = {
    {"perAnswer", "perAnswer", AnswerWait::Paused},
    {"allArrived", "allArrived", AnswerWait::Paused},
    {"perAnswerPrompt", "perAnswer", AnswerWait::Prompt},
    {"allArrivedPrompt", "allArrived", AnswerWait::Prompt},
};

// One transfer (or one whole Update command) against one emulated unit on port 3, the image as both
// the firmware and the boot loader.
struct EmulatedTransfer : EmulatedRun {
    explicit EmulatedTransfer(const std::string& scenarioJson, AnswerWait wait = AnswerWait::Paused)
        : EmulatedRun(scenarioJson, kImage, kImage) {
        status.portNumber.store(3);
        ctx.answerWait = wait;
    }
};

// What every transfer must leave behind, whatever the unit did: a failure code of the transfer, or a
// success with exactly the image on the unit; and the link closed again.
void expectSoundEnd(const EmulatedTransfer& t, std::int32_t result, const emu::ImageReport& image) {
    EXPECT_TRUE(result == 0 || result == ERR_SEND || result == ERR_NO_ANSWER || result == ERR_ANSWER_STATUS)
        << result;
    if (result == 0) {
        EXPECT_TRUE(image.complete);
        EXPECT_EQ(image.sha256, qzn::sha256Hex(kImage.data(), kImage.size()));
        EXPECT_TRUE(image.bytes == kImage) << image.bytes.size() << " bytes on the unit";
    }
    const emu::UnitReport unit = t.unit();
    EXPECT_EQ(unit.serialLink.opens, unit.serialLink.closes);
}

struct TimingCase {
    const char* name;
    const char* unitMembers;  // more members of the unit, or ""
    const char* faults;       // the scenario's faults array
    std::int32_t expected;
    const char* logLine;  // a line the case must have written, or ""
};

class TransferTiming
    : public ::testing::TestWithParam<std::tuple<TimingCase, LineMode>> {};

TEST_P(TransferTiming, EndsAsTheUnitsAnswersAllow) {
    const auto& [c, mode] = GetParam();
    EmulatedTransfer t(R"({"units":[)" + unitWith(mode.serialReads, c.unitMembers) + R"(],"faults":)" + c.faults + "}",
                       mode.wait);
    const std::int32_t result = sendFirmware(t.ctx);
    EXPECT_EQ(result, c.expected);
    expectSoundEnd(t, result, t.unit().firmware);
    if (*c.logLine != '\0') {
        EXPECT_TRUE(t.log.has(c.logLine)) << c.logLine;
    }
    if (result == 0) {
        EXPECT_EQ(t.status.blockIndex.load(), 2);
    }
}

const TimingCase kTimingCases[] = {
    // Answered after its first attempt gave up (600 ms), within the quiet time that follows.
    {"Block1Answers650msLate", "",
     R"([{"target":"EFIRM","block":1,"action":"delay","delayMs":650}])", 0, "OvQZN900_RecvComm Late(i=1 answer of i=1 try 1 rtn=0)"},
    {"Block1AnswersOneSecondLate", "",
     R"([{"target":"EFIRM","block":1,"action":"delay","delayMs":1000}])", 0,
     "OvQZN900_RecvComm Late(i=1 answer of i=1 try 1 rtn=0)"},
    // Later than the quiet time: the resend goes out, and the late answer to the first write, read
    // during the resend's wait, accepts the block (the unit stored it).
    {"Block1AnswersTwoSecondsLate", "",
     R"([{"target":"EFIRM","block":1,"action":"delay","delayMs":2000}])", 0,
     "OvQZN900_RecvComm Late(i=1 answer of i=1 try 1 rtn=0)"},
    {"Block2RefusedOnce", "",
     R"([{"target":"EFIRM","block":2,"action":"status","text":"1-5"}])", 0, "Receive Check Error(i=2 rtn=1005)"},
    // The issue's regression: the refusal of block 2 must be read as block 2's.
    {"Block1LateAndBlock2RefusedOnce", "",
     R"([{"target":"EFIRM","block":1,"action":"delay","delayMs":650},
         {"target":"EFIRM","block":2,"action":"status","text":"1-5"}])",
     0, "Receive Check Error(i=2 rtn=1005)"},
    {"Block1LateAndRefused", "",
     R"([{"target":"EFIRM","block":1,"action":"delay","delayMs":800},
         {"target":"EFIRM","block":1,"action":"status","text":"1-5"}])",
     0, "Receive Check Error(i=1 rtn=1005)"},
    {"Block2RefusedThrice", "",
     R"([{"target":"EFIRM","block":2,"times":3,"action":"status","text":"1-5"}])", ERR_ANSWER_STATUS,
     "Receive Check Error(i=2 rtn=1005)"},
    // Every answer later than three attempts at one block allow.
    {"AlwaysFiveSecondsLate", R"("answerDelayMs":5000)", "[]", ERR_NO_ANSWER, "OvQZN900_RecvComm Error(i=0 rtn=0)"},
    {"AlwaysThirtySecondsLate", R"("answerDelayMs":30000)", "[]", ERR_NO_ANSWER, "OvQZN900_RecvComm Quiet(z=9)"},
    {"Block1TenSecondsLateAndRefusedTwice", "",
     R"([{"target":"EFIRM","block":1,"action":"delay","delayMs":10000},
         {"target":"EFIRM","block":1,"times":2,"action":"status","text":"1-5"}])",
     ERR_NO_ANSWER, ""},
    // A lost answer makes every later answer look one write older than it is: the block whose answer
    // was lost is accepted by its resend's answer (same block), and each later block by its resend's.
    {"LostAnswer", "", R"([{"target":"EFIRM","block":1,"action":"noAnswer"}])", 0,
     "OvQZN900_RecvComm Late(i=2 answer of i=1 try 2 rtn=0)"},
    // ... so a refusal after a lost answer reads as the earlier attempt's: the block ends unanswered.
    {"LostAnswerThenRefusedThrice", "",
     R"([{"target":"EFIRM","block":1,"action":"noAnswer"},
         {"target":"EFIRM","block":2,"times":3,"action":"status","text":"1-5"}])",
     ERR_NO_ANSWER, "OvQZN900_RecvComm Late(i=2 answer of i=2 try 1 rtn=1005)"},
    // A refused write whose refusal is lost was never stored: its resend's acceptance decides.
    {"LostRefusal", "",
     R"([{"target":"EFIRM","block":1,"action":"status","text":"1-5"},
         {"target":"EFIRM","block":1,"action":"noAnswer"}])",
     0, ""},
    // An answer longer than one 64-byte read.
    {"AnswerSplitOverTwoReads", "",
     R"([{"target":"EFIRM","block":1,"action":"setField","key":"NOTE",
          "text":"a note long enough to need a second read of sixty-four bytes"}])",
     0, "Firmware Write Complete(i=1)"},
    // A failed write may have reached the unit, so it stays owed an answer: the next one is taken for it.
    {"WriteFailsOnce", "",
     R"([{"target":"EFIRM","block":1,"action":"writeError","result":-4}])", 0,
     "OvQZN900_RecvComm Late(i=2 answer of i=1 try 2 rtn=0)"},
    // ... and when it did reach the unit, its answer is taken for it and nothing shifts.
    {"WriteFailsAfterTheUnitTookIt", "",
     R"([{"target":"EFIRM","block":1,"action":"writeErrorReceived","result":-4}])", 0,
     "OvQZN900_RecvComm Late(i=1 answer of i=1 try 1 rtn=0)"},
    {"WriteFailsAfterTheUnitRefusedIt", "",
     R"([{"target":"EFIRM","block":1,"action":"writeErrorReceived","result":-4},
         {"target":"EFIRM","block":1,"action":"status","text":"1-5"}])", 0,
     "OvQZN900_RecvComm Late(i=1 answer of i=1 try 1 rtn=1005)"},
    {"WriteFailsThriceAfterTheUnitTookIt", "",
     R"([{"target":"EFIRM","block":1,"times":3,"action":"writeErrorReceived","result":-4}])", ERR_SEND,
     "OvQZN900_SendComm Error(i=1 rtn=-4)"},
    // Noise before an answer is skipped and never taken for one.
    {"StrayByteBeforeAnAnswer", "",
     R"([{"target":"EFIRM","block":1,"action":"stray","text":"x","delayMs":250}])", 0, "OvQZN900_RecvComm Noise(i=1 n=1)"},
    {"StrayTBeforeAnAnswer", "",
     R"([{"target":"EFIRM","block":1,"action":"stray","text":"T","delayMs":250}])", 0, "OvQZN900_RecvComm Noise(i=1 n=1)"},
    {"StrayHeaderBeforeAnAnswer", "",
     R"([{"target":"EFIRM","block":1,"action":"stray","text":"T2\u0010\u0000EF","delayMs":250}])", 0,
     "OvQZN900_RecvComm Noise(i=1 n=6)"},
    {"StrayLineOfTheUnitsOwn", "",
     R"([{"target":"EFIRM","block":0,"action":"stray","text":"BOOT OK\r\n"}])", 0, "Firmware Write Complete(i=2)"},
    {"RandomNoiseBeforeEveryAnswer", "",
     R"([{"target":"EFIRM","times":0,"action":"stray","bytes":40,"seed":5,"delayMs":50}])", 0,
     "Firmware Write Complete(i=2)"},
    {"AnswerSplitInItsHeader", "",
     R"([{"target":"EFIRM","block":1,"action":"split","bytes":3,"delayMs":250}])", 0, "OvQZN900_RecvComm Success(i=1)"},
    {"AnswerSplitLaterThanTheWait", "",
     R"([{"target":"EFIRM","block":1,"action":"split","bytes":1,"delayMs":900}])", 0,
     "OvQZN900_RecvComm Late(i=1 answer of i=1 try 1 rtn=0)"},
    // A declared length that does not fit its bytes makes no answer: it is lost, and the resends pay.
    {"ShortDeclaredLength", "", R"([{"target":"EFIRM","block":1,"action":"frameUnderrun"}])", 0,
     "OvQZN900_RecvComm Late(i=2 answer of i=1 try 2 rtn=0)"},
    {"LongDeclaredLength", "", R"([{"target":"EFIRM","block":1,"action":"frameOverrun","bytes":6}])", 0,
     "OvQZN900_RecvComm Late(i=2 answer of i=1 try 2 rtn=0)"},
    {"ReadFailsOnce", "", R"([{"target":"EFIRM","block":1,"action":"readError","result":-6}])", 0,
     "OvQZN900_RecvComm Error(i=1 rtn=-6)"},
};

INSTANTIATE_TEST_SUITE_P(
    Answers, TransferTiming,
    ::testing::Combine(::testing::ValuesIn(kTimingCases), ::testing::ValuesIn(kLineModes)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Two answers queued behind a slow one leave together: one read returns both, and each pays its own write.
TEST(TransferAnswers, TwoAnswersInOneReadArePaidInOrder) {
    EmulatedTransfer t(R"({"units":[)" + unitWith("allArrived") +
                       R"(],"faults":[{"target":"EFIRM","block":1,"action":"delay","delayMs":1900}]})");
    std::ostringstream transcript;
    t.emulator.setTranscript(&transcript);
    EXPECT_EQ(sendFirmware(t.ctx), 0);
    t.emulator.setTranscript(nullptr);
    expectSoundEnd(t, 0, t.unit().firmware);
    // The first write's answer accepts block 1; the resend's, in the same read, is paid next.
    EXPECT_TRUE(t.log.has("OvQZN900_RecvComm Late(i=1 answer of i=1 try 1 rtn=0)"));
    EXPECT_EQ(t.unit().requests.at("EFIRM"), 4);
    // Some read's bytes hold "EFIRM:" twice.
    const std::string efirmColon = "454649524d3a";
    bool joined = false;
    std::istringstream lines(transcript.str());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Ov900UsbSerialEx_ReadComm") == std::string::npos) continue;
        const auto first = line.find(efirmColon);
        joined = joined || (first != std::string::npos && line.find(efirmColon, first + 1) != std::string::npos);
    }
    EXPECT_TRUE(joined) << "no read returned two answers";
}

// Spoilt answers. One that is still a whole frame counts as one answer, and fails its attempt when its
// STATUS does not read; one that is no frame is no answer at all, so it is lost and the resends pay.
// Once, neither stops the transfer; as the only thing the unit ever says, they end it with -12 or -11,
// and never hang it.
struct SpoiltCase {
    const char* name;
    const char* fault;    // the members of one EFIRM fault besides target and block
    std::int32_t always;  // the result when every answer is spoilt so (block 1's first alone: 0)
};

class SpoiltAnswers : public ::testing::TestWithParam<std::tuple<SpoiltCase, LineMode>> {};

TEST_P(SpoiltAnswers, AreOneAnswerOrNoneAndNeverHang) {
    const auto& [c, mode] = GetParam();
    {
        EmulatedTransfer t(R"({"units":[)" + unitWith(mode.serialReads) + R"(],"faults":[{"target":"EFIRM","block":1,)" +
                               c.fault + "}]}",
                           mode.wait);
        const std::int32_t result = sendFirmware(t.ctx);
        EXPECT_EQ(result, 0);
        expectSoundEnd(t, result, t.unit().firmware);
    }
    EmulatedTransfer always(R"({"units":[)" + unitWith(mode.serialReads) +
                                R"(],"faults":[{"target":"EFIRM","times":0,)" + c.fault + "}]}",
                            mode.wait);
    const std::int32_t result = sendFirmware(always.ctx);
    expectSoundEnd(always, result, always.unit().firmware);
    EXPECT_EQ(result, c.always);
    EXPECT_LT(always.clock.elapsedMs(), 60'000u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SpoiltAnswers,
    ::testing::Combine(
        ::testing::Values(SpoiltCase{"Truncate", R"("action":"truncate")", ERR_NO_ANSWER},
                          SpoiltCase{"TruncateToTwoBytes", R"("action":"truncate","bytes":2)", ERR_NO_ANSWER},
                          SpoiltCase{"FrameOverrun", R"("action":"frameOverrun")", ERR_NO_ANSWER},
                          SpoiltCase{"FrameOverrunHuge", R"("action":"frameOverrun","bytes":65000)", ERR_NO_ANSWER},
                          SpoiltCase{"FrameUnderrun", R"("action":"frameUnderrun")", ERR_NO_ANSWER},
                          SpoiltCase{"Random", R"("action":"random","seed":3)", ERR_NO_ANSWER},
                          SpoiltCase{"RandomLong", R"("action":"random","bytes":300,"seed":9)", ERR_NO_ANSWER},
                          SpoiltCase{"BadChecksum", R"("action":"badChecksum")", ERR_NO_ANSWER},
                          SpoiltCase{"NoColon", R"("action":"noColon")", ERR_NO_ANSWER},
                          // Frames of another type are never this link's answers.
                          SpoiltCase{"FrameTypeE", R"("action":"frameType","text":"E")", ERR_NO_ANSWER},
                          SpoiltCase{"FrameType4", R"("action":"frameType","text":"4")", ERR_NO_ANSWER},
                          SpoiltCase{"FrameType1", R"("action":"frameType","text":"1")", ERR_NO_ANSWER},
                          SpoiltCase{"AnotherCommandName", R"("action":"command","text":"XXXXX")", 0},
                          SpoiltCase{"FieldOverrun", R"("action":"fieldOverrun")", ERR_ANSWER_STATUS},
                          SpoiltCase{"NoStatus", R"("action":"noStatus")", ERR_ANSWER_STATUS},
                          // An answer that names another request of this link is a leftover: no answer.
                          SpoiltCase{"NamedAsAWaitAnswer", R"("action":"command","text":"EWAIT")", ERR_NO_ANSWER}),
        ::testing::ValuesIn(kLineModes)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A healthy unit whose answer to block 1 arrives in two pieces, split at any byte: one answer.
TEST(TransferAnswers, AnAnswerSplitAtAnyByteIsOneAnswer) {
    const std::size_t answerSize = okAnswerSize();
    for (const LineMode& mode : kLineModes) {
        for (std::size_t at = 1; at < answerSize; ++at) {
            SCOPED_TRACE(std::string(mode.name) + ", split at byte " + std::to_string(at));
            EmulatedTransfer t(R"({"units":[)" + unitWith(mode.serialReads) +
                                   R"(],"faults":[{"target":"EFIRM","block":1,"action":"split","delayMs":150,"bytes":)" +
                                   std::to_string(at) +
                                   R"(},{"target":"EFIRM","block":2,"action":"status","text":"1-5"}]})",
                               mode.wait);
            const std::int32_t result = sendFirmware(t.ctx);
            EXPECT_EQ(result, 0);
            expectSoundEnd(t, result, t.unit().firmware);
            EXPECT_EQ(t.unit().requests.at("EFIRM"), 4);  // block 2's refusal cost one resend, nothing else did
        }
    }
}

// One answer too many: what the unit prints of its own that passes for an answer, a copy of an answer
// at any distance, or another request's late answer under a name of its own. Each would make every later
// answer be taken for the write after its own, so that the refusal of the last block would be read as the
// next write's. With the last block refused once, the image must fail (-11: its answers do not balance)
// or end with the whole image on the unit; never in success without it. What is not an answer (the unit's
// text, noise) changes nothing: the update succeeds with the whole image.
struct SurplusCase {
    const char* name;
    std::string faults;    // besides the refusal of the last block's first attempt
    std::int32_t expected;  // in every line mode and pace
};

class SurplusAnswers : public ::testing::TestWithParam<std::tuple<SurplusCase, LineMode>> {};

TEST_P(SurplusAnswers, NeverLetTheLastBlockBeDecidedByAnotherWritesAnswer) {
    const auto& [c, mode] = GetParam();
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "last block refused once" : "healthy unit");
        std::string faults = c.faults;
        if (refused) faults += R"(,{"target":"EFIRM","block":2,"attempt":1,"action":"status","text":"1-5"})";
        EmulatedTransfer t(R"({"units":[)" + unitWith(mode.serialReads, R"("answerDelayMs":20)") + R"(],"faults":[)" +
                               faults + "]}",
                           mode.wait);
        const std::int32_t result = sendFirmware(t.ctx);
        expectSoundEnd(t, result, t.unit().firmware);
        EXPECT_EQ(result, c.expected);
        if (result != 0) {
            const auto lines = t.log.lines();
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
                return line.rfind("OvQZN900_RecvComm Unbalanced(i=", 0) == 0;
            })) << "the surplus is named in the trace";
            EXPECT_LT(t.status.blockIndex.load(), 2) << "the last block is not shown as stored";
        }
    }
}

// The unit's own text line whose bytes "T1 TX: rx fifo overrun at t=29 ms, b" form a whole type-"1"
// frame with a matching one-byte sum, as a JSON string.
const std::string kUartLine = R"("UART1 TX: rx fifo overrun at t=29 ms, bytes dropped\r\n")";

INSTANTIATE_TEST_SUITE_P(
    Answers, SurplusAnswers,
    ::testing::Combine(
        ::testing::Values(
            SurplusCase{"TextLineBeforeEveryAnswer",
                        R"({"target":"EFIRM","times":0,"action":"stray","text":)" + kUartLine + "}", 0},
            SurplusCase{"TextLineBeforeOneAnswer",
                        R"({"target":"EFIRM","block":1,"action":"stray","delayMs":30,"text":)" + kUartLine + "}", 0},
            SurplusCase{"NoiseThatFormsATypeEFrame",
                        R"({"target":"EFIRM","block":1,"action":"stray","text":"TE\u0002\u0000\u0000\u0000X:"})", 0},
            SurplusCase{"DuplicateAtOnce", R"({"target":"EFIRM","block":1,"action":"duplicate"})", ERR_NO_ANSWER},
            SurplusCase{"Duplicate5msApart", R"({"target":"EFIRM","block":1,"action":"duplicate","delayMs":5})",
                        ERR_NO_ANSWER},
            SurplusCase{"Duplicate150msApart", R"({"target":"EFIRM","block":0,"action":"duplicate","delayMs":150})",
                        ERR_NO_ANSWER},
            SurplusCase{"Duplicate400msApart", R"({"target":"EFIRM","block":1,"action":"duplicate","delayMs":400})",
                        ERR_NO_ANSWER},
            SurplusCase{"Duplicate1200msApart", R"({"target":"EFIRM","block":1,"action":"duplicate","delayMs":1200})",
                        ERR_NO_ANSWER},
            SurplusCase{"LastBlockDuplicated", R"({"target":"EFIRM","block":2,"action":"duplicate","delayMs":300})",
                        ERR_NO_ANSWER},
            // An answer under a name that is no request of this link (a late answer to another request under a
            // name of its own) counts as an answer.
            SurplusCase{"AnotherNamesAnswerInTheStream",
                        R"({"target":"EFIRM","block":0,"action":"stray","text":"T2\u0017\u0000EWAI:STATUS=\t\u00000000-00007\u0005"})",
                        ERR_NO_ANSWER}),
        ::testing::ValuesIn(kLineModes)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The issue's report as a whole Update command on a unit that already runs the package's version: the
// wait request's answer comes late, under a name that is no request of this link, and the last block is
// refused once. The late answer pays block 0's write, so the refusal would have been read as the answer to
// the write after it; the image fails instead of reporting success with two blocks of three.
TEST(SurplusAnswers, ALateWaitAnswerUnderAnotherNameFailsTheImage) {
    for (const LineMode& mode : kLineModes) {
        SCOPED_TRACE(mode.name);
        EmulatedTransfer t(R"({"units":[)" + unitWith(mode.serialReads, R"("fwv":"V 1.23")") + R"(],"faults":[
            {"target":"EWAIT","action":"command","text":"EWAITX"},
            {"target":"EWAIT","action":"delay","delayMs":700},
            {"target":"EFIRM","image":"firmware","block":2,"attempt":1,"action":"status","text":"1-5"}]})",
                           mode.wait);
        const UpdateCommandResult result = t.run();
        EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
        EXPECT_EQ(result.statusCode, ERR_NO_ANSWER);
        EXPECT_FALSE(t.unit().firmware.complete);
        EXPECT_EQ(t.unit().requests.count("EINIT"), 0u) << "the unit is not restarted into a partial image";
    }
}

// What balancing cannot see: one surplus answer and one lost answer in the same image. Block 1's answer
// is sent twice, the copy after the last block's write; the last block's own answer, a refusal, is lost.
// The copy is taken for the last block's answer and the count balances again, so the last block passes
// for stored. This is the limit of matching answers that do not name their block: shown here, not fixed.
TEST(SurplusAnswers, OneSurplusAndOneLostAnswerInOneImageStillBalance) {
    EmulatedTransfer t(R"({"units":[)" + unitWith("perAnswer") + R"(],"faults":[
        {"target":"EFIRM","block":1,"action":"duplicate","delayMs":50},
        {"target":"EFIRM","block":2,"attempt":1,"action":"status","text":"1-5"},
        {"target":"EFIRM","block":2,"attempt":1,"action":"noAnswer"}]})");
    EXPECT_EQ(sendFirmware(t.ctx), 0);
    EXPECT_FALSE(t.unit().firmware.complete) << "the copy was taken for the last block's answer";
}

// Timings drawn at random: per block a delay, a refusal or a lost answer, on a unit with its own answer
// time. Whatever comes out, a success means the whole image.
TEST(TransferAnswers, RandomTimingsNeverEndInSuccessWithAPartialImage) {
    std::mt19937 random(20261215);
    int successes = 0;
    for (int run = 0; run < 200; ++run) {
        std::string faults;
        auto add = [&](const std::string& fault) { faults += (faults.empty() ? "" : ",") + fault; };
        for (int block = 0; block < 3; ++block) {
            auto at = [&](int attempt) {
                return R"({"target":"EFIRM","block":)" + std::to_string(block) + R"(,"attempt":)" +
                       std::to_string(attempt);
            };
            if (random() % 2) {
                add(at(1 + random() % 2) + R"(,"action":"delay","delayMs":)" + std::to_string(random() % 4000) + "}");
            }
            if (random() % 3 == 0) add(at(1 + random() % 3) + R"(,"action":"status","text":"1-6"})");
            if (random() % 6 == 0) add(at(1 + random() % 2) + R"(,"action":"noAnswer"})");
        }
        const LineMode& mode = kLineModes[random() % std::size(kLineModes)];
        const std::string delay = R"("answerDelayMs":)" + std::to_string(random() % 700);
        const std::string scenario =
            R"({"units":[)" + unitWith(mode.serialReads, delay) + R"(],"faults":[)" + faults + "]}";
        SCOPED_TRACE(scenario + " " + mode.name);
        EmulatedTransfer t(scenario, mode.wait);
        const std::int32_t result = sendFirmware(t.ctx);
        expectSoundEnd(t, result, t.unit().firmware);
        successes += result == 0;
    }
    EXPECT_GT(successes, 60);  // the draw is not all failures, so the invariant was tried on successes
}

// The issue's report as a whole Update command: a unit that already runs the package's version answers
// block 1 after 650 ms and refuses block 2 once. The version check cannot tell a partial image, so the
// transfer must not end in success without the whole of it.
TEST(TransferAnswers, SameVersionReflashWithALateAnswerAndARefusalEndsWithTheWholeImage) {
    for (const LineMode& mode : kLineModes) {
        SCOPED_TRACE(mode.name);
        EmulatedTransfer t(R"({"units":[)" + unitWith(mode.serialReads, R"("fwv":"V 1.23")") + R"(],"faults":[
            {"target":"EFIRM","block":1,"action":"delay","delayMs":650},
            {"target":"EFIRM","block":2,"action":"status","text":"1-5"}]})",
                           mode.wait);
        const UpdateCommandResult result = t.run();
        const emu::UnitReport unit = t.unit();
        EXPECT_EQ(result.statusCode, 0);
        EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded);
        EXPECT_TRUE(unit.firmware.bytes == kImage) << unit.firmware.bytes.size() << " bytes on the unit";
        EXPECT_EQ(unit.firmware.imagesCompleted, 1);
        EXPECT_TRUE(unit.firmware.complete);
    }
}

// Answers to the steps before a transfer that come after the step gave up on them cross into the
// transfer, as on a real port: they name their request and pay no block's debt. A re-flash, so that the
// version check cannot tell a partial image; a later refusal, so that a shifted count would skip a block.
struct LeftoverCase {
    const char* name;
    const char* unitMembers;
    const char* faults;
};

class LeftoverAnswers : public ::testing::TestWithParam<std::tuple<LeftoverCase, LineMode>> {};

TEST_P(LeftoverAnswers, PayNoBlocksDebtAndTheUpdateSucceedsWithTheWholeImages) {
    const auto& [c, mode] = GetParam();
    EmulatedTransfer t(R"({"units":[)" + unitWith(mode.serialReads, std::string(R"("fwv":"V 1.23")") + c.unitMembers) +
                           R"(],"faults":)" + c.faults + "}",
                       mode.wait);
    const UpdateCommandResult result = t.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded) << result.statusCode;
    const emu::UnitReport unit = t.unit();
    EXPECT_TRUE(unit.firmware.complete);
    EXPECT_TRUE(unit.firmware.bytes == kImage) << unit.firmware.bytes.size() << " bytes on the unit";
    const auto lines = t.log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("OvQZN900_RecvComm Leftover(", 0) == 0;
    })) << "no leftover answer reached a transfer";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LeftoverAnswers,
    ::testing::Combine(
        ::testing::Values(
            LeftoverCase{"WaitRequestAnsweredLate", "",
                         R"([{"target":"EWAIT","action":"delay","delayMs":700},
                             {"target":"EFIRM","image":"firmware","block":2,"action":"status","text":"1-5"}])"},
            LeftoverCase{"WaitRequestAnsweredMuchLater", "",
                         R"([{"target":"EWAIT","action":"delay","delayMs":1400},
                             {"target":"EFIRM","image":"firmware","block":1,"action":"status","text":"1-5"}])"},
            // The first unit-information request is answered so late that its answer comes during the
            // second attempt and confirms the version; the second request's own late answer then arrives
            // during the boot-loader transfer.
            LeftoverCase{"UnitInformationAnsweredLate", R"(,"restarts":[{"bootv":"00.00.00"},{}])",
                         R"([{"target":"RUINF","nth":1,"action":"delay","delayMs":1700},
                             {"target":"RUINF","nth":2,"action":"delay","delayMs":1500},
                             {"target":"EFIRM","image":"bootLoader","block":2,"action":"status","text":"1-5"}])"}),
        ::testing::ValuesIn(kLineModes)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// The last block is accepted by the answer to a write that reported failure, so the resend's answer is
// still owed when the block is in. The transfer reads it off before it closes the link; otherwise the
// boot-loader check, one second later, would take it for the unit-information answer and end with -31.
TEST(TransferAnswers, LeavesNoOwedAnswerToTheNextStep) {
    for (const LineMode& mode : kLineModes) {
        SCOPED_TRACE(mode.name);
        const std::string unit =
            unitWith(mode.serialReads, R"("answerDelayMs":50,"restarts":[{"bootv":"00.00.00"},{}])");
        EmulatedTransfer t(R"({"units":[)" + unit +
                               R"(],"faults":[{"target":"EFIRM","image":"bootLoader","block":2,"attempt":1,
                                           "action":"writeErrorReceived","result":-1}]})",
                           mode.wait);
        const UpdateCommandResult result = t.run();
        EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded) << result.statusCode;
        EXPECT_TRUE(result.bootLoaderUpdated);
        EXPECT_TRUE(t.unit().bootLoader.complete);
    }
}

// A unit that prints lines of its own faster than one 64-byte read a pause takes them: bytes that
// hold no answer are read on at once, so the lines never pile up in front of an answer. Here the last
// boot-loader block, whose reads pause a second, loses its first answer and needs its resend's.
TEST(TransferAnswers, AChattyUnitsLinesNeverBuryAnAnswer) {
    for (const LineMode& mode : kLineModes) {
        SCOPED_TRACE(mode.name);
        const std::string unit = unitWith(mode.serialReads, R"("restarts":[{"bootv":"00.00.00"},{}],
            "chatter":[{"text":"UART1 TX: rx fifo overrun at t=29 ms, bytes dropped\r\n","everyMs":100,"count":1000}])");
        EmulatedTransfer t(R"({"units":[)" + unit +
                               R"(],"faults":[{"target":"EFIRM","image":"bootLoader","block":2,"attempt":1,
                                           "action":"frameType","text":"4"}]})",
                           mode.wait);
        const UpdateCommandResult result = t.run();
        EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded) << result.statusCode;
        EXPECT_TRUE(result.bootLoaderUpdated);
        EXPECT_TRUE(t.unit().bootLoader.complete);
    }
}

// Read promptly, an answer is taken when it arrives rather than after the pause it falls in; every limit
// stays: an attempt that gets no answer waits its five pauses and its quiet time all the same, and the
// trace has the same lines.
TEST(TransferPace, PromptReadsAnAnswerWhenItArrivesWithinTheSameLimits) {
    struct Case {
        const char* unitMembers;
        const char* faults;
        std::int32_t result;
        std::uint64_t pausedMs;
        std::uint64_t promptMs;
    } cases[] = {
        // A success ends when the last write's answer window does.
        {R"("answerDelayMs":5)", "[]", 0, 2 * 100 + kFirmwareAnswerWindowMs, 2 * 5 + kFirmwareAnswerWindowMs},
        {R"("answerDelayMs":130)", "[]", 0, 2 * 200 + kFirmwareAnswerWindowMs, 2 * 130 + kFirmwareAnswerWindowMs},
        {"", R"([{"target":"EFIRM","times":0,"action":"noAnswer"}])", ERR_NO_ANSWER, 3 * (500 + 100 + 1000),
         3 * (500 + 100 + 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unitMembers + std::string(" ") + c.faults);
        std::vector<std::string> lines[2];
        for (const AnswerWait wait : {AnswerWait::Paused, AnswerWait::Prompt}) {
            EmulatedTransfer t(R"({"units":[)" + unitWith("perAnswer", c.unitMembers) + R"(],"faults":)" + c.faults + "}",
                               wait);
            EXPECT_EQ(sendFirmware(t.ctx), c.result);
            EXPECT_EQ(t.clock.elapsedMs(), wait == AnswerWait::Paused ? c.pausedMs : c.promptMs);
            lines[wait == AnswerWait::Prompt] = t.log.lines();
        }
        EXPECT_EQ(lines[0], lines[1]);
    }
}

// The steps that read their answer once take their own frame out of the read: a unit that prints a line
// of its own (with a colon, which would be taken for the end of a command name) before it answers the
// power check still passes. One read returns all that has arrived, as a serial port does.
TEST(SingleReads, TakeTheirOwnFrameOutOfWhatTheReadHolds) {
    EmulatedTransfer t(R"({"units":[)" + unitWith("allArrived") + R"(],"faults":[
        {"target":"EBSTS","action":"stray","text":"PWR: OK\r\n"}]})");
    t.control.powerCheck = 1;
    const UpdateCommandResult result = t.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded) << result.statusCode;
    EXPECT_TRUE(t.log.has("Recv Answer(n=39 of 48)"));
}

}  // namespace
}  // namespace qzn::test
