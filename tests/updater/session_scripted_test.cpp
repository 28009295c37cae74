// The Update command and the hand-off through the real steps and worker thread, against a scripted
// unit; the steps run on a virtual clock, the waiting loop on the real one.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/texts.h"
#include "tests/updater/scripted_step_world.h"
#include "tests/updater/scripted_view.h"
#include "updater/update_session.h"
#include "updater/update_status.h"

namespace qzn::test {
namespace {

// A unit that takes images and answers like a healthy one; tests switch its behaviour per request.
struct ScriptedUnit {
    // Already the version the package carries, so the check after the restart passes without the
    // unit interpreting the image. Tests for a wrong version set another value here.
    std::string fwv = "V 1.23";
    std::string bootv = "2.00";
    // What bootv becomes once the last boot-loader block has arrived. Setting it to something
    // other than the package's version makes the check after that transfer fail.
    std::string bootvAfterBootLoader = "2.00";
    std::string ext = "1";
    std::string batt = "5";
    std::map<std::string, FakeReply> overrides;  // by command word, replacing the normal answer
    int bootLoaderBlocks = 0;

    // Answers one request frame. It runs while the session is working, and reads the fields afresh
    // on each call, so a test can change the unit between two questions.
    FakeReply operator()(const std::string& command, const Bytes& frame) {
        // An override replaces the answer to every request with that command and returns before
        // the code below, so overridden EFIRM requests neither count boot-loader blocks nor switch
        // bootv.
        if (auto it = overrides.find(command); it != overrides.end()) return it->second;
        // A 9 in byte 17 marks the boot-loader image, and a 2 in byte 27 its last block. That fits
        // the fixture's 4097-byte file, which makes two blocks; a file of another length needs
        // another number here.
        if (command == "EFIRM" && frame[17] == 9 && frame[17 + 10] == 2) bootv = bootvAfterBootLoader;
        if (command == "EFIRM" && frame[17] == 9) ++bootLoaderBlocks;
        if (command == "RUINF") {
            return answered(answerFrame(
                "RUINF", {{"STATUS", "0000-0000"}, {"FWV", fwv}, {"BOOTV", bootv}, {"SER", "0012ABCD"}}));
        }
        if (command == "EBSTS") {
            return answered(answerFrame("EBSTS", {{"STATUS", "0000-0000"}, {"EXT", ext}, {"BATT", batt}}));
        }
        return answered(okAnswer(command));
    }
};

// The world with link, clock and control values is a base class, so it is fully built before the
// members below, which use its ctx.
class ScriptedSession : public ::testing::Test, protected ScriptedStepWorld {
protected:
    // Connects the link to the scripted unit and writes both images. With 4096-byte blocks, 3 *
    // 4096 + 17 bytes make four blocks and 4096 + 1 bytes make two; the write counts and block
    // numbers in the tests rest on these sizes.
    ScriptedSession() {
        // The lambda looks up the unit member at each call, so assigning a new ScriptedUnit in the
        // middle of a run takes effect from the next request.
        link.reply = [this](const std::string& command, const Bytes& frame) { return unit(command, frame); };
        package.write(control.firmwareFile, patternImage(3 * 4096 + 17));
        package.write(control.bootLoaderFile, patternImage(4096 + 1, 3));
    }

    UpdateCommandResult run() { return session.runUpdateCommand(); }

    ScriptedUnit unit;
    // The session's waiting loop sleeps on real time while the steps use the virtual clock of ctx;
    // the loop therefore does not add to clock.elapsedMs().
    SystemClock pollClock;
    ScriptedView view;
    // Declared last because it is built from view and pollClock, and members are constructed in
    // the order of their declaration.
    UpdateSession session{ctx, view, pollClock};
};

// The worker outruns the 10 ms loop on the virtual clock; holding the unit's answer to RUINF (the
// worker then waits with statusCode 1002) lets the loop see the reboot phase.
void holdUntilRestartingIsShown(ScriptedView& view) {
    // A real deadline, because the virtual clock does not move while the worker is held here. If
    // the text never shows, the wait ends after 5 s and the caller's check of the status lines
    // fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (view.statusLine() != loadResString(kTextRestarting) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The complete run without faults, with its texts, progress, writes and virtual time. The fixed
// delays add up to 16,000 ms beside the image's answer window: 500 for EWAIT, 5000 and 10000 for
// the pauses, and 500 for the unit information.
TEST_F(ScriptedSession, CleanUpdateGoesOnToTheHandOff) {
    // A copy of the fixture's reply, taken before the new one replaces it; calling link.reply from
    // inside the new lambda would call itself without end.
    auto inner = link.reply;
    link.reply = [&](const std::string& command, const Bytes& frame) {
        // Holding the answer takes real time only, so the virtual time checked at the end stays
        // exact.
        if (command == "RUINF") holdUntilRestartingIsShown(view);
        return inner(command, frame);
    };
    const UpdateCommandResult result = run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(result.statusCode, 0);
    EXPECT_FALSE(result.bootLoaderUpdated);
    EXPECT_EQ(status.code(), STATUS_BUSY);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.questions.empty());
    // The first entry is the line being cleared at the start. No success text is expected, since
    // it is set later by runSettingsCheck, not by the update command.
    EXPECT_EQ(view.statusLines(),
              (std::vector<std::wstring>{L"", loadResString(kTextUpdating), loadResString(kTextRestarting)}));
    EXPECT_EQ(view.progress, (std::vector<int>{0, 100}));
    EXPECT_EQ(view.buttons, (std::vector<bool>{false, true}));
    EXPECT_FALSE(view.timerRunning);
    // The number of pumps depends on real timing, so the test asks only that the waiting loop ran
    // at all.
    EXPECT_GT(view.pumps, 0);
    EXPECT_EQ(status.blockCount.load(), 4);
    EXPECT_EQ(status.blockIndex.load(), 3);
    EXPECT_EQ(status.unitSerial.load(), 0x0012ABCDu);
    EXPECT_EQ(link.openHandles, 0);
    // EWAIT before the transfer, no power query with powerCheck 0.
    EXPECT_EQ(link.calls.at(0).what, "check");
    EXPECT_EQ(link.count("write"), 1 /*EWAIT*/ + 4 /*EFIRM*/ + 1 /*EINIT*/ + 1 /*RUINF*/);
    // The wait request must be the first thing written to the unit, ahead of any image block.
    EXPECT_EQ(link.written.front(), ewaitRequest());
    // The image's answer window, the worker's pauses (5 s after the transfer, 10 s after the reboot) and
    // the unit-information delay.
    EXPECT_EQ(clock.elapsedMs(), 500u + kFirmwareAnswerWindowMs + 5000 + 10000 + 500);
}

// One failure that ends without a question. arrange may change the unit's answers or the control
// values, and is applied after the fixture's set-up but before the run.
struct FinalCodeCase {
    const char* name;
    std::function<void(ScriptedUnit&, UpdateControl&)> arrange;
    std::int32_t code;
    TextId text;  // 1003 or 1010 with the code
};

class FinalCodes : public ScriptedSession, public ::testing::WithParamInterface<FinalCodeCase> {};

// The same text, built from the case's text and code, must appear in the result, the status line
// and a single warning box.
TEST_P(FinalCodes, ShowTheFailureTextInLineAndBox) {
    const FinalCodeCase& c = GetParam();
    c.arrange(unit, control);
    const UpdateCommandResult result = run();
    const std::wstring expected = formatCodeText(c.text, c.code);
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(result.statusCode, c.code);
    EXPECT_EQ(result.text, expected);
    EXPECT_EQ(status.code(), c.code);  // stays
    EXPECT_EQ(view.statusLine(), expected);
    EXPECT_EQ(view.messages, std::vector<std::wstring>{expected});
    EXPECT_EQ(view.icons, std::vector<MessageIcon>{MessageIcon::Warning});
    EXPECT_TRUE(view.questions.empty());
    // The bar ends at 100 after a failure too, so a full bar does not mean success.
    EXPECT_EQ(view.progress.back(), 100);
    EXPECT_EQ(link.openHandles, 0);
}

// Each EFIRM override holds for all tries, so the first block uses up its tries and decides the
// run. The codes tell apart a write that fails, a unit that stays silent and an answer with a
// refusing status.
INSTANTIATE_TEST_SUITE_P(
    Codes, FinalCodes,
    ::testing::Values(
        FinalCodeCase{"SendFailed", [](ScriptedUnit& u, UpdateControl&) { u.overrides["EFIRM"] = writeFails(-1); },
                      ERR_SEND, kTextUpdateFailedRetry},
        FinalCodeCase{"NoAnswer", [](ScriptedUnit& u, UpdateControl&) { u.overrides["EFIRM"] = silent(); },
                      ERR_NO_ANSWER, kTextUpdateFailedRetry},
        FinalCodeCase{"AnswerRefused",
                      [](ScriptedUnit& u, UpdateControl&) {
                          u.overrides["EFIRM"] = answered(answerFrame("EFIRM", {{"STATUS", "0002-0001"}}));
                      },
                      ERR_ANSWER_STATUS, kTextUpdateFailedRetry},
        FinalCodeCase{"ImageMissing", [](ScriptedUnit&, UpdateControl& c) { c.firmwareFile = L"absent.bin"; },
                      ERR_IMAGE_OPEN, kTextUpdateFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedSession, ImageMissingShowsItsOwnBoxFirst) {
    control.firmwareFile = L"absent.bin";
    run();
    EXPECT_EQ(prompt.shown(), std::vector<std::wstring>{loadResString(kTextFirmwareUnreadable)});
    EXPECT_EQ(link.count("write"), 1);  // EWAIT only: no reboot after a failed transfer
}

// A failure that leads to the re-check question rather than to a failure box.
struct RecheckCase {
    const char* name;
    std::function<void(ScriptedUnit&)> arrange;
    std::int32_t code;
    std::size_t questionsUntilSuccess;  // the unit is fine again from the second re-check on
};

class Recheck : public ScriptedSession, public ::testing::WithParamInterface<RecheckCase> {};

// The question joins the "not confirmed" text and the request to check again. After the No, the
// first text alone stays in the status line, and the code stays in both the result and the status
// record.
TEST_P(Recheck, NoLeavesTheCodeAndTheNotConfirmedLine) {
    GetParam().arrange(unit);
    view.answers = {false};
    const UpdateCommandResult result = run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(result.statusCode, GetParam().code);
    EXPECT_EQ(status.code(), GetParam().code);
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(view.questions[0],
              loadResString(kTextVersionNotConfirmed) + L"\n\n" + loadResString(kTextAskRecheck));
    EXPECT_EQ(view.statusLine(), loadResString(kTextVersionNotConfirmed));
    EXPECT_TRUE(view.messages.empty());
}

// Runs the same failures with Yes answers. A re-check that succeeds must clear everything: result
// code 0, status back to STATUS_BUSY, and the "not confirmed" line replaced.
TEST_P(Recheck, YesThenASuccessfulRecheckGoesOn) {
    GetParam().arrange(unit);
    // Two answers cover the longest case; when the first re-check already succeeds, the second is
    // left unused.
    view.answers = {true, true};
    int asked = 0;
    // The view calls this before it returns the answer, so the unit is already healthy when the
    // second Yes starts its re-check.
    view.onQuestion = [&] {
        // The unit is fine only from the second re-check on.
        if (++asked == 2) unit = ScriptedUnit{};
    };
    const UpdateCommandResult result = run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(result.statusCode, 0);
    EXPECT_EQ(status.code(), STATUS_BUSY);
    EXPECT_EQ(view.questions.size(), GetParam().questionsUntilSuccess);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_NE(view.statusLine(), loadResString(kTextVersionNotConfirmed));
}

// RebootNotWritten needs one question, because just EINIT is overridden and the first re-check
// finds the unit answering RUINF normally. In the other cases RUINF itself gives the wrong result
// until the unit is replaced at the second question. An answer without fields counts as the unit
// not being back, one with STATUS but no FWV as a missing version.
INSTANTIATE_TEST_SUITE_P(
    Codes, Recheck,
    ::testing::Values(RecheckCase{"RebootNotWritten", [](ScriptedUnit& u) { u.overrides["EINIT"] = writeFails(-3); },
                                  ERR_REBOOT_SEND, 1},
                      RecheckCase{"NeverBack",
                                  [](ScriptedUnit& u) { u.overrides["RUINF"] = answered(answerFrame("RUINF", {})); },
                                  ERR_REBOOT_TIMEOUT, 2},
                      RecheckCase{"NoVersion",
                                  [](ScriptedUnit& u) {
                                      u.overrides["RUINF"] =
                                          answered(answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"BOOTV", "2.00"}}));
                                  },
                                  ERR_NO_FIRMWARE_VERSION, 2},
                      RecheckCase{"OtherVersion", [](ScriptedUnit& u) { u.fwv = "V 1.00"; }, ERR_FIRMWARE_VERSION, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedSession, RecheckWindowIsTwoSeconds) {
    std::vector<std::uint64_t> askedAt;
    // Taken on the virtual clock at each question, so the difference between two entries is the
    // exact length of the re-check between them.
    view.onQuestion = [&] { askedAt.push_back(clock.elapsedMs()); };
    // A wrong version is a definite answer and ends the re-check at once, whereas the empty answer
    // set further down is retried until the window closes.
    unit.fwv = "V 1.00";
    view.answers = {true, false};
    run();
    ASSERT_EQ(askedAt.size(), 2u);
    // One attempt with its 500 ms answer delay decides: the version is still wrong.
    EXPECT_EQ(askedAt[1] - askedAt[0], 500u);

    // The second run uses the same session and world; the old times must go, or the count of two
    // below would include them.
    askedAt.clear();
    unit.overrides["RUINF"] = answered(answerFrame("RUINF", {}));
    view.answers = {true, false};
    run();
    ASSERT_EQ(askedAt.size(), 2u);
    // Attempts of 500 ms + 1000 ms each while the calendar second is within the 2-second window: two or
    // three of them, depending on where in its second the window started.
    EXPECT_GE(askedAt[1] - askedAt[0], 2u * 1500);
    EXPECT_LE(askedAt[1] - askedAt[0], 3u * 1500);
    EXPECT_TRUE(log.has("Reboot Wait Timeout."));
}

// A run that stops before any image is sent. arrange also gets the link, because the ports it
// flags decide how many units the search sees.
struct StopCase {
    const char* name;
    std::function<void(FakeLink&, ScriptedUnit&, UpdateControl&)> arrange;
    UpdateOutcome outcome;
    std::int32_t code;
    TextId text;
};

class StopsBeforeTheUpdate : public ScriptedSession, public ::testing::WithParamInterface<StopCase> {};

// Such a stop shows an information box rather than a warning, leaves the status record at
// STATUS_BUSY and does not touch the buttons.
TEST_P(StopsBeforeTheUpdate, ShowsOneInformationBox) {
    const StopCase& c = GetParam();
    c.arrange(link, unit, control);
    const UpdateCommandResult result = run();
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.statusCode, c.code);
    EXPECT_EQ(view.messages, std::vector<std::wstring>{loadResString(c.text)});
    EXPECT_EQ(view.icons, std::vector<MessageIcon>{MessageIcon::Information});
    EXPECT_EQ(status.code(), STATUS_BUSY);
    EXPECT_TRUE(view.buttons.empty());
    // A refused power check has written exactly one request, EBSTS; without a unit, or with
    // several, nothing may be written. Subtracting that one request lets both kinds share the
    // expected 0.
    EXPECT_EQ(link.count("write") - (c.outcome == UpdateOutcome::PowerRefused ? 1 : 0), 0);
}

// SeveralUnits both flags and opens ports 3 and 4, so two units answer. PowerUnknown keeps a good
// status but leaves out EXT and BATT: an answer that says nothing about power is refused, not
// taken as enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopsBeforeTheUpdate,
    ::testing::Values(
        StopCase{"NoUnit", [](FakeLink& l, ScriptedUnit&, UpdateControl&) { l.flagged.clear(); },
                 UpdateOutcome::NoUnit, -1, kTextNoUnit},
        StopCase{"SeveralUnits", [](FakeLink& l, ScriptedUnit&, UpdateControl&) { l.flagged = l.opening = {3, 4}; },
                 UpdateOutcome::SeveralUnits, -2, kTextSeveralUnits},
        StopCase{"LowBattery",
                 [](FakeLink&, ScriptedUnit& u, UpdateControl& c) {
                     c.powerCheck = 1;
                     u.ext = "0";
                     u.batt = "2";
                 },
                 UpdateOutcome::PowerRefused, ERR_BATTERY_LOW, kTextPowerLow},
        StopCase{"PowerUnknown",
                 [](FakeLink&, ScriptedUnit& u, UpdateControl& c) {
                     c.powerCheck = 1;
                     u.overrides["EBSTS"] = answered(answerFrame("EBSTS", {{"STATUS", "0000-0000"}}));
                 },
                 UpdateOutcome::PowerRefused, ERR_ANSWER_STATUS, kTextPowerUnknown}),
    [](const auto& info) { return std::string(info.param.name); });

// With the check off, a unit without external power and with an empty battery is still updated.
// With it on, external power alone is enough, since the battery level stays at 0.
TEST_F(ScriptedSession, PowerCheckOnlyWhenAsked) {
    unit.ext = "0";
    unit.batt = "0";
    EXPECT_EQ(run().outcome, UpdateOutcome::Succeeded);
    // The link's call list carries on from one run to the next, so this has to be checked before
    // the second run adds its EBSTS.
    EXPECT_FALSE(std::any_of(link.calls.begin(), link.calls.end(), [](const auto& c) { return c.command == "EBSTS"; }));
    control.powerCheck = 1;
    unit.ext = "1";
    EXPECT_EQ(run().outcome, UpdateOutcome::Succeeded);
    EXPECT_TRUE(std::any_of(link.calls.begin(), link.calls.end(), [](const auto& c) { return c.command == "EBSTS"; }));
}

// The EWAIT request is a courtesy to the unit: if it cannot be written, the run goes on to the
// transfer.
TEST_F(ScriptedSession, WaitRequestFailureDoesNotStopTheUpdate) {
    unit.overrides["EWAIT"] = writeFails(-1);
    EXPECT_EQ(run().outcome, UpdateOutcome::Succeeded);
}

// Boot version 00.00.00 after the restart makes the run go on with the boot loader. The scripted
// unit switches to 2.00 at the last block, so the version check passes and a second restart
// follows. The fixed delays add up to 29,000 ms beside the two answer windows.
TEST_F(ScriptedSession, BootLoaderFollowsWhenTheUnitAsksForIt) {
    unit.bootv = "00.00.00";
    const UpdateCommandResult result = run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded);
    EXPECT_TRUE(result.bootLoaderUpdated);
    EXPECT_EQ(unit.bootLoaderBlocks, 2);
    // Kept in a variable because statusLines() returns a new copy on each call, and begin and end
    // must belong to the same vector.
    const auto lines = view.statusLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), loadResString(kTextUpdatingBootLoader)), lines.end());
    EXPECT_EQ(view.progress, (std::vector<int>{0, 100, 0, 100}));
    EXPECT_EQ(status.blockCount.load(), 2);
    EXPECT_EQ(status.unitBootVersion, L"2.00");
    // Twelve writes: seven for the normal update, then two blocks, the version check's RUINF, the
    // reboot's EINIT and a last RUINF.
    EXPECT_EQ(link.count("write"), 1 + 4 + 1 + 1 /*normal*/ + 2 + 1 + 1 + 1 /*boot loader*/);
    // Transfer (its answer window), 1 s, check (500 ms), 1 s, reboot, 10 s, unit information (500 ms).
    EXPECT_EQ(clock.elapsedMs(), 500u + kFirmwareAnswerWindowMs + 5000 + 10000 + 500 + kBootLoaderAnswerWindowMs +
                                     1000 + 500 + 1000 + 10000 + 500);
}

struct BootVersionCase {
    const char* name;
    std::string bootv;
};

class NoBootLoaderSequence : public ScriptedSession, public ::testing::WithParamInterface<BootVersionCase> {};

// The request for a boot loader is an exact text match with 00.00.00. An empty, shorter or longer
// value does not start the second transfer, and the run still succeeds although the value differs
// from the package's boot version.
TEST_P(NoBootLoaderSequence, UnlessExactlyAllZeros) {
    unit.bootv = GetParam().bootv;
    const UpdateCommandResult result = run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Succeeded);
    EXPECT_FALSE(result.bootLoaderUpdated);
    EXPECT_EQ(unit.bootLoaderBlocks, 0);
}

INSTANTIATE_TEST_SUITE_P(Versions, NoBootLoaderSequence,
                         ::testing::Values(BootVersionCase{"ShortZeros", "0.00.00"}, BootVersionCase{"Empty", ""},
                                           BootVersionCase{"Longer", "00.00.000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The blocks arrive, but the unit still reports 1.99 instead of 2.00. The failure comes without a
// re-check question, and bootLoaderUpdated stays false although the image was sent.
TEST_F(ScriptedSession, BootLoaderCheckFailureIsMinus31) {
    unit.bootv = "00.00.00";
    unit.bootvAfterBootLoader = "1.99";
    const UpdateCommandResult result = run();
    EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(result.statusCode, ERR_BOOT_LOADER_CHECK);
    EXPECT_FALSE(result.bootLoaderUpdated);
    EXPECT_EQ(view.messages, std::vector<std::wstring>{formatCodeText(kTextUpdateFailed, -31)});
    // Ten writes: seven for the normal update, two blocks and the RUINF of the version check.
    EXPECT_EQ(link.count("write"), 7 + 2 + 1);  // no reboot after the failed check
}

TEST_F(ScriptedSession, BootLoaderCheckWithoutLinkIsMinus31Too) {
    unit.bootv = "00.00.00";
    // The port stops opening once the last boot-loader block is in: the version check cannot open it.
    auto inner = link.reply;
    // The port is closed to new opens just before the last block is answered. The answer itself
    // still goes out, so the transfer completes and the next step is the one that fails.
    link.reply = [&](const std::string& command, const Bytes& frame) {
        if (command == "EFIRM" && frame[17] == 9 && frame[17 + 10] == 2) link.opening.clear();
        return inner(command, frame);
    };
    EXPECT_EQ(run().statusCode, ERR_BOOT_LOADER_CHECK);
    EXPECT_TRUE(log.has("Can not Open USB."));
    // The step that cannot open the port writes a log line and shows no box of its own.
    EXPECT_TRUE(prompt.shown().empty());
}

// ---- hand-off ----

struct HandOffCase {
    const char* name;
    std::vector<int> behaviour;  // per call: 0 false, 1 true, -1 throws a runtime error, -2 throws an int
    std::deque<bool> answers;
    std::optional<bool> needGuidance;  // nothing: the check never completed
    TextId shown;
    bool statusLineSet;
};

class HandOff : public ScriptedSession, public ::testing::WithParamInterface<HandOffCase> {};

// Calls runSettingsCheck directly, without an update before it. A check that throws leads to a
// question, and Yes calls the check again.
TEST_P(HandOff, ShowsGuidanceOrSuccess) {
    const HandOffCase& c = GetParam();
    // Normally the search fills this in; here it is set by hand so that the serial passed to the
    // check can be compared.
    status.unitSerial.store(0x12ABCD);
    view.answers = c.answers;
    std::size_t calls = 0;
    std::vector<std::uint32_t> serials;
    const SettingsCheck check = [&](std::uint32_t serial) {
        serials.push_back(serial);
        // calls goes up before at() tests the range, so one call too many is still seen in the
        // count below even if the session catches the exception.
        const int b = c.behaviour.at(calls++);
        if (b == -1) throw std::runtime_error("unreachable");
        // An int is not a std::exception, so the session has to catch more than the standard
        // exceptions for this case to reach its question.
        if (b == -2) throw 5;
        return b == 1;
    };
    // A marker text: if it is still there afterwards, the hand-off did not write the status line.
    view.setStatusLine(L"before");
    std::wstring shown;
    EXPECT_EQ(session.runSettingsCheck(check, &shown), c.needGuidance);
    EXPECT_EQ(calls, c.behaviour.size());
    EXPECT_EQ(serials.front(), 0x12ABCDu);
    EXPECT_EQ(shown, loadResString(c.shown));
    EXPECT_EQ(view.messages, std::vector<std::wstring>{loadResString(c.shown)});
    EXPECT_EQ(view.icons, std::vector<MessageIcon>{MessageIcon::Information});
    EXPECT_EQ(view.statusLine(), c.statusLineSet ? loadResString(kTextUpdateSucceeded) : L"before");
}

// After ThrowsThenNo the result is empty: the success text still appears in the box, because the
// update itself worked, but the status line is left alone. ThrowsThenYes fails twice in different
// ways and completes on the third call with two Yes answers.
INSTANTIATE_TEST_SUITE_P(
    Answers, HandOff,
    ::testing::Values(HandOffCase{"Guidance", {1}, {}, true, kTextSettingsGuidance, true},
                      HandOffCase{"NoGuidance", {0}, {}, false, kTextUpdateSucceeded, true},
                      HandOffCase{"ThrowsThenYes", {-1, -2, 1}, {true, true}, true, kTextSettingsGuidance, true},
                      HandOffCase{"ThrowsThenNo", {-1}, {false}, std::nullopt, kTextUpdateSucceeded, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a check function the result is empty as well, but here the status line does get the
// success text, unlike after a failed check that the user gives up.
TEST_F(ScriptedSession, HandOffWithoutCheckShowsSuccess) {
    std::wstring shown;
    EXPECT_EQ(session.runSettingsCheck({}, &shown), std::nullopt);
    EXPECT_EQ(shown, loadResString(kTextUpdateSucceeded));
    EXPECT_EQ(view.statusLine(), loadResString(kTextUpdateSucceeded));
}

}  // namespace
}  // namespace qzn::test
