// Request frames of a command and the checks and split of an answer frame, hostile answers included.
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "comlib/models/qzn900xa_commands.h"
#include "comlib/models/qzn900xc_commands.h"
#include "comlib/tcmd.h"
#include "test_frames.h"

namespace com::orvek {
namespace {

using comlib_test::answerOf;
using comlib_test::bytesOf;
using comlib_test::frameOf;
using comlib_test::raw;
using comlib_test::successAnswer;

const ErrorFactory kFrameError = [](std::int32_t subcode) { return ComLibException(1, subcode); };
const ErrorFactory kSplitError = [](std::int32_t subcode) { return ComLibException(2, subcode); };

// The (code, subcode) that f throws, or (0, 0) when it returns.
std::pair<int, int> thrownCodes(const std::function<void()>& f) {
    try {
        f();
    } catch (const ComLibException& e) {
        return {e.m_code, e.m_subcode};
    }
    return {0, 0};
}

TEST(TcmdRequest, FramesAreByteExact) {
    struct Case {
        const char* label;
        std::function<std::unique_ptr<Tcmd>()> make;
        Bytes expected;
    };
    const Case cases[] = {
        {"RCURP", [] { return std::make_unique<QZN900XC::CmdRCURP>(); },
         {0x54, 0x32, 0x06, 0x00, 0x52, 0x43, 0x55, 0x52, 0x50, 0x3A, 0xC6, 0x01}},
        {"RNSRV", [] { return std::make_unique<QZN900XC::CmdRNSRV>(); },
         {0x54, 0x32, 0x06, 0x00, 0x52, 0x4E, 0x53, 0x52, 0x56, 0x3A, 0xD5, 0x01}},
        {"RSUCP", [] { return std::make_unique<QZN900XC::CmdRSUCP>(); },
         {0x54, 0x32, 0x06, 0x00, 0x52, 0x53, 0x55, 0x43, 0x50, 0x3A, 0xC7, 0x01}},
        {"RSUCP of the QZN900XA", [] { return std::make_unique<QZN900XA::CmdRSUCP>(); },
         {0x54, 0x32, 0x06, 0x00, 0x52, 0x53, 0x55, 0x43, 0x50, 0x3A, 0xC7, 0x01}},
        {"RWARP", [] { return std::make_unique<QZN900XC::CmdRWARP>(); },
         {0x54, 0x32, 0x06, 0x00, 0x52, 0x57, 0x41, 0x52, 0x50, 0x3A, 0xC6, 0x01}},
        {"ABC with K=xyz",
         [] {
             auto cmd = std::make_unique<Tcmd>("ABC");
             cmd->m_sprms.set("K", bytesOf("xyz"));
             return cmd;
         },
         {0x54, 0x32, 0x0B, 0x00, 0x41, 0x42, 0x43, 0x3A, 0x4B, 0x3D, 0x03, 0x00, 0x78, 0x79, 0x7A, 0xF6, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto cmd = c.make();
        EXPECT_EQ(cmd->makeFrame(Icmd::Start), c.expected);
        EXPECT_EQ(cmd->makeFrame(Icmd::Continue), c.expected);
        EXPECT_EQ(cmd->makeFrame(Icmd::Cancel), c.expected);
    }
}

TEST(TcmdRequest, ParametersGoInAscendingKeyOrderWithTheirLengths) {
    Tcmd cmd("SET");
    cmd.m_sprms.set("ZZ", bytesOf(""));
    cmd.m_sprms.set("A", Bytes(300, 0x01));
    cmd.m_sprms.set("B", bytesOf("q"));
    const Bytes expected = frameOf('2', comlib_test::payloadOf(
                                             "SET", {{"A", std::string(300, '\x01')}, {"B", "q"}, {"ZZ", ""}}));
    EXPECT_EQ(cmd.makeFrame(Icmd::Start), expected);
}

struct FrameCheckCase {
    const char* label;
    Bytes frame;
    int subcode;  // 0: passes
};

Bytes withByte(Bytes frame, std::size_t index, std::uint8_t value) {
    frame.at(index) = value;
    return frame;
}
Bytes withExtra(Bytes frame) {
    frame.push_back(0x00);
    return frame;
}
Bytes withoutLast(Bytes frame) {
    frame.pop_back();
    return frame;
}
Bytes withLastPlus(Bytes frame, std::size_t fromEnd) {
    frame.at(frame.size() - fromEnd) += 1;
    return frame;
}

std::vector<FrameCheckCase> frameCheckCases() {
    const Bytes payload = comlib_test::payloadOf("RCURP", {{"STATUS", "0002-0000"}});
    const Bytes type1 = frameOf('1', payload);
    const Bytes type2 = frameOf('2', payload);
    const Bytes type4 = frameOf('4', payload);
    const Bytes typeE = frameOf('E', payload);
    return {
        {"Empty", {}, 1},
        {"FourBytesTypeOneEmptyPayload", {'T', '1', 0x00, 0x00}, 1},
        {"FirstByteNotT", withByte(type2, 0, 't'), 2},
        {"TypeThree", withByte(type2, 1, '3'), 3},
        {"TypeLowerCaseE", withByte(typeE, 1, 'e'), 3},
        {"OneByteTooMany", withExtra(type2), 4},
        {"OneByteTooFew", withoutLast(type2), 4},
        {"TypeOneOneByteTooFew", withoutLast(type1), 4},
        {"TypeEWithChecksumBytes", withExtra(withExtra(typeE)), 4},
        {"TypeFourDeclaresFourGigabytes", withByte(withByte(withByte(withByte(type4, 2, 0xFF), 3, 0xFF), 4, 0xFF), 5, 0xFF), 4},
        {"TypeEDeclaresFourGigabytes", withByte(withByte(withByte(withByte(typeE, 2, 0xFF), 3, 0xFF), 4, 0xFF), 5, 0xFF), 4},
        {"TypeTwoDeclaresSixtyFourKilobytes", withByte(withByte(type2, 2, 0xFF), 3, 0xFF), 4},
        {"TypeFourShorterThanItsHeader", {'T', '4', 0x00, 0x00, 0x00}, 4},
        {"TypeEShorterThanItsHeader", {'T', 'E', 0x00, 0x00, 0x00}, 4},
        {"TypeOneChecksum", withLastPlus(type1, 1), 5},
        {"TypeTwoChecksumHighByte", withLastPlus(type2, 1), 6},
        {"TypeTwoChecksumLowByte", withLastPlus(type2, 2), 6},
        {"TypeFourChecksumTopByte", withLastPlus(type4, 1), 7},
        {"TypeOne", type1, 0},
        {"TypeTwo", type2, 0},
        {"TypeFour", type4, 0},
        {"TypeEHasNoChecksum", typeE, 0},
        {"TypeTwoEmptyPayload", {'T', '2', 0x00, 0x00, 0x00, 0x00}, 0},
    };
}

class FrameCheck : public testing::TestWithParam<FrameCheckCase> {};

TEST_P(FrameCheck, FailsWithItsSubcodeOrGivesThePayloadRange) {
    const FrameCheckCase& c = GetParam();
    // An exact-size heap copy, so that the sanitizer sees any read past the end.
    const auto frame = std::make_unique<std::uint8_t[]>(c.frame.size() + 0);
    std::copy(c.frame.begin(), c.frame.end(), frame.get());
    const std::span<const std::uint8_t> bytes(frame.get(), c.frame.size());
    PayloadRange range{};
    const auto codes = thrownCodes([&] { range = Tcmd::extractTcmdPrmsFrame(bytes, kFrameError); });
    if (c.subcode != 0) {
        EXPECT_EQ(codes, std::make_pair(1, c.subcode));
        return;
    }
    ASSERT_EQ(codes, std::make_pair(0, 0));
    const int header = c.frame[1] == '1' ? 3 : c.frame[1] == '2' ? 4 : 6;
    const int checksum = c.frame[1] == '1' ? 1 : c.frame[1] == '2' ? 2 : c.frame[1] == '4' ? 4 : 0;
    EXPECT_EQ(range, PayloadRange(header, static_cast<int>(c.frame.size()) - checksum));
}

INSTANTIATE_TEST_SUITE_P(Tcmd, FrameCheck, testing::ValuesIn(frameCheckCases()),
                         [](const auto& info) { return std::string(info.param.label); });

struct SplitCase {
    const char* label;
    std::string payload;
    int subcode;  // 0: splits
    std::vector<std::string> keysKept;
};

class PayloadSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(PayloadSplit, FailsWithItsSubcodeKeepingEarlierEntries) {
    const SplitCase& c = GetParam();
    const Bytes frame = frameOf('2', bytesOf(c.payload));
    const PayloadRange range = Tcmd::extractTcmdPrmsFrame(frame, kFrameError);
    std::string name;
    TcmdPrms prms;
    prms.set("STALE", bytesOf("x"));
    const auto codes = thrownCodes([&] { Tcmd::parseTcmdPrmsFrame(frame, range, name, prms, kSplitError); });
    EXPECT_EQ(codes, std::make_pair(c.subcode == 0 ? 0 : 2, c.subcode));
    std::vector<std::string> keys;
    for (const auto& [key, value] : prms) keys.push_back(key);
    EXPECT_EQ(keys, c.keysKept);
}

INSTANTIATE_TEST_SUITE_P(
    Tcmd, PayloadSplit,
    testing::Values(
        SplitCase{"NoColon", "RCURP", 2, {}},
        SplitCase{"EmptyPayload", "", 2, {}},
        SplitCase{"ColonFirst", ":A=\x01\x00x", 3, {}},
        SplitCase{"NameIsAZeroByte", raw("\0BC:"), 3, {}},
        SplitCase{"KeyWithoutEquals", "RCURP:KEY", 4, {}},
        SplitCase{"SecondKeyWithoutEquals", raw("RCURP:A=\x01\x00xB"), 4, {"A"}},
        SplitCase{"EmptyKey", raw("RCURP:=\x01\x00x"), 5, {}},
        SplitCase{"KeyStartsWithZeroByte", raw("RCURP:\0K=\x01\x00x"), 5, {}},
        SplitCase{"EqualsIsLastByte", "RCURP:K=", 6, {}},
        SplitCase{"OneLengthByte", "RCURP:K=\x05", 6, {}},
        SplitCase{"ValueShorterThanItsLength", raw("RCURP:K=\x05\x00" "abc"), 7, {}},
        SplitCase{"SecondValueTooShort", raw("RCURP:A=\x00\x00" "B=\x02\x00" "b"), 7, {"A"}},
        SplitCase{"NoParameters", "RCURP:", 0, {}},
        SplitCase{"EmptyValue", raw("RCURP:A=\x00\x00"), 0, {"A"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PayloadSplit, StoresValuesUnchangedLastKeyWinsKeysEndAtZero) {
    const std::string withSeparators("a:b=c\0d", 7);
    const Bytes frame = answerOf("RCURP", {{"V", withSeparators}, {"D", "first"}, {"D", "second"},
                                           {raw("KE\0Y"), "z"}});
    std::string name;
    TcmdPrms prms;
    Tcmd::parseTcmdPrmsFrame(frame, Tcmd::extractTcmdPrmsFrame(frame, kFrameError), name, prms, kSplitError);
    EXPECT_EQ(name, "RCURP");
    EXPECT_EQ(*prms.find("V"), bytesOf(withSeparators));
    EXPECT_EQ(*prms.getString("D"), "second");
    EXPECT_EQ(*prms.getString("KE"), "z");
    EXPECT_EQ(prms.size(), 3u);
}

TEST(PayloadSplit, NameEndsAtItsFirstZeroByte) {
    const Bytes frame = frameOf('2', bytesOf(raw("AB\0C:")));
    std::string name;
    TcmdPrms prms;
    Tcmd::parseTcmdPrmsFrame(frame, Tcmd::extractTcmdPrmsFrame(frame, kFrameError), name, prms, kSplitError);
    EXPECT_EQ(name, "AB");
}

TEST(PayloadSplit, RangesOutsideTheFrameFailWithoutReadingThere) {
    const Bytes frame = successAnswer("RCURP");
    const int size = static_cast<int>(frame.size());
    struct Case {
        PayloadRange range;
        int subcode;
    };
    const Case cases[] = {
        {{4, size + 1}, 1},
        {{4, 0x7FFFFFFF}, 1},
        {{-4, size - 2}, 3},    // a ":" lies within the range, but it starts before the frame
        {{-100, -1}, 2},
        {{size, 4}, 2},          // begins behind its end
        {{4, 8}, 2},             // the range ends before the ":"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.range.first) + ".." + std::to_string(c.range.second));
        std::string name = "unchanged";
        TcmdPrms prms;
        prms.set("STALE", bytesOf("x"));
        EXPECT_EQ(thrownCodes([&] { Tcmd::parseTcmdPrmsFrame(frame, c.range, name, prms, kSplitError); }),
                  std::make_pair(2, c.subcode));
        EXPECT_TRUE(prms.empty());
    }
}

TEST(PayloadSplit, EmptyFactoryIsABadFunctionCall) {
    const Bytes frame = frameOf('2', bytesOf("RCURP"));
    std::string name;
    TcmdPrms prms;
    EXPECT_THROW(Tcmd::parseTcmdPrmsFrame(frame, {4, 9}, name, prms, ErrorFactory{}), std::bad_function_call);
    EXPECT_THROW(Tcmd::extractTcmdPrmsFrame(Bytes{}, ErrorFactory{}), std::bad_function_call);
}

TEST(TcmdParseFrame, FailuresCarryTheirCodeAndSubcode) {
    struct Case {
        const char* label;
        Bytes answer;
        std::pair<int, int> codes;
    };
    const Case cases[] = {
        {"FourBytes", {'T', '2', 0x00, 0x00}, {1, 1}},
        {"BadChecksum", withLastPlus(successAnswer("RCURP"), 1), {1, 6}},
        {"NoColon", frameOf('2', bytesOf("RCURP")), {2, 2}},
        {"NameOnly", answerOf("RCURP", {}), {4, 1}},
        {"NameInOtherCase", successAnswer("rcurp"), {3, 0}},
        {"OtherCommand", successAnswer("RNSRV"), {3, 0}},
        {"StatusTooShort", answerOf("RCURP", {{"STATUS", "0002-000"}}), {4, 2}},
        {"StatusFirstField", answerOf("RCURP", {{"STATUS", "000?-0000"}}), {4, 3}},
        {"StatusSecondField", answerOf("RCURP", {{"STATUS", "0002-?000"}}), {4, 4}},
        {"Success", successAnswer("RCURP"), {0, 0}},
        {"SuccessAsTypeE", answerOf("RCURP", {{"STATUS", "0002-0000"}}, 'E'), {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QZN900XC::CmdRCURP cmd;
        EXPECT_EQ(thrownCodes([&] { cmd.parseFrame(Icmd::Start, c.answer); }), c.codes);
    }
}

TEST(TcmdParseFrame, MessageOfAFailureNamesCodeAndSubcode) {
    QZN900XC::CmdRCURP cmd;
    try {
        cmd.parseFrame(Icmd::Start, withLastPlus(frameOf('1', comlib_test::payloadOf("RCURP", {})), 1));
        ADD_FAILURE() << "no throw";
    } catch (const ComLibException& e) {
        EXPECT_STREQ(e.what(), "ComLibException (1,5)");
    }
}

TEST(TcmdParseFrame, ReceivedStateAfterSuccessAndFailures) {
    QZN900XC::CmdRCURP cmd;
    cmd.parseFrame(Icmd::Start, answerOf("RCURP", {{"STATUS", "0002-0001"}, {"ENABLE", "1"}}));
    EXPECT_EQ(cmd.m_statusFirst, 2);
    EXPECT_EQ(cmd.m_statusSecond, 1);
    const TcmdPrms first = cmd.m_rprms;

    // A frame that fails its check leaves everything as it was.
    EXPECT_THROW(cmd.parseFrame(Icmd::Start, Bytes{'X', '2', 0, 0, 0}), ComLibException);
    EXPECT_EQ(cmd.m_rprms, first);

    // A foreign answer and a bad status replace the parameters, but not the status values.
    EXPECT_THROW(cmd.parseFrame(Icmd::Start, answerOf("RNSRV", {{"STATUS", "0002-0000"}, {"X", "1"}})),
                 ComLibException);
    EXPECT_EQ(cmd.m_rprms.size(), 2u);
    EXPECT_NE(cmd.m_rprms.find("X"), nullptr);
    EXPECT_THROW(cmd.parseFrame(Icmd::Start, answerOf("RCURP", {{"STATUS", "bad"}, {"Y", "1"}})), ComLibException);
    EXPECT_NE(cmd.m_rprms.find("Y"), nullptr);
    EXPECT_EQ(cmd.m_statusFirst, 2);
    EXPECT_EQ(cmd.m_statusSecond, 1);
}

TEST(TcmdReset, ClearsTheAnswerAndKeepsTheRequest) {
    Tcmd cmd("RCURP");
    cmd.m_sprms.set("K", bytesOf("v"));
    cmd.parseFrame(Icmd::Start, successAnswer("RCURP", {{"ENABLE", "1"}}));
    ASSERT_EQ(cmd.m_statusFirst, 2);
    cmd.reset();
    EXPECT_TRUE(cmd.m_rprms.empty());
    EXPECT_EQ(cmd.m_statusFirst, 0);
    EXPECT_EQ(cmd.m_statusSecond, 0);
    EXPECT_EQ(*cmd.m_sprms.getString("K"), "v");
    EXPECT_EQ(cmd.getName(), "RCURP");
}

TEST(Tcmd, NewCommandDefaults) {
    const Tcmd cmd("RCURP");
    EXPECT_TRUE(cmd.m_prepareEnabled);
    EXPECT_EQ(cmd.m_defaultTimeoutMs, 5000);
    EXPECT_EQ(cmd.timeoutMs(Icmd::Start), 5000);
    EXPECT_EQ(cmd.intervalMs(Icmd::Continue), 0);
    EXPECT_FALSE(cmd.hasNext(Icmd::Start));
    EXPECT_FALSE(cmd.isCancelable());
    EXPECT_FALSE(cmd.isSuccess());
    EXPECT_TRUE(cmd.m_sprms.empty());
    EXPECT_TRUE(cmd.m_rprms.empty());
}

// Every truncation and every header corruption of valid answers, and random bytes behind a "T" and a
// type byte: the reading either succeeds or throws ComLibException, and never reads past the end.
TEST(TcmdParseFrame, HostileAnswersNeverReadOutsideTheBytes) {
    std::vector<Bytes> answers;
    for (const char type : {'1', '2', '4', 'E'}) {
        const Bytes valid = answerOf("RCURP", {{"STATUS", "0002-0000"}, {"ENABLE", "1"}}, type);
        for (std::size_t n = 0; n <= valid.size(); ++n) answers.emplace_back(valid.begin(), valid.begin() + n);
        for (std::size_t i = 0; i < valid.size(); ++i) {
            for (const std::uint8_t b : {0x00, 0x3A, 0x3D, 0x7F, 0xFF}) answers.push_back(withByte(valid, i, b));
        }
    }
    std::mt19937 random(20261215);
    for (int i = 0; i < 3000; ++i) {
        Bytes bytes(random() % 40);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        if (bytes.size() >= 2) {
            bytes[0] = 'T';
            bytes[1] = "124E"[random() % 4];
        }
        answers.push_back(bytes);
    }
    int accepted = 0;
    for (const Bytes& answer : answers) {
        const auto exact = std::make_unique<std::uint8_t[]>(answer.size());
        std::copy(answer.begin(), answer.end(), exact.get());
        QZN900XC::CmdRCURP cmd;
        try {
            cmd.parseFrame(Icmd::Start, std::span<const std::uint8_t>(exact.get(), answer.size()));
            ++accepted;
        } catch (const ComLibException&) {
        }
    }
    EXPECT_GE(accepted, 4);  // at least the four untouched answers
}

}  // namespace
}  // namespace com::orvek
