// The block transfer against the emulated unit on the virtual clock, with late, lost, refused, joined,
// split and hostile answers: every answer is matched to the write it answers, so a success always
// means that the unit holds exactly the package's image.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "emulator/emulator.h"
#include "tests/updater/emulated_run.h"
#include "emulator/sha256.h"
#include "tests/updater/scripted_view.h"
#include "tests/updater/step_fixture.h"
#include "updater/update_session.h"
#include "updater/update_status.h"
#include "updater/update_steps.h"

namespace qzn::test {
namespace {

// Three blocks, the last one short: the image of the issue's report.
const std::vector<std::uint8_t> kImage = patternImage(10000, 3);

std::string unitWith(const std::string& serialReads, const std::string& more = "") {
    return R"({"port":3,"serialReads":")" + serialReads + "\"" + (more.empty() ? "" : "," + more) + "}";
}

// One transfer (or one whole Update command) against one emulated unit on port 3, the image as both
// the firmware and the boot loader.
struct EmulatedTransfer : EmulatedRun {
    explicit EmulatedTransfer(const std::string& scenarioJson) : EmulatedRun(scenarioJson, kImage, kImage) {
        status.portNumber.store(3);
    }
};

// What every transfer must leave behind, whatever the unit did: a failure code of the transfer, or a
// success with exactly the image on the unit; and the link closed again.
void expectSoundEnd(const EmulatedTransfer& t, std::int32_t result, const emu::ImageReport& image) {
    EXPECT_TRUE(result == 0 || result == ERR_SEND || result == ERR_NO_ANSWER || result == ERR_ANSWER_STATUS)
        << result;
    if (result == 0) {
        EXPECT_TRUE(image.complete);
        EXPECT_EQ(image.sha256, emu::sha256Hex(kImage.data(), kImage.size()));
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
    : public ::testing::TestWithParam<std::tuple<TimingCase, const char*>> {};

TEST_P(TransferTiming, EndsAsTheUnitsAnswersAllow) {
    const auto& [c, serialReads] = GetParam();
    EmulatedTransfer t(R"({"units":[)" + unitWith(serialReads, c.unitMembers) + R"(],"faults":)" + c.faults + "}");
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
     R"([{"target":"EFIRM","block":1,"action":"delay","delayMs":650}])", 0, "OvQZN900_RecvComm Late(i=1 rtn=0)"},
    {"Block1AnswersOneSecondLate", "",
     R"([{"target":"EFIRM","block":1,"action":"delay","delayMs":1000}])", 0, "OvQZN900_RecvComm Late(i=1 rtn=0)"},
    // Later than the quiet time: the resend goes out, and the late answer to the first write, read
    // during the resend's wait, accepts the block (the unit stored it).
    {"Block1AnswersTwoSecondsLate", "",
     R"([{"target":"EFIRM","block":1,"action":"delay","delayMs":2000}])", 0, "OvQZN900_RecvComm Late(i=1 rtn=0)"},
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
     "OvQZN900_RecvComm Late(i=1 rtn=0)"},
    // ... so a refusal after a lost answer reads as the earlier attempt's: the block ends unanswered.
    {"LostAnswerThenRefusedThrice", "",
     R"([{"target":"EFIRM","block":1,"action":"noAnswer"},
         {"target":"EFIRM","block":2,"times":3,"action":"status","text":"1-5"}])",
     ERR_NO_ANSWER, "OvQZN900_RecvComm Late(i=2 rtn=1005)"},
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
    {"WriteFailsOnce", "",
     R"([{"target":"EFIRM","block":1,"action":"writeError","result":-4}])", 0, "OvQZN900_SendComm Error(i=1 rtn=-4)"},
    {"ReadFailsOnce", "", R"([{"target":"EFIRM","block":1,"action":"readError","result":-6}])", 0,
     "OvQZN900_RecvComm Error(i=1 rtn=-6)"},
};

INSTANTIATE_TEST_SUITE_P(
    Answers, TransferTiming,
    ::testing::Combine(::testing::ValuesIn(kTimingCases), ::testing::Values("perAnswer", "allArrived")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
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
    EXPECT_TRUE(t.log.has("OvQZN900_RecvComm Late(i=1 rtn=0)"));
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

// Hostile answers each count as one answer, fail its attempt, and never hang the transfer; as the only
// thing the unit ever says, they end it with a failure.
struct HostileCase {
    const char* name;
    const char* fault;    // the members of one EFIRM fault besides target and block
    std::int32_t once;    // the result when block 1's first answer is hostile
    std::int32_t always;  // the result when every answer is
};

class HostileAnswers : public ::testing::TestWithParam<std::tuple<HostileCase, const char*>> {};

TEST_P(HostileAnswers, CountAsOneAnswerEach) {
    const auto& [c, serialReads] = GetParam();
    {
        EmulatedTransfer t(R"({"units":[)" + unitWith(serialReads) + R"(],"faults":[{"target":"EFIRM","block":1,)" +
                           c.fault + "}]}");
        const std::int32_t result = sendFirmware(t.ctx);
        EXPECT_EQ(result, c.once);
        expectSoundEnd(t, result, t.unit().firmware);
    }
    EmulatedTransfer always(R"({"units":[)" + unitWith(serialReads) + R"(],"faults":[{"target":"EFIRM","times":0,)" +
                            c.fault + "}]}");
    const std::int32_t result = sendFirmware(always.ctx);
    expectSoundEnd(always, result, always.unit().firmware);
    EXPECT_EQ(result, c.always);
    EXPECT_LT(always.clock.elapsedMs(), 60'000u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HostileAnswers,
    ::testing::Combine(
        // The checksum and the declared length are not what the STATUS check looks at.
        ::testing::Values(HostileCase{"Truncate", R"("action":"truncate")", 0, ERR_ANSWER_STATUS},
                          HostileCase{"TruncateToTwoBytes", R"("action":"truncate","bytes":2)", 0, ERR_ANSWER_STATUS},
                          HostileCase{"FrameOverrun", R"("action":"frameOverrun")", 0, 0},
                          HostileCase{"FrameOverrunHuge", R"("action":"frameOverrun","bytes":65000)", 0, 0},
                          HostileCase{"Random", R"("action":"random","seed":3)", 0, ERR_ANSWER_STATUS},
                          HostileCase{"RandomLong", R"("action":"random","bytes":300,"seed":9)", 0, ERR_ANSWER_STATUS},
                          HostileCase{"BadChecksum", R"("action":"badChecksum")", 0, 0},
                          HostileCase{"FrameTypeE", R"("action":"frameType","text":"E")", 0, 0},
                          HostileCase{"NoStatus", R"("action":"noStatus")", 0, ERR_ANSWER_STATUS}),
        ::testing::Values("perAnswer", "allArrived")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });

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
        const std::string reads = random() % 2 ? "allArrived" : "perAnswer";
        const std::string delay = R"("answerDelayMs":)" + std::to_string(random() % 700);
        const std::string scenario = R"({"units":[)" + unitWith(reads, delay) + R"(],"faults":[)" + faults + "]}";
        SCOPED_TRACE(scenario);
        EmulatedTransfer t(scenario);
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
    for (const char* serialReads : {"perAnswer", "allArrived"}) {
        SCOPED_TRACE(serialReads);
        EmulatedTransfer t(R"({"units":[)" + unitWith(serialReads, R"("fwv":"V 1.23")") + R"(],"faults":[
            {"target":"EFIRM","block":1,"action":"delay","delayMs":650},
            {"target":"EFIRM","block":2,"action":"status","text":"1-5"}]})");
        const UpdateCommandResult result = t.run();
        const emu::UnitReport unit = t.unit();
        EXPECT_EQ(result.statusCode, 0);
        EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded);
        EXPECT_TRUE(unit.firmware.bytes == kImage) << unit.firmware.bytes.size() << " bytes on the unit";
        EXPECT_EQ(unit.firmware.imagesCompleted, 1);
        EXPECT_TRUE(unit.firmware.complete);
    }
}

}  // namespace
}  // namespace qzn::test
