// Cutting what the link delivers into the unit's answers: whole type-"2" frames only, split at any byte,
// with noise of any value around them, and never an answer made of noise, of an unfinished frame or of a
// frame of another type.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "protocol/answer_stream.h"
#include "tests/protocol/answer_frames.h"

namespace qzn::test {
namespace {

using namespace std::string_literals;

// A frame of any type around a payload, with its checksum.
Bytes frameOfType(char type, const std::string& payload) {
    Bytes frame{'T', static_cast<std::uint8_t>(type)};
    const std::size_t lengthBytes = type == '1' ? 1 : type == '2' ? 2 : 4;
    for (std::size_t i = 0; i < lengthBytes; ++i) frame.push_back(static_cast<std::uint8_t>(payload.size() >> (8 * i)));
    frame.insert(frame.end(), payload.begin(), payload.end());
    std::uint32_t sum = 0;
    for (unsigned char c : payload) sum += c;
    const std::size_t checksumBytes = type == 'E' ? 0 : lengthBytes;
    for (std::size_t i = 0; i < checksumBytes; ++i) frame.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
    return frame;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const Bytes kOk = okAnswer("EFIRM");
const Bytes kRefused = answerFrame("EFIRM", {{"STATUS", "0001-0005"}});
const std::string kStatusPayload = std::string("EFIRM:STATUS=\x09\x00", 15) + "0000-0000";

struct CheckCase {
    const char* name;
    Bytes bytes;
    FrameVerdict verdict;
};

class AnswerFrameCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(AnswerFrameCheck, TellsWholeUnfinishedAndNoFrames) {
    const CheckCase& c = GetParam();
    const FrameCheck check = checkAnswerFrame(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(check.verdict, c.verdict);
    if (c.verdict == FrameVerdict::Frame) {
        EXPECT_EQ(check.size, c.bytes.size());
    }
}

Bytes withChecksumOff(Bytes frame) {
    ++frame.back();
    return frame;
}

Bytes withLength(Bytes frame, std::uint16_t length) {
    frame[2] = static_cast<std::uint8_t>(length);
    frame[3] = static_cast<std::uint8_t>(length >> 8);
    return frame;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, AnswerFrameCheck,
    ::testing::Values(
        CheckCase{"Type2", kOk, FrameVerdict::Frame},
        // The unit answers in the layout of the requests; the other types are told from the first two bytes.
        CheckCase{"Type1", frameOfType('1', kStatusPayload), FrameVerdict::NotAFrame},
        CheckCase{"Type4", frameOfType('4', kStatusPayload), FrameVerdict::NotAFrame},
        CheckCase{"TypeE", frameOfType('E', kStatusPayload), FrameVerdict::NotAFrame},
        CheckCase{"Type1Started", {'T', '1'}, FrameVerdict::NotAFrame},
        CheckCase{"AnotherName", answerFrame("XXXXX", {{"STATUS", "0000-0000"}}), FrameVerdict::Frame},
        CheckCase{"NameAndColonOnly", frameOfType('2', "A:"), FrameVerdict::Frame},
        CheckCase{"Empty", {}, FrameVerdict::Incomplete},
        CheckCase{"OnlyT", {'T'}, FrameVerdict::Incomplete},
        CheckCase{"HeaderCutInsideTheLength", {'T', '2', 0x0F}, FrameVerdict::Incomplete},
        CheckCase{"NameNotYetEnded", text("T2\x19\x00" "EFIR"s), FrameVerdict::Incomplete},
        CheckCase{"ChecksumNotYetHere", Bytes(kOk.begin(), kOk.end() - 1), FrameVerdict::Incomplete},
        CheckCase{"NoT", text("X2\x06\x00" "EFIRM:"), FrameVerdict::NotAFrame},
        CheckCase{"UnknownType", text("T3\x06\x00"s), FrameVerdict::NotAFrame},
        CheckCase{"ChecksumOff", withChecksumOff(kOk), FrameVerdict::NotAFrame},
        CheckCase{"PayloadOfOneByte", frameOfType('2', ":"), FrameVerdict::NotAFrame},
        CheckCase{"EmptyName", frameOfType('2', ":STATUS"), FrameVerdict::NotAFrame},
        CheckCase{"NoColon", frameOfType('2', "EFIRMSTATUS"), FrameVerdict::NotAFrame},
        CheckCase{"NameOfSeventeenBytes", frameOfType('2', std::string(17, 'A') + ":"), FrameVerdict::NotAFrame},
        CheckCase{"ControlByteInTheName", frameOfType('2', std::string("EF\x01RM:", 6)), FrameVerdict::NotAFrame},
        // Told at once from the header: no answer of this link is that long.
        CheckCase{"LengthBeyondAnyAnswer", {'T', '2', 0x00, 0x02}, FrameVerdict::NotAFrame},
        // Told as soon as a payload byte cannot be part of a name.
        CheckCase{"ZeroPayloadByte", {'T', '2', 0x10, 0x00, 0x00}, FrameVerdict::NotAFrame},
        CheckCase{"ShortDeclaredLength", withLength(kOk, static_cast<std::uint16_t>(kOk.size() - 8)),
                  FrameVerdict::NotAFrame},
        CheckCase{"LongDeclaredLength", withLength(kOk, static_cast<std::uint16_t>(kOk.size() + 6)),
                  FrameVerdict::Incomplete}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerFrameCheck, EveryPrefixOfAWholeAnswerIsUnfinished) {
    for (const Bytes& frame : {kOk, kRefused, answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"SER", "0012ABCD"}})}) {
        for (std::size_t n = 0; n < frame.size(); ++n) {
            EXPECT_EQ(checkAnswerFrame(frame.data(), n).verdict, FrameVerdict::Incomplete) << n << " bytes";
        }
    }
}

TEST(AnswerName, IsThePayloadUpToItsColon) {
    EXPECT_EQ(answerName(kOk), "EFIRM");
    EXPECT_EQ(answerName(okAnswer("EWAIT")), "EWAIT");
}

// Everything the stream makes of `bytes` fed in the given chunk sizes.
struct Cut {
    std::vector<Bytes> answers;
    Bytes skipped;
    std::size_t held = 0;
};

Cut cutInChunks(const Bytes& bytes, const std::vector<std::size_t>& chunkSizes) {
    AnswerStream stream;
    Cut cut;
    std::size_t at = 0;
    for (std::size_t size : chunkSizes) {
        size = std::min(size, bytes.size() - at);
        stream.append(bytes.data() + at, size);
        at += size;
        while (stream.hasAnswer()) cut.answers.push_back(stream.takeAnswer());
        const Bytes skipped = stream.takeSkipped();
        cut.skipped.insert(cut.skipped.end(), skipped.begin(), skipped.end());
    }
    stream.append(bytes.data() + at, bytes.size() - at);
    while (stream.hasAnswer()) cut.answers.push_back(stream.takeAnswer());
    const Bytes skipped = stream.takeSkipped();
    cut.skipped.insert(cut.skipped.end(), skipped.begin(), skipped.end());
    cut.held = stream.heldBytes();
    return cut;
}

struct StreamCase {
    const char* name;
    Bytes bytes;
    std::vector<Bytes> answers;  // what the stream must make of the bytes, however they are split
};

class AnswerStreamCut : public ::testing::TestWithParam<StreamCase> {};

// Every split into two reads, and many random splits into more, give the same answers.
TEST_P(AnswerStreamCut, GivesTheSameAnswersHoweverTheBytesAreSplit) {
    const StreamCase& c = GetParam();
    EXPECT_EQ(cutInChunks(c.bytes, {}).answers, c.answers) << "in one read";
    for (std::size_t at = 0; at <= c.bytes.size(); ++at) {
        EXPECT_EQ(cutInChunks(c.bytes, {at}).answers, c.answers) << "split at byte " << at;
    }
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::size_t> sizes;
        for (std::size_t total = 0; total < c.bytes.size();) {
            sizes.push_back(std::uniform_int_distribution<std::size_t>(0, 9)(random));
            total += sizes.back();
        }
        EXPECT_EQ(cutInChunks(c.bytes, sizes).answers, c.answers) << "round " << round;
    }
}

const Bytes kFakeHeader = {'T', '2', 0x40, 0x00};  // claims 64 payload bytes that never come

INSTANTIATE_TEST_SUITE_P(
    Streams, AnswerStreamCut,
    ::testing::Values(
        StreamCase{"TwoAnswers", concat({kOk, kRefused}), {kOk, kRefused}},
        StreamCase{"NoiseBetweenAnswers", concat({text("\r\nhello\r\n"), kOk, text("TT2T\x01\xff"), kRefused}),
                   {kOk, kRefused}},
        StreamCase{"EveryByteValueBeforeAnAnswer",
                   [] {
                       Bytes noise;
                       for (int b = 0; b < 256; ++b) noise.push_back(static_cast<std::uint8_t>(b));
                       return concat({noise, kOk});
                   }(),
                   {kOk}},
        // A stray header that claims a payload: the whole answer behind it shows it is none.
        StreamCase{"StrayHeaderBeforeAnAnswer", concat({kFakeHeader, kOk}), {kOk}},
        StreamCase{"StrayHeaderAndNameBeforeAnAnswer", concat({text("T2\x15\x00" "EFIRM:"s), kOk, kRefused}),
                   {kOk, kRefused}},
        // An answer cut short, then the next: the cut one is no answer.
        StreamCase{"TruncatedAnswerThenAnother", concat({Bytes(kOk.begin(), kOk.begin() + 9), kRefused}), {kRefused}},
        StreamCase{"ShortDeclaredLengthThenAnother",
                   concat({withLength(kOk, static_cast<std::uint16_t>(kOk.size() - 10)), kRefused}),
                   {kRefused}},
        StreamCase{"LongDeclaredLengthThenAnother",
                   concat({withLength(kOk, static_cast<std::uint16_t>(kOk.size() + 20)), kRefused}),
                   {kRefused}},
        StreamCase{"BadChecksumThenAnother", concat({withChecksumOff(kOk), kRefused}), {kRefused}},
        StreamCase{"LeftoverNamesAreStillFrames", concat({okAnswer("EWAIT"), kOk}), {okAnswer("EWAIT"), kOk}},
        StreamCase{"OtherTypesBetweenAnswers",
                   concat({frameOfType('1', kStatusPayload), kOk, frameOfType('E', kStatusPayload),
                           frameOfType('4', kStatusPayload), kRefused}),
                   {kOk, kRefused}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerStream, KeepsAnUnfinishedAnswerAndSkipsNothingOfIt) {
    const Cut cut = cutInChunks(concat({text("xy"), Bytes(kOk.begin(), kOk.begin() + 10)}), {1, 5});
    EXPECT_TRUE(cut.answers.empty());
    EXPECT_EQ(cut.skipped, text("xy"));
    EXPECT_EQ(cut.held, 10u);
}

TEST(AnswerStream, NoiseAloneIsNeverAnAnswer) {
    std::mt19937 random(99);
    for (int round = 0; round < 2000; ++round) {
        Bytes noise(std::uniform_int_distribution<std::size_t>(1, 600)(random));
        for (auto& b : noise) {
            // Rich in frame starts, so that headers and names are tried often.
            const int pick = std::uniform_int_distribution<int>(0, 9)(random);
            b = pick == 0 ? 'T' : pick == 1 ? '2' : static_cast<std::uint8_t>(random());
        }
        const Cut cut = cutInChunks(noise, {7, 64, 3});
        ASSERT_TRUE(cut.answers.empty()) << "round " << round;
        EXPECT_EQ(cut.skipped.size() + cut.held, noise.size());
    }
}

// What the unit prints of its own, and line noise, can happen to form a whole frame of another type: a
// text line that begins "T1" whose one-byte sum matches, or eight bytes that make a type-"E" frame, which
// has no sum. Neither is an answer of this link, and the answer behind them is read as it came.
TEST(AnswerStream, FramesOfOtherTypesAreNoiseThoughWhole) {
    const std::string line = "UART1 TX: rx fifo overrun at t=29 ms, bytes dropped\r\n";
    const Bytes fromLine = text(line.substr(3, 36));  // "T1 TX: rx fifo overrun at t=29 ms, b"
    ASSERT_EQ(fromLine[0], 'T');
    ASSERT_EQ(fromLine[1], '1');
    std::uint8_t sum = 0;
    for (std::size_t i = 3; i + 1 < fromLine.size(); ++i) sum = static_cast<std::uint8_t>(sum + fromLine[i]);
    ASSERT_EQ(fromLine[2], fromLine.size() - 4) << "the line declares exactly its own payload";
    ASSERT_EQ(sum, fromLine.back()) << "and its one-byte sum matches: a whole type-1 frame";
    const Bytes typeE = {0x54, 0x45, 0x02, 0x00, 0x00, 0x00, 0x58, 0x3A};
    for (const Bytes& noise : {text(line), typeE, frameOfType('4', kStatusPayload), frameOfType('1', kStatusPayload)}) {
        const Cut cut = cutInChunks(concat({noise, kRefused}), {3, 11});
        EXPECT_EQ(cut.answers, std::vector<Bytes>{kRefused});
        EXPECT_EQ(cut.skipped, noise);
        EXPECT_EQ(cut.held, 0u);
    }
}

// One read of a single-read step: its own frame is the answer, whatever else the read holds.
TEST(IsolateAnswer, TakesTheRequestsFrameOutOfTheRead) {
    const Bytes info = answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"FWV", "V 1.23"}});
    struct Case {
        const char* name;
        Bytes read;
        Bytes answer;
    } cases[] = {
        {"AloneAsItCame", info, info},
        {"AfterNoiseWithAColon", concat({text("OK:\r\n"), info}), info},
        {"AfterALeftover", concat({kOk, info}), info},
        {"BeforeTheStartOfAnother", concat({info, Bytes(kOk.begin(), kOk.begin() + 7)}), info},
        {"AnotherFrameOnly", concat({text("xx"), kOk}), kOk},
        {"NoWholeFrame", Bytes(info.begin(), info.begin() + 12), Bytes(info.begin(), info.begin() + 12)},
        {"Nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buffer = c.read;
        buffer.resize(512, 0);
        const std::int32_t n = isolateAnswer(buffer.data(), static_cast<std::int32_t>(c.read.size()), "RUINF");
        ASSERT_EQ(n, static_cast<std::int32_t>(c.answer.size()));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), c.answer);
        EXPECT_TRUE(std::all_of(buffer.begin() + n, buffer.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

}  // namespace
}  // namespace qzn::test
