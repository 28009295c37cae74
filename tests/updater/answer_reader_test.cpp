// Cutting what the link delivers into answers: by the T-frame's declared length, joined and split
// reads, and bytes that are no frame.
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "tests/updater/fake_link.h"
#include "tests/updater/step_fixture.h"
#include "updater/answer_reader.h"
#include "updater/step_link.h"

namespace qzn::test {
namespace {

struct FrameSizeCase {
    const char* name;
    Bytes bytes;
    std::uint64_t expected;
};

class DeclaredFrameSize : public ::testing::TestWithParam<FrameSizeCase> {};

TEST_P(DeclaredFrameSize, FollowsTheHeaderOfEachType) {
    const FrameSizeCase& c = GetParam();
    EXPECT_EQ(declaredFrameSize(c.bytes.data(), c.bytes.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DeclaredFrameSize,
    ::testing::Values(FrameSizeCase{"Empty", {}, 0},
                      FrameSizeCase{"OnlyT", {'T'}, 0},
                      FrameSizeCase{"Type1", {'T', '1', 5}, 3 + 5 + 1},
                      FrameSizeCase{"Type2", {'T', '2', 0x2D, 0x10}, 4 + 4141 + 2},
                      FrameSizeCase{"Type2LengthCutOff", {'T', '2', 0x2D}, 0},
                      FrameSizeCase{"Type4", {'T', '4', 1, 0, 0, 1}, 6 + 0x01000001ull + 4},
                      FrameSizeCase{"TypeE", {'T', 'E', 7, 0, 0, 0}, 6 + 7},
                      FrameSizeCase{"TypeEHugeLength", {'T', 'E', 0xFF, 0xFF, 0xFF, 0xFF}, 6 + 0xFFFFFFFFull},
                      FrameSizeCase{"UnknownType", {'T', '3', 1, 0}, kNotATFrame},
                      FrameSizeCase{"NoT", {'X', '2', 1, 0}, kNotATFrame}),
    [](const auto& info) { return std::string(info.param.name); });

// A link whose reads hand out prepared chunks: nullopt is a read that finds nothing.
class ChunkLink final : public UsbSerialLink {
public:
    std::deque<std::optional<Bytes>> chunks;
    int reads = 0;

    std::int32_t checkPort(const std::u16string&, std::uint8_t[256]) override { return 0; }
    std::int32_t openComm(std::uint16_t, std::int32_t, std::int32_t, std::int32_t, LinkHandle*) override { return 0; }
    std::int32_t flushComm(LinkHandle, std::int32_t) override { return 0; }
    std::int32_t writeComm(LinkHandle, const std::uint8_t*, std::int32_t size) override { return size; }
    std::int32_t readComm(LinkHandle, std::uint8_t* buffer, std::int32_t capacity) override {
        ++reads;
        if (chunks.empty()) return 0;
        std::optional<Bytes> chunk = std::move(chunks.front());
        chunks.pop_front();
        if (!chunk) return 0;
        const auto n = std::min<std::size_t>(chunk->size(), static_cast<std::size_t>(capacity));
        std::copy_n(chunk->begin(), n, buffer);
        return static_cast<std::int32_t>(n);
    }
    std::int32_t closeComm(LinkHandle) override { return 0; }
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

const Bytes kOk = okAnswer("EFIRM");
const Bytes kRefused = answerFrame("EFIRM", {{"STATUS", "0001-0005"}});

struct ReaderCase {
    const char* name;
    std::vector<std::optional<Bytes>> chunks;  // what successive reads return
    std::vector<Bytes> answers;                // what one readOnce makes of them
    std::uint64_t elapsedMs;                   // clock time the readOnce took
};

// An answer reader of 64-byte reads over a link that hands out prepared chunks, on a virtual clock.
struct ReaderWorld {
    ChunkLink link;
    VirtualClock clock;
    UpdateControl control = sampleControl();
    UpdateStatus status;
    RecordingPrompt prompt;
    UpdateContext ctx{link, clock, control, status, prompt, L"."};
    StepLink stepLink{ctx};
    AnswerReader reader{stepLink, clock, 64};
};

class Reader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, CutsOneReadIntoAnswers) {
    const ReaderCase& c = GetParam();
    ReaderWorld w;
    w.link.chunks.assign(c.chunks.begin(), c.chunks.end());

    w.reader.readOnce();
    std::vector<Bytes> answers;
    while (w.reader.hasAnswer()) answers.push_back(w.reader.takeAnswer());
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(w.clock.elapsedMs(), c.elapsedMs);
}

const Bytes kLong = answerFrame("EFIRM", {{"STATUS", "0000-0000"}, {"NOTE", std::string(80, 'n')}});
const Bytes kJunk = {0x01, 0x54, 0x32, 0x99, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Chunks, Reader,
    ::testing::Values(
        ReaderCase{"OneWholeAnswer", {kOk}, {kOk}, 0},
        ReaderCase{"TwoAnswersInOneRead", {concat({kOk, kRefused})}, {kOk, kRefused}, 0},
        // Bytes already waiting are taken at once, without a pause.
        ReaderCase{"LongerThanOneRead", {slice(kLong, 0, 64), slice(kLong, 64, kLong.size())}, {kLong}, 0},
        ReaderCase{"RestAfterAShortGap", {slice(kOk, 0, 7), std::nullopt, std::nullopt, slice(kOk, 7, kOk.size())},
                   {kOk},
                   40},
        ReaderCase{"AnswerAndTheStartOfTheNext",
                   {concat({kOk, slice(kRefused, 0, 5)}), slice(kRefused, 5, kRefused.size())},
                   {kOk, kRefused},
                   0},
        // What never completes is one answer once nothing has come for 200 ms.
        ReaderCase{"TruncatedFrame", {slice(kOk, 0, 12)}, {slice(kOk, 0, 12)}, 200},
        ReaderCase{"NotAFrame", {kJunk}, {kJunk}, 200},
        ReaderCase{"NotAFrameJoinsWhatFollowsClosely", {kJunk, std::nullopt, kOk}, {concat({kJunk, kOk})}, 20 + 200}),
    [](const auto& info) { return std::string(info.param.name); });

// The rest of a frame that stalled past the wait was already counted with its first part: when it
// comes later it must not make a second answer, or every later answer would look younger than it is.
TEST(ReaderStalledRest, MakesNoSecondAnswerAndTheNextFrameCountsAgain) {
    ReaderWorld w;
    ChunkLink& link = w.link;
    link.chunks = {slice(kOk, 0, 7)};
    for (int i = 0; i < 20; ++i) link.chunks.push_back(std::nullopt);
    link.chunks.push_back(slice(kOk, 7, kOk.size()));
    link.chunks.push_back(kRefused);
    auto& reader = w.reader;

    std::vector<Bytes> answers;
    while (!link.chunks.empty()) {
        reader.readOnce();
        while (reader.hasAnswer()) answers.push_back(reader.takeAnswer());
    }
    EXPECT_EQ(answers, (std::vector<Bytes>{slice(kOk, 0, 7), kRefused}));
}

}  // namespace
}  // namespace qzn::test
