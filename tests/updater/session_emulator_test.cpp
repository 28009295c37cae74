// Whole Update commands against the emulated unit on the virtual clock, through the real steps, the
// worker thread and the session: final codes, texts, log lines, images received and links closed.
#include <gtest/gtest.h>

#include "platform/texts.h"
#include "tests/updater/emulated_run.h"
#include "updater/update_session.h"
#include "updater/update_status.h"
#include "updater/update_steps.h"

namespace qzn::test {
namespace {

// A whole successful run against the emulated unit. The run's code is 0 in the returned result,
// while the shared status record goes back to STATUS_BUSY; a failed transfer leaves its code there
// instead, as EmulatedFinalCodes checks.
TEST(EmulatedSession, SuccessDeliversExactlyTheImage) {
    EmulatedRun r(R"({"units":[{"port":3,"serial":"0012ABCD","fwv":"V 1.00","absentMs":3000}]})");
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(result.statusCode, 0);
    EXPECT_EQ(r.status.code(), STATUS_BUSY);
    const emu::UnitReport unit = r.unit();
    EXPECT_EQ(unit.firmware.bytes, kFirmware);
    EXPECT_TRUE(unit.firmware.complete);
    EXPECT_EQ(unit.restarts, 1);
    EXPECT_EQ(unit.fwv, "V 1.23");
    // The unit sends its serial as text, and the status record holds it parsed as hexadecimal, so
    // "0012ABCD" becomes 0x12ABCD and the leading zeros are lost.
    EXPECT_EQ(r.status.unitSerial.load(), 0x0012ABCDu);
    EXPECT_EQ(r.status.blockCount.load(), 6);
    // The index counts from zero and stays on the last block after the transfer: six blocks end at
    // 5, the same number the completion log line prints as i=5.
    EXPECT_EQ(r.status.blockIndex.load(), 5);
    EXPECT_EQ(r.status.imageSize.load(), static_cast<std::int32_t>(kFirmware.size()));
    // The left side is the version the package expects and the right side the one the unit
    // reported after its restart, with the leading "V " dropped from "V 1.23".
    EXPECT_TRUE(r.log.has("1.23 <=> 1.23 (Recv)"));
    EXPECT_TRUE(r.log.has("Firmware Write Complete(i=5)"));
    expectCleanLinks(r);
}

// One fault and the way the run must end with it. The text field also chooses which of two endings
// the test checks, so a new case needs 0 there if its failure leads to the re-check question.
struct FinalCodeCase {
    const char* name;
    const char* scenario;
    std::int32_t code;
    TextId text;          // 1003 or 1010 for the failure box; 0 for the re-check question
    const char* logLine;  // a line the failing step wrote
};

class EmulatedFinalCodes : public ::testing::TestWithParam<FinalCodeCase> {};

// Checks that the code is the same in the result and in the status record, then one of two
// endings. The view's answer script is empty, which ScriptedView treats as No, so a case with a
// re-check question ends after one question.
TEST_P(EmulatedFinalCodes, EndWithTheirCodeAndText) {
    const FinalCodeCase& c = GetParam();
    EmulatedRun r(c.scenario);
    const UpdateCommandResult result = r.run();  // a re-check question is answered No
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(result.statusCode, c.code);
    EXPECT_EQ(r.status.code(), c.code);
    // A failure with a text of its own shows that text in both the status line and one box,
    // without a question. The other branch is for failures after the image went out: one question,
    // the "not confirmed" line and no box.
    if (c.text != 0) {
        const std::wstring text = formatCodeText(c.text, c.code);
        EXPECT_EQ(r.view.messages, std::vector<std::wstring>{text});
        EXPECT_EQ(r.view.statusLine(), text);
        EXPECT_TRUE(r.view.questions.empty());
    } else {
        EXPECT_EQ(r.view.questions.size(), 1u);
        EXPECT_EQ(r.view.statusLine(), loadResString(kTextVersionNotConfirmed));
        EXPECT_TRUE(r.view.messages.empty());
    }
    EXPECT_TRUE(r.log.has(c.logLine)) << c.logLine;
    expectCleanLinks(r);
}

// Block faults strike three times because a block gets three tries; with two failed writes the run
// still succeeds, as TwoFailedWritesThenSuccess shows. Blocks and tries are counted from zero in
// the log, so the third failed EINIT write appears as i=2. A refused status is logged as one
// number, the first part times 1000 plus the second: "1-5" gives 1005, while the final code stays
// ERR_ANSWER_STATUS. LinkOpen fails from the fourth open, late enough for the transfer thread to
// have logged its start.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, EmulatedFinalCodes,
    ::testing::Values(
        FinalCodeCase{"LinkOpen",
                      R"({"units":[{"port":3}],"faults":[{"target":"OpenComm","nth":4,"times":0,"action":"fail"}]})",
                      ERR_LINK_OPEN, kTextUpdateFailed, "Firmware Send Therad Start"},
        FinalCodeCase{"Send",
                      R"({"units":[{"port":3}],"faults":[{"target":"EFIRM","image":"firmware","block":1,"times":3,
                          "action":"writeError","result":-1}]})",
                      ERR_SEND, kTextUpdateFailedRetry, "OvQZN900_SendComm Error(i=1 rtn=-1)"},
        FinalCodeCase{"NoAnswer",
                      R"({"units":[{"port":3}],"faults":[{"target":"EFIRM","image":"firmware","block":1,"times":3,
                          "action":"noAnswer"}]})",
                      ERR_NO_ANSWER, kTextUpdateFailedRetry, "OvQZN900_RecvComm Error(i=1 rtn=0)"},
        FinalCodeCase{"BlockStatus",
                      R"({"units":[{"port":3}],"faults":[{"target":"EFIRM","image":"firmware","block":1,"times":3,
                          "action":"status","text":"1-5"}]})",
                      ERR_ANSWER_STATUS, kTextUpdateFailedRetry, "Receive Check Error(i=1 rtn=1005)"},
        FinalCodeCase{"RebootSend",
                      R"({"units":[{"port":3}],"faults":[{"target":"EINIT","times":3,"action":"writeError",
                          "result":-1}]})",
                      ERR_REBOOT_SEND, TextId{}, "OvQZN900_SendComm Error(i=2 rtn=-1)"},
        FinalCodeCase{"RebootTimeout", R"({"units":[{"port":3,"restarts":[{"neverReturns":true}]}]})",
                      ERR_REBOOT_TIMEOUT, TextId{}, "Reboot Wait Timeout."},
        FinalCodeCase{"NoFirmwareVersion", R"({"units":[{"port":3,"restarts":[{"dropFwv":true}]}]})",
                      ERR_NO_FIRMWARE_VERSION, TextId{}, "RUINF Complete"},
        FinalCodeCase{"FirmwareVersion", R"({"units":[{"port":3,"restarts":[{"fwv":"V 1.22"}]}]})",
                      ERR_FIRMWARE_VERSION, TextId{}, "1.23 <=> 1.22 (Recv)"},
        FinalCodeCase{"BootLoaderCheck",
                      R"({"units":[{"port":3,"installedBootv":"1.99","restarts":[{"bootv":"00.00.00"}]}]})",
                      ERR_BOOT_LOADER_CHECK, kTextUpdateFailed, "RUINF(BootLoader) Start"}),
    [](const auto& info) { return std::string(info.param.name); });

// Two boxes come from two places: the step reports the unreadable file through the prompt, then
// the session shows the final code through the view. The restart count of 0 shows that a failed
// transfer is not followed by a reboot request.
TEST(EmulatedSession, MissingImageIsMinus2AfterItsOwnBox) {
    EmulatedRun r(R"({"units":[{"port":3}]})");
    r.control.firmwareFile = L"absent.bin";
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.statusCode, ERR_IMAGE_OPEN);
    EXPECT_EQ(r.prompt.shown(), std::vector<std::wstring>{loadResString(kTextFirmwareUnreadable)});
    EXPECT_EQ(r.view.messages, std::vector<std::wstring>{formatCodeText(kTextUpdateFailed, ERR_IMAGE_OPEN)});
    EXPECT_EQ(r.unit().restarts, 0);
    expectCleanLinks(r);
}

// The wait is measured on the virtual clock, so the test does not take that long in real time. The
// re-check question gets the default No, so no second waiting window adds to the total.
TEST(EmulatedSession, RebootWaitGivesUpAfterFiftySecondsOfVirtualTime) {
    EmulatedRun r(R"({"units":[{"port":3,"restarts":[{"neverReturns":true}]}]})");
    r.run();
    // EWAIT 500 ms, the image's answer window, 5 s after the transfer, 10 s after the reboot, then the
    // 50-second window whose last attempt may begin at its 50th second and ends with a 1-second pause.
    const std::uint64_t elapsed = r.clock.elapsedMs();
    // The fixed parts add up to 65,500 ms on top of the answer window; ending sooner would mean
    // that a pause or part of the 50-second window was skipped.
    EXPECT_GE(elapsed, 500u + kFirmwareAnswerWindowMs + 5000 + 10000 + 50000);
    // The upper bound is 2 seconds higher, 67,500 ms plus the answer window, which leaves room for
    // the last attempt and the pause after it.
    EXPECT_LE(elapsed, 500u + kFirmwareAnswerWindowMs + 5000 + 10000 + 52000);
}

// A run that must end before the first image block: what the unit and control file look like, and
// the single text the user then sees.
struct StopCase {
    const char* name;
    const char* scenario;
    int powerCheck;
    UpdateOutcome outcome;
    std::int32_t code;
    TextId text;
    const char* logLine;
};

class EmulatedStops : public ::testing::TestWithParam<StopCase> {};

// These stops put their code in the result but leave the status record at STATUS_BUSY, unlike a
// failure during the update. The unit must not have received a single EFIRM request.
TEST_P(EmulatedStops, BeforeTheUpdateStarts) {
    const StopCase& c = GetParam();
    EmulatedRun r(c.scenario);
    r.control.powerCheck = c.powerCheck;
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.statusCode, c.code);
    EXPECT_EQ(r.view.messages, std::vector<std::wstring>{loadResString(c.text)});
    EXPECT_EQ(r.status.code(), STATUS_BUSY);
    EXPECT_TRUE(r.log.has(c.logLine)) << c.logLine;
    // Every emulated unit is checked, since with several units each may have been opened during
    // the search. With no units the loop has nothing to do, and the checks above carry the case.
    for (const auto& unit : r.emulator.report().units) {
        EXPECT_EQ(unit.requests.count("EFIRM"), 0u);
        EXPECT_EQ(unit.serialLink.opens, unit.serialLink.closes);
    }
}

// The codes -1 and -2 are the search's own results and appear in its log line. With powerCheck 1,
// no external power and battery level 2 are refused, while level 3 passes in EmulatedSuccesses. An
// answer without EXT, or one with a refused status, counts as power unknown; status "2-1" is
// logged as 2001.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, EmulatedStops,
    ::testing::Values(
        StopCase{"NoUnit", R"({"units":[]})", 0, UpdateOutcome::NoUnit, -1, kTextNoUnit, "Connect_Port = -1"},
        StopCase{"SeveralUnits", R"({"units":[{"port":3,"serial":"1"},{"port":4,"serial":"2"}]})", 0,
                 UpdateOutcome::SeveralUnits, -2, kTextSeveralUnits, "Connect_Port = -2"},
        StopCase{"GhostPortIsNotAUnit", R"({"units":[],"ghostPorts":[5]})", 0, UpdateOutcome::NoUnit, -1,
                 kTextNoUnit, "Connect_Port = -1"},
        StopCase{"PowerLow", R"({"units":[{"port":3,"ext":"0","batt":"2"}]})", 1, UpdateOutcome::PowerRefused,
                 ERR_BATTERY_LOW, kTextPowerLow, "EBSTS Complete"},
        StopCase{"PowerUnknown",
                 R"({"units":[{"port":3}],"faults":[{"target":"EBSTS","times":0,"action":"dropField","key":"EXT"}]})",
                 1, UpdateOutcome::PowerRefused, ERR_ANSWER_STATUS, kTextPowerUnknown, "EBSTS Complete"},
        StopCase{"PowerStatusRefused",
                 R"({"units":[{"port":3}],"faults":[{"target":"EBSTS","action":"status","text":"2-1"}]})", 1,
                 UpdateOutcome::PowerRefused, ERR_ANSWER_STATUS, kTextPowerUnknown, "Receive Check Error(rtn=2001)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A run with some oddity that must still succeed. portAfter is the port the status record must
// name at the end, which differs from the first one when the unit comes back elsewhere.
struct GoesThroughCase {
    const char* name;
    const char* scenario;
    int powerCheck;
    std::int32_t portAfter;
};

class EmulatedSuccesses : public ::testing::TestWithParam<GoesThroughCase> {};

TEST_P(EmulatedSuccesses, EndInSuccess) {
    const GoesThroughCase& c = GetParam();
    EmulatedRun r(c.scenario);
    r.control.powerCheck = c.powerCheck;
    EXPECT_EQ(r.run().outcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(r.status.portNumber.load(), c.portAfter);
    EXPECT_EQ(r.unit().firmware.bytes, kFirmware);
    expectCleanLinks(r);
}

// An EXT of "00" is not taken for "0", so battery level 0 does not stop that run.
// ComesBackOnAnotherPort starts on 3 and must end on 7, so the port has to be taken from the
// search after the restart. A refused EWAIT is tolerated.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, EmulatedSuccesses,
    ::testing::Values(
        GoesThroughCase{"ExternalPowerTwoZeros", R"({"units":[{"port":3,"ext":"00","batt":"0"}]})", 1, 3},
        GoesThroughCase{"BatteryEnough", R"({"units":[{"port":3,"ext":"0","batt":"3"}]})", 1, 3},
        GoesThroughCase{"LastPort", R"({"units":[{"port":256}]})", 0, 256},
        GoesThroughCase{"ComesBackOnAnotherPort", R"({"units":[{"port":3,"restarts":[{"port":7}]}]})", 0, 7},
        GoesThroughCase{"GhostPortBesideTheUnit", R"({"units":[{"port":3}],"ghostPorts":[2]})", 0, 3},
        GoesThroughCase{"TwoFailedWritesThenSuccess",
                        R"({"units":[{"port":3}],"faults":[{"target":"EFIRM","image":"firmware","block":2,"times":2,
                            "action":"writeError","result":-1}]})",
                        0, 3},
        GoesThroughCase{"SlowAnswers", R"({"units":[{"port":3,"answerDelayMs":250}]})", 0, 3},
        GoesThroughCase{"WaitRequestRefused",
                        R"({"units":[{"port":3}],"faults":[{"target":"EWAIT","action":"status","text":"1-1"}]})", 0,
                        3}),
    [](const auto& info) { return std::string(info.param.name); });

// The fault makes two writes of block 2 fail before the third goes through. The unit therefore
// sees blocks 0, 1 and 2 once each and blocks 3, 4 and 5 three times each, 12 EFIRM requests in
// all.
TEST(EmulatedSession, RetriedBlocksAreLoggedAndCounted) {
    EmulatedRun r(R"({"units":[{"port":3}],"faults":[{"target":"EFIRM","image":"firmware","block":2,"times":2,
                      "action":"writeError","result":-4}]})");
    EXPECT_EQ(r.run().outcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(r.log.countOf("OvQZN900_SendComm Error(i=2 rtn=-4)"), 2);
    // The failed writes never reached the unit, but they might have: each stays owed an answer, so every
    // later answer is taken for the write before its own and the blocks after block 2 take three writes.
    EXPECT_EQ(r.unit().requests.at("EFIRM"), 3 + 3 * 3);
    // The repeated blocks must not spoil the image: the unit still counts it as complete.
    EXPECT_TRUE(r.unit().firmware.complete);
}

// The first restart reports boot version 00.00.00, which asks for the boot loader; the second
// restart has no override, so the unit reports its installed 2.00 and the version check passes.
TEST(EmulatedSession, BootLoaderPathSendsBothImages) {
    EmulatedRun r(R"({"units":[{"port":3,"installedBootv":"2.00","restarts":[{"bootv":"00.00.00"},{}]}]})");
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded);
    EXPECT_TRUE(result.bootLoaderUpdated);
    const emu::UnitReport unit = r.unit();
    EXPECT_EQ(unit.firmware.bytes, kFirmware);
    EXPECT_EQ(unit.bootLoader.bytes, kBootLoader);
    EXPECT_EQ(unit.restarts, 2);
    EXPECT_EQ(r.status.unitBootVersion, L"2.00");
    // The second transfer overwrites the block count of the first, so 2 is the boot loader's
    // count, not the sum of both images.
    EXPECT_EQ(r.status.blockCount.load(), 2);
    EXPECT_EQ(r.view.progress, (std::vector<int>{0, 100, 0, 100}));
    EXPECT_TRUE(r.log.has("BootLoader Send Therad Start"));
    EXPECT_TRUE(r.log.has("RUINF(BootLoader) Start"));
    expectCleanLinks(r);
}

TEST(EmulatedSession, RecheckYesUntilTheUnitIsBack) {
    // Away for 70 s: longer than the 10-second pause and the 50-second window together.
    EmulatedRun r(R"({"units":[{"port":3,"restarts":[{"absentMs":70000}]}]})");
    // Twenty answers are more than the run should need. Fewer than 20 questions then proves that
    // the loop ended because the unit came back, not because the script ran out and answered No.
    r.view.answers = std::deque<bool>(20, true);
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(result.statusCode, 0);
    EXPECT_GE(r.view.questions.size(), 2u);
    EXPECT_LT(r.view.questions.size(), 20u);
    EXPECT_TRUE(r.view.messages.empty());
    EXPECT_EQ(r.status.code(), STATUS_BUSY);
    expectCleanLinks(r);
}

// The first Yes buys one more short wait, which also fails while the unit is away; the No then
// ends the run with the code of that last check.
TEST(EmulatedSession, RecheckNoKeepsTheCode) {
    EmulatedRun r(R"({"units":[{"port":3,"restarts":[{"absentMs":70000}]}]})");
    r.view.answers = {true, false};
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(result.statusCode, ERR_REBOOT_TIMEOUT);
    EXPECT_EQ(r.view.questions.size(), 2u);
    EXPECT_EQ(r.view.statusLine(), loadResString(kTextVersionNotConfirmed));
}

// Runs the boot-loader transfer step alone, without a session or a search. Block 1 is the last of
// the image's two blocks, and its answer is held back for 3.5 s.
TEST(EmulatedSteps, BootLoaderLastBlockPausesOneSecondPerEmptyRead) {
    EmulatedRun r(R"({"units":[{"port":3}],"faults":[{"target":"EFIRM","image":"bootLoader","block":1,
                      "action":"delay","delayMs":3500}]})");
    // No search has run, so the port that the step opens must be put in the status record by hand.
    r.status.portNumber.store(3);
    EXPECT_EQ(sendBootLoader(r.ctx), 0);
    // Four empty reads, a second apart, before the answer due at 3.5 s; the last write was at once.
    EXPECT_EQ(r.clock.elapsedMs(), kBootLoaderAnswerWindowMs);
    // z counts the empty reads from zero, so z=3 is the fourth, made 3 s after the first and still
    // before the answer is due.
    EXPECT_EQ(r.log.countOf("OvQZN900_RecvComm Wait(z=3)"), 1);
    EXPECT_EQ(r.unit().bootLoader.bytes, kBootLoader);
}

}  // namespace
}  // namespace qzn::test
