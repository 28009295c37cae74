// The settings guidance check over a scripted command channel: the decision, each way it throws, the
// order of its calls and the channel closed on every way out after an open.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comlib/models/qzn900xc_commands.h"
#include "comlib/settings_guidance.h"
#include "fake_command_channel.h"
#include "platform/maker_abi.h"
#include "test_frames.h"

namespace com::orvek {
namespace {

using comlib_test::answerOf;
using comlib_test::FakeCommandChannel;
using comlib_test::Fields;
using comlib_test::successAnswer;
using Functions = std::vector<std::string>;

constexpr std::uint32_t kSerial = 0x0012ABCD;

// The four answers in the order the check asks: RCURP, RWARP, RSUCP, RNSRV.
struct UnitSettings {
    Fields rcurp, rwarp, rsucp, rnsrv;
};

void queueSettings(FakeCommandChannel& channel, const UnitSettings& s) {
    channel.queueAnswer(successAnswer("RCURP", s.rcurp));
    channel.queueAnswer(successAnswer("RWARP", s.rwarp));
    channel.queueAnswer(successAnswer("RSUCP", s.rsucp));
    channel.queueAnswer(successAnswer("RNSRV", s.rnsrv));
}

std::string sentCommandWord(const std::vector<std::uint8_t>& frame) {
    std::string word(frame.begin() + 4, frame.end());
    return word.substr(0, word.find(':'));
}

struct DecisionCase {
    const char* label;
    UnitSettings settings;
    bool guidance;
};

class GuidanceDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(GuidanceDecision, HttpWithAnFtpSendingAndNoWarningRoute3Or4) {
    FakeCommandChannel channel;
    qzn::VirtualClock clock;
    queueSettings(channel, GetParam().settings);
    EXPECT_EQ(ftpSettingsNeedGuidance(channel, clock, kSerial), GetParam().guidance);
    EXPECT_EQ(channel.count("CloseComm"), 1);
}

const Fields kCurrentByFtp{{"ENABLE", "1"}, {"ROUTE", "1"}};
const Fields kHttpOn{{"HTTPINT", "10"}};

INSTANTIATE_TEST_SUITE_P(
    SettingsGuidance, GuidanceDecision,
    testing::Values(
        DecisionCase{"HttpOffCurrentByFtp", {kCurrentByFtp, {}, {}, {{"HTTPINT", "0"}}}, false},
        DecisionCase{"HttpOnCurrentByFtp", {kCurrentByFtp, {{"ENABLE", "0"}}, {}, kHttpOn}, true},
        DecisionCase{"HttpIntervalOne", {kCurrentByFtp, {}, {}, {{"HTTPINT", "1"}}}, true},
        DecisionCase{"HttpIntervalNegative", {kCurrentByFtp, {}, {}, {{"HTTPINT", "-5"}}}, false},
        DecisionCase{"HttpOnRecordedByFtp", {{}, {}, kCurrentByFtp, kHttpOn}, true},
        DecisionCase{"WarningsRoute4", {{}, {{"ENABLE", "1"}, {"ROUTE", "4"}}, kCurrentByFtp, kHttpOn}, false},
        DecisionCase{"WarningsRoute3", {kCurrentByFtp, {{"ENABLE", "1"}, {"ROUTE", "3"}}, {}, kHttpOn}, false},
        DecisionCase{"WarningsRoute2", {{}, {{"ENABLE", "1"}, {"ROUTE", "2"}}, kCurrentByFtp, kHttpOn}, true},
        DecisionCase{"WarningsRoute4Disabled", {kCurrentByFtp, {{"ENABLE", "0"}, {"ROUTE", "4"}}, {}, kHttpOn}, true},
        DecisionCase{"BothSendingsRoute2",
                     {{{"ENABLE", "1"}, {"ROUTE", "2"}}, {}, {{"ENABLE", "1"}, {"ROUTE", "2"}}, kHttpOn}, false},
        DecisionCase{"SendingsDisabled",
                     {{{"ENABLE", "0"}, {"ROUTE", "1"}}, {}, {{"ENABLE", "2"}, {"ROUTE", "1"}}, kHttpOn}, false},
        DecisionCase{"HttpIntervalAbsent", {kCurrentByFtp, {}, kCurrentByFtp, {{"FTPPW", "secret"}}}, false},
        DecisionCase{"EnableWithPlusSign", {{{"ENABLE", "+1"}, {"ROUTE", "1"}}, {}, {}, kHttpOn}, true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SettingsGuidance, CallsInTheirOrderWithTheUnitsProductId) {
    FakeCommandChannel channel;
    qzn::VirtualClock clock;
    queueSettings(channel, {});
    ftpSettingsNeedGuidance(channel, clock, kSerial);

    const Functions exchange{"ClearCommBuf", "ClearCommBuf", "SendComm", "RecvComm"};
    Functions expected{"GetConnectNum", "GetSerial", "OpenUSBComm"};
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), exchange.begin(), exchange.end());
    expected.push_back("CloseComm");
    EXPECT_EQ(channel.functions(), expected);
    EXPECT_EQ(channel.lastProductId, qzn::kUnitProductId);
    EXPECT_EQ(channel.calls[0].argument, 256);
    EXPECT_EQ(channel.calls[1].argument, 256);

    std::vector<std::string> words;
    for (const auto& frame : channel.sentFrames()) words.push_back(sentCommandWord(frame));
    EXPECT_EQ(words, (std::vector<std::string>{"RCURP", "RWARP", "RSUCP", "RNSRV"}));
    for (std::size_t i = 2; i < channel.calls.size(); ++i) EXPECT_EQ(channel.calls[i].serial, kSerial);
}

TEST(SettingsGuidance, FailingStatusThrowsTheCommandAndStopsThere) {
    FakeCommandChannel channel;
    qzn::VirtualClock clock;
    channel.queueAnswer(successAnswer("RCURP", kCurrentByFtp));
    channel.queueAnswer(answerOf("RWARP", {{"STATUS", "0002-0001"}, {"ROUTE", "4"}}));
    queueSettings(channel, {});  // would be there, but must not be asked for
    try {
        ftpSettingsNeedGuidance(channel, clock, kSerial);
        ADD_FAILURE() << "no throw";
    } catch (const QZN900XC::CmdRWARP& rwarp) {
        EXPECT_EQ(rwarp.m_statusFirst, 2);
        EXPECT_EQ(rwarp.m_statusSecond, 1);
        EXPECT_EQ(rwarp.getROUTE(), 4);
    }
    EXPECT_EQ(channel.count("SendComm"), 2);
    EXPECT_EQ(channel.count("CloseComm"), 1);
    EXPECT_EQ(channel.functions().back(), "CloseComm");
}

TEST(SettingsGuidance, ThrownCommandIsCaughtAsIcmd) {
    FakeCommandChannel channel;
    qzn::VirtualClock clock;
    channel.queueAnswer(answerOf("RCURP", {{"STATUS", "0000-0000"}}));
    try {
        ftpSettingsNeedGuidance(channel, clock, kSerial);
        ADD_FAILURE() << "no throw";
    } catch (const Icmd& cmd) {
        EXPECT_FALSE(cmd.isSuccess());
    }
}

TEST(SettingsGuidance, UnitNotFoundThrowsItsStep) {
    struct Case {
        const char* label;
        std::int32_t connectNum, serialResult;
        std::vector<std::uint32_t> listed;
        const char* message;
    };
    const Case cases[] = {
        {"no unit", 0, 1, {kSerial}, "ftpSettingsNeedGuidance : -1"},
        {"negative count", -13, 1, {kSerial}, "ftpSettingsNeedGuidance : -1"},
        {"serial list unreadable", 1, 0, {kSerial}, "ftpSettingsNeedGuidance : -2"},
        {"other unit only", 1, 1, {0x00112233}, "ftpSettingsNeedGuidance : -3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeCommandChannel channel;
        qzn::VirtualClock clock;
        channel.connectNum = c.connectNum;
        channel.serialResult = c.serialResult;
        channel.listedSerials = c.listed;
        queueSettings(channel, {});
        try {
            ftpSettingsNeedGuidance(channel, clock, kSerial);
            ADD_FAILURE() << "no throw";
        } catch (const ComLibException&) {
            ADD_FAILURE() << "a coded exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(channel.count("OpenUSBComm"), 0);
        EXPECT_EQ(channel.count("CloseComm"), 0);
    }
}

TEST(SettingsGuidance, SearchesTheWholeListWhateverTheCount) {
    struct Case {
        const char* label;
        std::int32_t connectNum, serialResult;
        std::size_t position;
    };
    const Case cases[] = {
        {"second of two", 2, 2, 1},
        {"last entry, count 1", 1, 1, 255},
        {"negative serial result", 1, -7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeCommandChannel channel;
        qzn::VirtualClock clock;
        channel.connectNum = c.connectNum;
        channel.serialResult = c.serialResult;
        channel.listedSerials.assign(c.position + 1, 0x0BAD0000);
        channel.listedSerials[c.position] = kSerial;
        queueSettings(channel, {kCurrentByFtp, {}, {}, kHttpOn});
        EXPECT_TRUE(ftpSettingsNeedGuidance(channel, clock, kSerial));
        EXPECT_EQ(channel.calls[2].function, "OpenUSBComm");
        EXPECT_EQ(channel.calls[2].serial, kSerial);
    }
}

TEST(SettingsGuidance, FailedOpenThrowsItsResultAndClosesNothing) {
    FakeCommandChannel channel;
    qzn::VirtualClock clock;
    channel.openResult = -20;
    try {
        ftpSettingsNeedGuidance(channel, clock, kSerial);
        ADD_FAILURE() << "no throw";
    } catch (const ExecResult& r) {
        EXPECT_EQ(r.m_result, ExecResult::Failed);
        EXPECT_EQ(r.m_message, "OvQZN900_OpenUSBComm : CONNECT_ERR(-20)");
        EXPECT_EQ(r.m_details, (std::vector<std::int32_t>{1020, 101}));
    }
    EXPECT_EQ(channel.count("CloseComm"), 0);
}

TEST(SettingsGuidance, FailedExecutionThrowsItsResultAndCloses) {
    struct Case {
        const char* label;
        int answersBefore;  // good answers before the failing exchange
        comlib_test::FakeCommandChannel::Receive failure;
        std::vector<std::int32_t> details;
    };
    const Case cases[] = {
        {"first receive times out", 0, {-28, {}}, {1028, 103}},
        {"third answer is garbage", 2, {5, {'T', '2', 0xFF, 0xFF, 0x00}}, {1}},
        {"last receive fails", 3, {-26, {}}, {1026, 103}},
    };
    const char* words[] = {"RCURP", "RWARP", "RSUCP", "RNSRV"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeCommandChannel channel;
        qzn::VirtualClock clock;
        for (int i = 0; i < c.answersBefore; ++i) channel.queueAnswer(successAnswer(words[i]));
        channel.receives.push_back(c.failure);
        try {
            ftpSettingsNeedGuidance(channel, clock, kSerial);
            ADD_FAILURE() << "no throw";
        } catch (const ExecResult& r) {
            EXPECT_EQ(r.m_result, ExecResult::Failed);
            EXPECT_EQ(r.m_details, c.details);
        }
        EXPECT_EQ(channel.count("SendComm"), c.answersBefore + 1);
        EXPECT_EQ(channel.count("CloseComm"), 1);
    }
}

TEST(SettingsGuidance, SerialZeroEndsWithAResult) {
    FakeCommandChannel channel;
    qzn::VirtualClock clock;
    channel.listedSerials = {kSerial};  // the empty entries behind it are 0
    queueSettings(channel, {});
    try {
        ftpSettingsNeedGuidance(channel, clock, 0);
        ADD_FAILURE() << "no throw";
    } catch (const ExecResult& r) {
        EXPECT_EQ(r.m_result, ExecResult::NotOpen);
    }
    EXPECT_EQ(channel.count("SendComm"), 0);
}

TEST(SettingsGuidance, KeepsNoStateBetweenCalls) {
    FakeCommandChannel channel;
    qzn::VirtualClock clock;
    channel.receives.push_back({-28, {}});
    EXPECT_THROW(ftpSettingsNeedGuidance(channel, clock, kSerial), ExecResult);
    queueSettings(channel, {kCurrentByFtp, {}, {}, kHttpOn});
    EXPECT_TRUE(ftpSettingsNeedGuidance(channel, clock, kSerial));
    EXPECT_EQ(channel.count("OpenUSBComm"), 2);
    EXPECT_EQ(channel.count("CloseComm"), 2);
}

}  // namespace
}  // namespace com::orvek
