// The executor over a scripted command channel: results, the calls it makes, padding, waits, the
// deadline, the cancel exchange and closing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comlib/models/executor900.h"
#include "comlib/models/qzn900xc_commands.h"
#include "fake_command_channel.h"
#include "test_frames.h"

namespace com::orvek {
namespace {

using comlib_test::answerOf;
using comlib_test::bytesOf;
using comlib_test::FakeCommandChannel;
using comlib_test::successAnswer;
using QZN900::Executor900;
using Details = std::vector<std::int32_t>;
using Functions = std::vector<std::string>;

// Runs whole executions of Executor900 without a device. FakeCommandChannel hands out queued
// answers and records the calls, VirtualClock supplies the time, and ScriptedCmd decides how many
// exchanges follow and what happens when an answer is parsed. An execution sends a frame, receives
// and parses the answer, and repeats until the command has no next exchange, the deadline has
// passed or a cancel is seen. All of this happens inside execute, so answers must be queued before
// it, and a cancel during the run has to come from onParse.
constexpr std::uint32_t kSerial = 0x0012ABCD;

// A command whose exchange length, waits and reactions a test chooses; it records what it was asked.
class ScriptedCmd : public Tcmd {
public:
    // Answers must carry this same name, which is also the default of queueAnswers; another name
    // fails with detail 3.
    ScriptedCmd() : Tcmd("CMD") {}

    // prepare and finish only count. reset, makeFrame and parseFrame note the call and then run
    // Tcmd's own version, so real frames are sent and real checks are made on the answers.
    void prepare() override { ++prepares; }
    void reset() override {
        ++resets;
        Tcmd::reset();
    }
    void finish() override { ++finishes; }
    Bytes makeFrame(State state) override {
        made.push_back(state);
        return Tcmd::makeFrame(state);
    }
    void parseFrame(State state, std::span<const std::uint8_t> answer) override {
        // Noted before anything can throw, so an answer that fails its checks is still counted by
        // hasNext.
        parsed.push_back(state);
        if (onParse) onParse(state);
        Tcmd::parseFrame(state, answer);
    }
    bool isCancelable() const override { return cancelable; }
    // Counts parsed answers of every state, those of a cancel included. With exchanges at 3 it is
    // true after the first and second answer and false after the third. reset() does not empty
    // parsed, so a command used again goes on from the old count.
    bool hasNext(State) const override { return static_cast<int>(parsed.size()) < exchanges; }
    int intervalMs(State) const override { return interval; }
    int timeoutMs(State) const override { return timeout; }

    int exchanges = 1;
    int interval = 0;
    int timeout = 5000;
    bool cancelable = false;
    std::function<void(State)> onParse;

    int prepares = 0, resets = 0, finishes = 0;
    std::vector<State> made, parsed;
};

// The channel and the clock belong to the fixture and so outlive the executors made in the test
// bodies. That is needed, because the destructor of an open executor still calls CloseComm on the
// channel.
class ExecutorTest : public testing::Test {
protected:
    FakeCommandChannel channel;
    qzn::VirtualClock clock;

    std::unique_ptr<Executor900> openExecutor() {
        auto executor = std::make_unique<Executor900>(channel, clock);
        const ExecResult opened = executor->open(kSerial);
        // EXPECT and not ASSERT, which works only in functions that return void.
        EXPECT_EQ(opened.m_result, ExecResult::Success);
        // Drops the calls made by opening, so that calls[0] and the counts in the tests begin with
        // the execution.
        channel.calls.clear();
        return executor;
    }
    void queueAnswers(int n, const std::string& name = "CMD") {
        for (int i = 0; i < n; ++i) channel.queueAnswer(successAnswer(name));
    }
};

TEST_F(ExecutorTest, ExecutionBeforeOpenIsNotOpenAndTouchesNothing) {
    Executor900 executor(channel, clock);
    ScriptedCmd cmd;
    const ExecResult result = executor.execute(cmd);
    EXPECT_EQ(result.m_result, ExecResult::NotOpen);
    EXPECT_EQ(result.m_message, "");
    EXPECT_TRUE(result.m_details.empty());
    // prepare comes before the check for an open device, and reset after it.
    EXPECT_EQ(cmd.prepares, 1);
    EXPECT_EQ(cmd.resets, 0);
    EXPECT_TRUE(channel.calls.empty());
}

TEST_F(ExecutorTest, PrepareOnlyWhenEnabled) {
    Executor900 executor(channel, clock);
    ScriptedCmd cmd;
    cmd.m_prepareEnabled = false;
    // The executor need not be open here, since prepare would be called even so.
    executor.execute(cmd);
    EXPECT_EQ(cmd.prepares, 0);
}

TEST_F(ExecutorTest, FailedOpenStaysClosedAndIsNeverClosed) {
    channel.openResult = -22;
    {
        Executor900 executor(channel, clock);
        const ExecResult opened = executor.open(kSerial);
        EXPECT_EQ(opened.m_result, ExecResult::Failed);
        EXPECT_EQ(opened.m_message, "OvQZN900_OpenUSBComm : COMOPEN_ERR(-22)");
        // The second detail names the call that failed: 101 for open, 102 for send and 103 for
        // receive.
        EXPECT_EQ(opened.m_details, (Details{1022, 101}));
        EXPECT_FALSE(executor.isOpen());
        ScriptedCmd cmd;
        EXPECT_EQ(executor.execute(cmd).m_result, ExecResult::NotOpen);
    }
    // Checked after the inner block, so the destructor has run too: a device that never opened
    // gets no CloseComm.
    EXPECT_EQ(channel.functions(), (Functions{"OpenUSBComm"}));
}

TEST_F(ExecutorTest, OneExchangeClearsSendsAndReceives) {
    auto executor = openExecutor();
    QZN900XC::CmdRCURP cmd;
    channel.queueAnswer(successAnswer("RCURP", {{"ENABLE", "1"}}));
    const ExecResult result = executor->execute(cmd);
    EXPECT_EQ(result.m_result, ExecResult::Success);
    EXPECT_EQ(result.m_message, "");
    EXPECT_TRUE(result.m_details.empty());
    // Both clears come before the send; one after it could throw away the answer. The first has
    // the argument 1, the second 0.
    EXPECT_EQ(channel.functions(), (Functions{"ClearCommBuf", "ClearCommBuf", "SendComm", "RecvComm"}));
    EXPECT_EQ(channel.calls[0].argument, 1);
    EXPECT_EQ(channel.calls[1].argument, 0);
    // The frame is built again for the comparison, so makeFrame must give the same bytes each time
    // for the same state and parameters.
    EXPECT_EQ(channel.calls[2].bytes, cmd.makeFrame(Icmd::Start));
    EXPECT_EQ(channel.calls[3].argument, 5);  // wait seconds
    EXPECT_EQ(channel.lastReceiveCapacity, 65536);
    for (const auto& call : channel.calls) EXPECT_EQ(call.serial, kSerial);
    EXPECT_TRUE(cmd.isSuccess());
    EXPECT_EQ(cmd.getENABLE(), 1);
}

TEST_F(ExecutorTest, CommandIsResetAndFinishedOncePerExecution) {
    auto executor = openExecutor();
    ScriptedCmd cmd;
    // A value left from an earlier answer must not look like part of the new one, so reset has to
    // remove it.
    cmd.m_rprms.set("OLD", bytesOf("x"));
    queueAnswers(1);
    ASSERT_EQ(executor->execute(cmd).m_result, ExecResult::Success);
    EXPECT_EQ(cmd.resets, 1);
    EXPECT_EQ(cmd.finishes, 1);
    EXPECT_EQ(cmd.m_rprms.find("OLD"), nullptr);
}

struct FailureCase {
    const char* label;
    std::function<void(FakeCommandChannel&)> script;
    std::string message;
    Details details;
};

class ExecutorFailure : public ExecutorTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ExecutorFailure, BecomesFailedAndLeavesTheExecutorOpen) {
    const FailureCase& c = GetParam();
    auto executor = openExecutor();
    // The script runs after the open, so the failure falls in the execution.
    c.script(channel);
    ScriptedCmd cmd;
    const ExecResult result = executor->execute(cmd);
    EXPECT_EQ(result.m_result, ExecResult::Failed);
    EXPECT_EQ(result.m_message, c.message);
    EXPECT_EQ(result.m_details, c.details);
    // finish is not called after a failure, so a command must not rely on it for cleaning up.
    EXPECT_EQ(cmd.finishes, 0);

    EXPECT_TRUE(executor->isOpen());
    // An answer the failed case left unused would otherwise be taken as the answer of the second
    // execution.
    channel.receives.clear();
    queueAnswers(1);
    // The same command object runs again, so a failure may leave nothing behind, in it or in the
    // executor, that stops a retry.
    EXPECT_EQ(executor->execute(cmd).m_result, ExecResult::Success);
}

// Failures of the channel give a message and two details. An answer that arrives but is turned
// down gives an empty message and one detail: 1 for an empty frame or a bad checksum, 2 for a
// missing colon, 3 for another command's name, 4 for a missing status.
INSTANTIATE_TEST_SUITE_P(
    Executor900, ExecutorFailure,
    testing::Values(
        FailureCase{"ReceiveTimeout", [](FakeCommandChannel& ch) { ch.receives.push_back({-28, {}}); },
                    "OvQZN900_RecvComm : TIMEOUT_ERR(-28)", {1028, 103}},
        FailureCase{"ReceiveUnlistedError", [](FakeCommandChannel& ch) { ch.receives.push_back({-17, {}}); },
                    "OvQZN900_RecvComm : ERROR(-17)", {1099, 103}},
        FailureCase{"SendError", [](FakeCommandChannel& ch) { ch.sendResults.push_back(-25); },
                    "OvQZN900_SendComm : SEND_ERR(-25)", {1025, 102}},
        FailureCase{"EmptyAnswer", [](FakeCommandChannel& ch) { ch.receives.push_back({0, {}}); }, "", {1}},
        FailureCase{"BadChecksum",
                    [](FakeCommandChannel& ch) {
                        auto frame = successAnswer("CMD");
                        // One changed bit is enough for the frame to be turned down.
                        frame.back() ^= 0x01;
                        ch.queueAnswer(frame);
                    },
                    "", {1}},
        FailureCase{"NoColon", [](FakeCommandChannel& ch) { ch.queueAnswer(comlib_test::frameOf('2', bytesOf("CMD"))); },
                    "", {2}},
        FailureCase{"OtherCommand", [](FakeCommandChannel& ch) { ch.queueAnswer(successAnswer("RCURP")); }, "", {3}},
        FailureCase{"NoStatus", [](FakeCommandChannel& ch) { ch.queueAnswer(answerOf("CMD", {{"A", "1"}})); }, "",
                    {4}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ExecutorTest, SendFailureReceivesNothing) {
    auto executor = openExecutor();
    channel.sendResults.push_back(-25);
    ScriptedCmd cmd;
    executor->execute(cmd);
    // Nothing was sent, so a receive could only wait for an answer that will not come.
    EXPECT_EQ(channel.count("RecvComm"), 0);
}

TEST_F(ExecutorTest, ExceptionsOfTheCommandBecomeFailedResults) {
    struct Case {
        const char* label;
        std::function<void()> raise;
        std::string message;
        Details details;
    };
    // ArgException and ExecResult keep their message. A plain ComLibException passes on only its
    // code: (7, 3) gives {7}, and a code of 0 gives no detail. Anything else, even a thrown int,
    // becomes 9999, so no exception leaves execute.
    const Case cases[] = {
        {"argument", [] { throw ArgException("bad argument"); }, "bad argument", {}},
        {"coded", [] { throw ComLibException(7, 3); }, "", {7}},
        {"code zero", [] { throw ComLibException(0, 1); }, "", {}},
        {"result", [] { throw ExecResult(3, "timeout", 0, 0); }, "timeout", {}},
        {"runtime error", [] { throw std::runtime_error("x"); }, "", {9999}},
        {"not an exception", [] { throw 42; }, "", {9999}},
    };
    auto executor = openExecutor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptedCmd cmd;
        cmd.onParse = [&](Icmd::State) { c.raise(); };
        queueAnswers(1);
        const ExecResult result = executor->execute(cmd);
        // A thrown ExecResult keeps its own result, here 3, instead of becoming 5.
        EXPECT_EQ(result.m_result, std::string(c.label) == "result" ? 3 : 5);
        EXPECT_EQ(result.m_message, c.message);
        EXPECT_EQ(result.m_details, c.details);
    }
}

TEST_F(ExecutorTest, FramesOfAMultipleOf64BytesGetOneZeroByte) {
    struct Case {
        std::size_t frameSize, sentSize;
    };
    // The sizes stand just below, at and just above a multiple: 64 becomes 65, while 65 stays as
    // it is and is not filled up to 128.
    const Case cases[] = {{63, 63}, {64, 65}, {65, 65}, {127, 127}, {128, 129}, {129, 129}, {192, 193}};
    auto executor = openExecutor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frameSize);
        ScriptedCmd cmd;
        // For a frame of 64 bytes the value has 50. The ASSERT below stops the case if the frame
        // around it ever changes length.
        cmd.m_sprms.set("K", Bytes(c.frameSize - 14, 'v'));  // 14 bytes of frame around the value
        const Bytes frame = cmd.makeFrame(Icmd::Start);
        ASSERT_EQ(frame.size(), c.frameSize);
        // Makes sentFrames().at(0) the frame of this round, as the executor is shared by all
        // cases.
        channel.calls.clear();
        queueAnswers(1);
        ASSERT_EQ(executor->execute(cmd).m_result, ExecResult::Success);
        const Bytes sent = channel.sentFrames().at(0);
        ASSERT_EQ(sent.size(), c.sentSize);
        // The frame must arrive unchanged in front of the zero byte; the size check above makes
        // sure that sent is long enough to compare.
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), sent.begin()));
        if (c.sentSize > c.frameSize) {
            EXPECT_EQ(sent.back(), 0x00);
        }
    }
}

TEST_F(ExecutorTest, NoPaddingBeforeASuccessfulOpen) {
    Executor900 executor(channel, clock);
    Bytes frame(64, 1);
    EXPECT_EQ(executor.padFrame(frame).size(), 64u);
    Bytes empty;
    auto opened = openExecutor();
    // Zero is a multiple of 64 too, so an empty frame is an exception of its own and stays empty.
    EXPECT_TRUE(opened->padFrame(empty).empty());
    Bytes again(64, 1);
    Bytes& padded = opened->padFrame(again);
    // Padding is done in place and the same object is returned, so the caller's frame grows.
    EXPECT_EQ(&padded, &again);
    EXPECT_EQ(again.size(), 65u);
}

TEST_F(ExecutorTest, ReceiveWaitsWholeSecondsOfTheCommandsTimeout) {
    struct Case {
        int timeoutMs, waitSeconds;
    };
    // The division by 1000 cuts toward zero: 1999 gives 1, 999 gives no wait at all, and -1500
    // gives -1, which is passed on as it is.
    const Case cases[] = {{999, 0}, {1000, 1}, {1999, 1}, {5000, 5}, {0, 0}, {-1500, -1}};
    auto executor = openExecutor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        ScriptedCmd cmd;
        cmd.timeout = c.timeoutMs;
        channel.calls.clear();
        queueAnswers(1);
        executor->execute(cmd);
        ASSERT_EQ(channel.count("RecvComm"), 1);
        // The executor is still open here, so the receive is the last call and no CloseComm
        // follows it yet.
        EXPECT_EQ(channel.calls.back().argument, c.waitSeconds);
    }
}

TEST_F(ExecutorTest, DestructionClosesAnOpenChannelExactlyOnce) {
    {
        auto executor = openExecutor();
    }
    // openExecutor dropped the call of the open, so only the close by the destructor is left.
    EXPECT_EQ(channel.functions(), (Functions{"CloseComm"}));
    EXPECT_EQ(channel.calls[0].serial, kSerial);

    channel.calls.clear();
    {
        auto executor = openExecutor();
        executor->close();
        EXPECT_FALSE(executor->isOpen());
        executor->close();
    }
    // The second close() and the destructor both find the executor closed and make no further
    // call.
    EXPECT_EQ(channel.count("CloseComm"), 1);

    channel.calls.clear();
    { Executor900 never(channel, clock); }
    EXPECT_TRUE(channel.calls.empty());
}

TEST_F(ExecutorTest, OpenWithSerialZeroCountsAsClosed) {
    Executor900 executor(channel, clock);
    EXPECT_EQ(executor.open(0).m_result, ExecResult::Success);
    // The channel accepted serial 0 and open reported success, yet the executor counts as closed,
    // so isOpen() is what tells whether commands can run.
    EXPECT_FALSE(executor.isOpen());
    ScriptedCmd cmd;
    EXPECT_EQ(executor.execute(cmd).m_result, ExecResult::NotOpen);
    EXPECT_EQ(channel.count("SendComm"), 0);
}

TEST_F(ExecutorTest, FurtherExchangesPauseAndStopAtTheDeadline) {
    struct Case {
        int intervalMs;
        int sends;  // before the deadline of 5000 ms is found passed
    };
    // Equal to the deadline is not late: with 2500 ms the check at 5000 still passes.
    const Case cases[] = {{3000, 3}, {2500, 4}, {1000, 7}};
    // The time is checked after an answer and before the next pause, so the last send can lie past
    // the deadline. With 3000 ms the sends fall at 0, 3000 and 6000; the answer at 3000 is in time
    // and the one at 6000 is not. With 2500 ms the check at 5000 passes, and a fourth send follows
    // at 7500.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intervalMs);
        auto executor = openExecutor();
        ScriptedCmd cmd;
        cmd.exchanges = 100;
        cmd.interval = c.intervalMs;
        // Far more answers than any case uses, so it is the deadline that ends the run and not a
        // lack of answers.
        queueAnswers(100);
        const std::uint64_t start = clock.tickMs();
        const ExecResult result = executor->execute(cmd);
        EXPECT_EQ(result.m_result, ExecResult::Timeout);
        EXPECT_EQ(result.m_message, "timeout");
        EXPECT_EQ(channel.count("SendComm"), c.sends);
        // No pause follows the last exchange: 7 sends at 1000 ms take 6000 ms.
        EXPECT_EQ(clock.tickMs() - start, static_cast<std::uint64_t>(c.intervalMs * (c.sends - 1)));
        EXPECT_EQ(cmd.made.front(), Icmd::Start);
        EXPECT_EQ(cmd.made.back(), Icmd::Continue);
        // The unused answers would otherwise stay queued for the next case.
        channel.receives.clear();
    }
}

TEST_F(ExecutorTest, MultiStepCommandEndsWhenItHasNoNext) {
    auto executor = openExecutor();
    ScriptedCmd cmd;
    cmd.exchanges = 3;
    cmd.interval = 100;
    queueAnswers(3);
    EXPECT_EQ(executor->execute(cmd).m_result, ExecResult::Success);
    EXPECT_EQ(cmd.parsed, (std::vector<Icmd::State>{Icmd::Start, Icmd::Continue, Icmd::Continue}));
    // Three exchanges have two pauses of 100 ms between them, with none before the first or after
    // the last.
    EXPECT_EQ(clock.elapsedMs(), 200u);
    EXPECT_EQ(cmd.finishes, 1);
}

TEST_F(ExecutorTest, CancelOfACommandThatCannotBeCanceledSendsNothingMore) {
    auto executor = openExecutor();
    ScriptedCmd cmd;
    cmd.exchanges = 3;
    // Asked while the first answer is parsed, with two exchanges still to come, so only the cancel
    // can end the run there.
    cmd.onParse = [&](Icmd::State) { executor->requestCancel(); };
    queueAnswers(3);
    const ExecResult result = executor->execute(cmd);
    EXPECT_EQ(result.m_result, ExecResult::Canceled);
    EXPECT_EQ(result.m_message, "cancel");
    EXPECT_EQ(channel.count("SendComm"), 1);
}

TEST_F(ExecutorTest, CancelExchangeRunsUntilTheCommandHasNoNext) {
    auto executor = openExecutor();
    ScriptedCmd cmd;
    cmd.exchanges = 3;
    cmd.cancelable = true;
    cmd.onParse = [&](Icmd::State state) {
        // Asked only once, at the first answer; the answers to the cancel exchange must not ask
        // again.
        if (state == Icmd::Start) executor->requestCancel();
    };
    queueAnswers(3);
    EXPECT_EQ(executor->execute(cmd).m_result, ExecResult::Canceled);
    // The cancel exchange opens with Cancel and goes on with Continue. The first answer counts
    // toward the three, so two exchanges are left for it.
    EXPECT_EQ(cmd.made, (std::vector<Icmd::State>{Icmd::Start, Icmd::Cancel, Icmd::Continue}));
    // A canceled command is not finished, even when its exchanges ran to the end.
    EXPECT_EQ(cmd.finishes, 0);
}

TEST_F(ExecutorTest, CancelStopEndsTheCancelExchangeAfterItsAnswer) {
    auto executor = openExecutor();
    ScriptedCmd cmd;
    cmd.exchanges = 5;
    cmd.cancelable = true;
    cmd.onParse = [&](Icmd::State state) {
        if (state == Icmd::Start) executor->requestCancel();
        // Asked while the answer to Cancel is parsed. hasNext would still be true after 2 of 5
        // answers, so without this stop Continue frames would follow.
        if (state == Icmd::Cancel) executor->requestCancelStop();
    };
    queueAnswers(5);
    EXPECT_EQ(executor->execute(cmd).m_result, ExecResult::Canceled);
    EXPECT_EQ(cmd.made, (std::vector<Icmd::State>{Icmd::Start, Icmd::Cancel}));
}

TEST_F(ExecutorTest, CancelAskedBeforeAnExecutionIsForgotten) {
    auto executor = openExecutor();
    executor->requestCancel();
    ScriptedCmd cmd;
    // Two exchanges leave a point between them where an old request could take effect; it must not
    // cancel a command that started after it.
    cmd.exchanges = 2;
    queueAnswers(2);
    EXPECT_EQ(executor->execute(cmd).m_result, ExecResult::Success);
}

TEST_F(ExecutorTest, ReceiveRawGivesNothing) {
    auto executor = openExecutor();
    // Even on an open executor this returns nothing and makes no channel call, so an empty result
    // does not tell whether data is waiting.
    EXPECT_TRUE(executor->receiveRaw(65536, 5).empty());
    EXPECT_TRUE(channel.calls.empty());
}

}  // namespace
}  // namespace com::orvek
