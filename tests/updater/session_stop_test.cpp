// A stop request (the headless updater's answer to a signal): the running sequence always ends, and
// nothing further starts: no boot-loader sequence, no version re-check, no settings check.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "platform/texts.h"
#include "tests/updater/emulated_run.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::test {
namespace {

// The stop arrives while the firmware sequence runs (its worker starts right after).
void stopDuringTheFirstSequence(EmulatedRun& r) {
    // The flag is set from inside the view's callback, so the run has already committed to this
    // sequence: a stop here can only hold back what would follow it.
    r.view.onSequence = [&r](UpdateSequence) { r.stop.store(true); };
}

// A command the unit never received has no entry in the map, which counts as 0; find() is used
// because the report is const.
int requests(const emu::UnitReport& unit, const std::string& command) {
    const auto it = unit.requests.find(command);
    return it == unit.requests.end() ? 0 : it->second;
}

TEST(SessionStop, FirmwareSequenceEndsWholeAndTheBootLoaderSequenceNeverStarts) {
    // Two restarts are scripted but one is expected below, since the stop holds back the
    // boot-loader sequence.
    EmulatedRun r(R"({"units":[{"port":3,"installedBootv":"2.00","restarts":[{"bootv":"00.00.00"},{}]}]})");
    stopDuringTheFirstSequence(r);
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Interrupted);
    // The code keeps the result of the sequence that ran, here 0, so a caller learns of the stop
    // from the outcome and not from the code.
    EXPECT_EQ(result.statusCode, 0);
    EXPECT_FALSE(result.bootLoaderUpdated);
    EXPECT_EQ(r.view.sequences, std::vector<UpdateSequence>{UpdateSequence::Firmware});
    const emu::UnitReport unit = r.unit();
    EXPECT_EQ(unit.firmware.bytes, kFirmware);  // the sequence was not cut short
    EXPECT_EQ(unit.restarts, 1);
    EXPECT_EQ(requests(unit, "EINIT"), 1);
    EXPECT_EQ(unit.bootLoader.size, 0u);
    EXPECT_TRUE(r.view.messages.empty());
    EXPECT_TRUE(r.view.questions.empty());
    expectCleanLinks(r);
}

TEST(SessionStop, StopAfterASuccessfulSequenceIsInterruptedEvenWithoutBootLoader) {
    EmulatedRun r(R"({"units":[{"port":3}]})");
    stopDuringTheFirstSequence(r);
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Interrupted);
    EXPECT_EQ(result.statusCode, 0);
    EXPECT_EQ(r.unit().firmware.bytes, kFirmware);
}

TEST(SessionStop, VersionRecheckIsNotAsked) {
    EmulatedRun r(R"({"units":[{"port":3,"restarts":[{"fwv":"V 1.22"}]}]})");
    // Answers are queued so that an empty question list proves nothing was asked.
    r.view.answers = {true, true, true};
    stopDuringTheFirstSequence(r);
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Interrupted);
    EXPECT_EQ(result.statusCode, ERR_FIRMWARE_VERSION);
    EXPECT_TRUE(r.view.questions.empty());
    EXPECT_EQ(r.view.statusLine(), loadResString(kTextVersionNotConfirmed));
    // Comparing with the log instead of a fixed number keeps the test independent of how many
    // requests the sequence itself makes.
    EXPECT_EQ(requests(r.unit(), "RUINF"), r.log.countOf("RUINF Start"));  // no re-check request
}

TEST(SessionStop, StopDuringTheRecheckQuestionsEndsThem) {
    EmulatedRun r(R"({"units":[{"port":3,"restarts":[{"fwv":"V 1.22"}]}]})");
    r.view.answers = {true, true, true, true};
    r.view.onQuestion = [&r] {
        // Four answers are queued, so ending at two questions is due to the stop and not to a lack
        // of answers.
        if (r.view.questions.size() == 2) r.stop.store(true);
    };
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Interrupted);
    EXPECT_EQ(result.statusCode, ERR_FIRMWARE_VERSION);
    EXPECT_EQ(r.view.questions.size(), 2u);
}

TEST(SessionStop, AFailedSequenceStillShowsItsFailure) {
    // Three unanswered tries use up the attempts a block gets, so the sequence fails by itself
    // while the stop is set.
    EmulatedRun r(R"({"units":[{"port":3}],"faults":[{"target":"EFIRM","image":"firmware","block":1,"times":3,
                      "action":"noAnswer"}]})");
    stopDuringTheFirstSequence(r);
    const UpdateCommandResult result = r.run();
    // A failure outranks the stop: the outcome is Failed, not Interrupted, and the message box
    // still appears.
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(result.statusCode, ERR_NO_ANSWER);
    EXPECT_EQ(r.view.messages, std::vector<std::wstring>{formatCodeText(kTextUpdateFailedRetry, ERR_NO_ANSWER)});
}

TEST(SessionStop, StopBeforeTheFirstSequenceWritesNothing) {
    EmulatedRun r(R"({"units":[{"port":3}]})");
    r.stop.store(true);
    const UpdateCommandResult result = r.run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Interrupted);
    // No sequence ran to supply a result, so the code is STATUS_BUSY and not 0.
    EXPECT_EQ(result.statusCode, STATUS_BUSY);
    EXPECT_TRUE(r.view.sequences.empty());
    EXPECT_EQ(requests(r.unit(), "EFIRM"), 0);
    EXPECT_EQ(requests(r.unit(), "EINIT"), 0);
    expectCleanLinks(r);
}

TEST(SessionStop, SettingsCheckIsNotRunOrRetried) {
    EmulatedRun r(R"({"units":[{"port":3}]})");
    r.view.answers = {true, true, true};
    int calls = 0;
    r.stop.store(true);
    std::wstring shown;
    // The callback would count itself and report success; nullopt with a count of 0 shows it was
    // skipped, yet the text is still filled in.
    EXPECT_EQ(r.session.runSettingsCheck([&](std::uint32_t) { return ++calls, true; }, &shown), std::nullopt);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(shown, loadResString(kTextUpdateSucceeded));

    // The flag must be lowered again or the second check would not start; calls is still 0 here,
    // so the 1 below belongs to this part.
    r.stop.store(false);
    const auto failing = [&](std::uint32_t) -> bool {
        ++calls;
        r.stop.store(true);  // the stop comes while the check runs
        throw std::runtime_error("unit not on the command channel");
    };
    // The exception does not leave runSettingsCheck, and with the stop set no retry question
    // follows, although answers are waiting.
    EXPECT_EQ(r.session.runSettingsCheck(failing), std::nullopt);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(r.view.questions.empty());
}

}  // namespace
}  // namespace qzn::test
