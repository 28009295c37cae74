// The USB-serial side: discovery flags, opens and closes, the four fixed requests and strict refusal.
#include <picojson.h>

#include <sstream>

#include "emulator_fixture.h"

namespace qzn::emu::test {
namespace {

using SerialLink = EmulatorTest;

// The four request frames are spelled out as raw bytes, so this test does not lean on request() to
// build them. For RUINF the payload "RUINF:" is 6 bytes, hence length 06 00, and its bytes add up
// to 0x1BE, sent as BE 01.
TEST_F(SerialLink, FixedRequestsAreAnsweredAsAHealthyUnitAnswers) {
    start(R"({"units": [{"serial": "00C0FFEE", "fwv": "V 1.00", "bootv": "2.00", "ext": "0", "batt": "4"}]})");
    struct Case {
        const char* name;
        Bytes frame;
        std::vector<std::pair<const char*, const char*>> fields;
    } cases[] = {
        {"RUINF",
         {0x54, 0x32, 0x06, 0x00, 0x52, 0x55, 0x49, 0x4E, 0x46, 0x3A, 0xBE, 0x01},
         {{"STATUS", "0-0"}, {"FWV", "V 1.00"}, {"BOOTV", "2.00"}, {"SER", "00C0FFEE"}}},
        {"EBSTS",
         {0x54, 0x32, 0x06, 0x00, 0x45, 0x42, 0x53, 0x54, 0x53, 0x3A, 0xBB, 0x01},
         {{"STATUS", "0-0"}, {"EXT", "0"}, {"BATT", "4"}}},
        {"EWAIT",
         {0x54, 0x32, 0x0F, 0x00, 0x45, 0x57, 0x41, 0x49, 0x54, 0x3A, 0x53,
          0x45, 0x43, 0x3D, 0x03, 0x00, 0x31, 0x32, 0x30, 0x62, 0x03},
         {{"STATUS", "0-0"}}},
        {"EINIT",
         {0x54, 0x32, 0x14, 0x00, 0x45, 0x49, 0x4E, 0x49, 0x54, 0x3A, 0x4D, 0x4F, 0x44,
          0x45, 0x3D, 0x07, 0x00, 0x52, 0x45, 0x53, 0x54, 0x41, 0x52, 0x54, 0x41, 0x05},
         {{"STATUS", "0-0"}}},
    };
    LinkHandle h = open();
    for (const Case& c : cases) {
        Bytes answer = exchange(h, c.frame);
        // Four header bytes and two checksum bytes are the least a frame can have; stopping here
        // keeps the reads of answer[2] and answer[3] in bounds.
        ASSERT_GE(answer.size(), 6u) << c.name;
        // A whole type "2" frame: length and checksum consistent.
        std::size_t length = answer[2] | (answer[3] << 8);
        // The exact size must hold before the loop and the checksum lines below index by the
        // declared length.
        ASSERT_EQ(answer.size(), length + 6) << c.name;
        // The sum runs over the payload alone; the four header bytes are left out, as in the
        // requests.
        std::uint32_t sum = 0;
        for (std::size_t i = 4; i < 4 + length; ++i) sum += answer[i];
        EXPECT_EQ(answer[4 + length] | (answer[5 + length] << 8), static_cast<int>(sum & 0xFFFF)) << c.name;
        EXPECT_EQ(answerCommand(answer), c.name);
        // A missing field comes back as an empty optional, which compares unequal to the expected
        // text, so absence fails here too.
        for (const auto& [key, value] : c.fields) EXPECT_EQ(answerField(answer, key), value) << c.name << " " << key;
        EXPECT_TRUE(read(h).empty()) << c.name << ": one answer per request";
    }
    Report r = report();
    // The whole map is compared, so a request counted twice or under another name fails as well.
    EXPECT_EQ(r.units[0].requests,
              (std::map<std::string, int>{{"EBSTS", 1}, {"EINIT", 1}, {"EWAIT", 1}, {"RUINF", 1}}));
    // EINIT with MODE=RESTART is the last case, and its one restart must show in the report.
    EXPECT_EQ(r.units[0].restarts, 1);
    EXPECT_TRUE(r.protocolErrors.empty());
}

// Each case must be answered with a failing status and leave exactly one protocol error. One
// handle serves them all, so a refusal must not spoil the link for the next case.
TEST_F(SerialLink, MalformedRequestsGetAFailingStatusAndAreNoted) {
    start("{}");
    Bytes ruinf = request("RUINF");
    Bytes badSum = ruinf;
    // Flips the checksum's high byte from 01 to 00, so the frame claims 0x00BE where the payload
    // adds up to 0x01BE.
    badSum.back() ^= 1;
    Bytes typeOne = ruinf;
    // The type byte lies outside the checksum, so the sum still matches and the type is all that
    // is wrong.
    typeOne[1] = '1';
    Bytes extraByte = ruinf;
    // The header still declares 6 payload bytes, but the frame is now 13 bytes long instead of 12.
    extraByte.push_back(0);
    Bytes shortLength = ruinf;
    shortLength[2] = 5;
    // The first four frames are damaged after building. Those passed straight from request() have
    // a correct length and checksum, so they must be refused for their command or fields; the last
    // is no frame at all.
    struct Case {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"bad checksum", badSum},
        {"type 1 request", typeOne},
        {"trailing byte", extraByte},
        {"length short by one", shortLength},
        {"lower-case command", request("ruinf")},
        {"four-letter command", request("RUIN")},
        {"unknown command", request("RXXXX")},
        {"RUINF with a field", request("RUINF", {{"A", textBytes("1")}})},
        {"EWAIT SEC not decimal", request("EWAIT", {{"SEC", textBytes("12a")}})},
        {"EWAIT without SEC", request("EWAIT")},
        {"EINIT other mode", request("EINIT", {{"MODE", textBytes("RESET")}})},
        {"EINIT mode twice", request("EINIT", {{"MODE", textBytes("RESTART")}, {"MODE", textBytes("RESTART")}})},
        {"EFIRM without DATA", request("EFIRM", {{"DAT", Bytes(4128, 0)}})},
        {"too short to be a frame", Bytes{'T', '2', 0}},
    };
    LinkHandle h = open();
    for (const Case& c : cases) {
        // The error list grows over the whole run, so each case is judged by its own increase.
        std::size_t before = report().protocolErrors.size();
        std::string s = status(h, c.frame);
        int first = 0, second = 0;
        // Both numbers must parse; an empty or missing status fails here instead of passing on the
        // zeros set above.
        ASSERT_EQ(std::sscanf(s.c_str(), "%d-%d", &first, &second), 2) << c.what << ": " << s;
        // A healthy answer has the status 0-0; a refusal shows in the second number.
        EXPECT_NE(second, 0) << c.what;
        EXPECT_EQ(report().protocolErrors.size(), before + 1) << c.what;
    }
    // Neither of the two refused EINIT requests may have restarted the unit, not even the one that
    // carries MODE=RESTART twice.
    EXPECT_EQ(report().units[0].restarts, 0);
}

// Flag k stands for port k + 1: the units on ports 1 and 256 set flags 0 and 255, and ghost port 7
// sets flag 6. Both ends of the array are covered.
TEST_F(SerialLink, CheckPortFlagsPresentUnitsAndGhostPortsOnly) {
    start(R"({"units": [{"port": 1}, {"port": 256, "serial": "2"}], "ghostPorts": [7]})");
    std::uint8_t flags[256] = {};
    ASSERT_EQ(link().checkPort(u"3c79-0900", flags), 0);
    for (int k = 0; k < 256; ++k) EXPECT_EQ(flags[k] != 0, k == 0 || k == 255 || k == 6) << "flag " << k;
    LinkHandle h = nullptr;
    EXPECT_LT(link().openComm(7, 5120, 5120, 19200, &h), 0) << "a ghost port never opens";
    // Port 8 has neither a unit nor a ghost, so it is refused just as the flagged ghost port is.
    EXPECT_LT(link().openComm(8, 5120, 5120, 19200, &h), 0);

    // A fresh zeroed array, since the flags of the first check would hide whether this one sets
    // any.
    std::uint8_t other[256] = {};
    EXPECT_EQ(link().checkPort(u"3c79-0901", other), 0);
    EXPECT_EQ(std::count(other, other + 256, 0), 256) << "another USB identity finds nothing";
}

TEST_F(SerialLink, OpensAndClosesAreCountedAndAPortOpensOnce) {
    start("{}");
    LinkHandle first = open();
    LinkHandle second = nullptr;
    // The default unit sits on port 3, which the first handle still holds.
    EXPECT_LT(link().openComm(3, 5120, 5120, 19200, &second), 0);
    EXPECT_EQ(link().closeComm(first), 0);
    EXPECT_LT(link().closeComm(first), 0) << "a closed handle is gone";
    // The port is opened anew before the old handle is tried, so a stale handle that reached the
    // new link would be caught.
    LinkHandle again = open();
    EXPECT_LT(write(first, request("RUINF")), 0) << "the old handle does not reach the unit";
    EXPECT_EQ(link().closeComm(again), 0);
    Report r = report();
    // Only successful calls count here: the refused open has its own counter, and the failed
    // second close is not added to the closes.
    EXPECT_EQ(r.units[0].serialLink.opens, 2);
    EXPECT_EQ(r.units[0].serialLink.closes, 2);
    EXPECT_EQ(r.units[0].serialLink.refusedOpens, 1);
    EXPECT_EQ(r.protocolErrors.size(), 3u);  // open while open, close of a closed handle, write on it
}

TEST_F(SerialLink, AnAnswerIsDueAfterTheUnitsDelayAndSplitsOnlyBySmallReads) {
    start(R"({"units": [{"answerDelayMs": 300}]})");
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    EXPECT_TRUE(read(h).empty());
    // One millisecond short of the delay, then exactly on it, to pin the boundary from both sides.
    clock.advance(299);
    EXPECT_TRUE(read(h).empty());
    clock.advance(1);
    // Takes 8 bytes of an answer that has arrived whole; the remainder must wait for the next
    // read.
    Bytes head = read(h, 8);
    ASSERT_EQ(head.size(), 8u);
    // Sent between the two reads, so a second answer is pending while the first is half read. It
    // is due 300 ms from now.
    ASSERT_GT(write(h, request("EBSTS")), 0);
    Bytes rest = read(h, 512);
    // The two pieces are joined again because answerCommand and answerField need a complete frame.
    head.insert(head.end(), rest.begin(), rest.end());
    EXPECT_EQ(answerCommand(head), "RUINF") << "the rest of the first answer, not joined to the second";
    EXPECT_EQ(answerField(head, "SER"), "0012ABCD");
    clock.advance(300);
    EXPECT_EQ(answerCommand(read(h)), "EBSTS");
}

TEST_F(SerialLink, FlushDropsAnswersThatHaveArrivedButNotThoseStillInTheWorks) {
    start(R"({"units": [{"answerDelayMs": 300}]})");
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    // At 300 the RUINF answer has arrived unread. EBSTS is sent at that same moment and is due at
    // 600, so the flush finds one answer of each kind.
    clock.advance(300);
    ASSERT_GT(write(h, request("EBSTS")), 0);
    EXPECT_EQ(link().flushComm(h, 0), 0);
    EXPECT_TRUE(read(h).empty());
    clock.advance(300);
    EXPECT_EQ(answerCommand(read(h)), "EBSTS") << "the unit was still working on it";
}

// Each answer leaves after the unit's own time for its request, and the unit takes one request at a
// time: a slow answer holds back every answer behind it.
TEST_F(SerialLink, AnswersLeaveInOrderEachAfterTheUnitsOwnTime) {
    // The fault's delay adds to the unit's own: RUINF takes 100 + 1000 ms, and the two requests
    // behind it take 100 ms each, counted from the answer before.
    start(R"({"units": [{"answerDelayMs": 100}],
              "faults": [{"target": "RUINF", "action": "delay", "delayMs": 1000}]})");
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);  // due at 1100
    ASSERT_GT(write(h, request("EBSTS")), 0);  // taken up at 1100, due at 1200
    ASSERT_GT(write(h, request("EWAIT", {{"SEC", textBytes("120")}})), 0);  // due at 1300
    clock.advance(1099);
    EXPECT_TRUE(read(h).empty());
    clock.advance(1);
    EXPECT_EQ(answerCommand(read(h)), "RUINF");
    EXPECT_TRUE(read(h).empty()) << "the second answer is not due before its own time";
    clock.advance(100);
    EXPECT_EQ(answerCommand(read(h)), "EBSTS");
    clock.advance(99);
    EXPECT_TRUE(read(h).empty());
    clock.advance(1);
    EXPECT_EQ(answerCommand(read(h)), "EWAIT");
}

// Two answers due at once (RUINF 62 bytes, EBSTS 39 bytes), read with more or less room.
struct ReadModeCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    const char* serialReads;  // null: the default
    int capacity;
    std::vector<std::size_t> reads;  // bytes returned by each read until one returns nothing
};

class SerialReads : public EmulatorTest, public ::testing::WithParamInterface<ReadModeCase> {};

TEST_P(SerialReads, ReturnOneAnswerOrEveryByteThatHasArrived) {
    const ReadModeCase& c = GetParam();
    // Null leaves the key out altogether, so the default itself is tested and not a mode that is
    // named.
    std::string unit = c.serialReads ? std::string(R"({"serialReads": ")") + c.serialReads + R"("})" : "{}";
    start(R"({"units": [)" + unit + "]}");
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    ASSERT_GT(write(h, request("EBSTS")), 0);
    Bytes all;
    std::vector<std::size_t> reads;
    // The clock stands still and both answers are already due, so the first empty read means that
    // everything was handed out.
    for (Bytes got = read(h, c.capacity); !got.empty(); got = read(h, c.capacity)) {
        all.insert(all.end(), got.begin(), got.end());
        reads.push_back(got.size());
    }
    EXPECT_EQ(reads, c.reads);
    // Nothing lost, nothing added, in order.
    ASSERT_EQ(all.size(), 101u);
    EXPECT_EQ(answerCommand(Bytes(all.begin(), all.begin() + 62)), "RUINF");
    EXPECT_EQ(answerCommand(Bytes(all.begin() + 62, all.end())), "EBSTS");
}

// With room for 30, perAnswer stops at the end of each answer: 62 gives 30, 30, 2 and 39 gives 30,
// 9. allArrived runs across the border: 101 gives 30, 30, 30, 11. With room for 80, the first read
// takes 62 + 18 bytes and leaves 21.
INSTANTIATE_TEST_SUITE_P(
    Modes, SerialReads,
    ::testing::Values(ReadModeCase{"PerAnswerByDefault", nullptr, 512, {62, 39}},
                      ReadModeCase{"PerAnswer", "perAnswer", 512, {62, 39}},
                      ReadModeCase{"PerAnswerSmallReads", "perAnswer", 30, {30, 30, 2, 30, 9}},
                      ReadModeCase{"AllArrived", "allArrived", 512, {101}},
                      ReadModeCase{"AllArrivedSmallReads", "allArrived", 30, {30, 30, 30, 11}},
                      ReadModeCase{"AllArrivedOneAndAHalf", "allArrived", 80, {80, 21}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SerialLink, AReadThatJoinsAnswersStopsAtOneNotYetDueOrStillHeldBack) {
    // All four answers are due at once, so what separates the reads is the faults and not the
    // clock.
    start(R"({"units": [{"serialReads": "allArrived"}],
              "faults": [{"target": "EBSTS", "action": "delay", "emptyReads": 1},
                         {"target": "EWAIT", "action": "readError", "result": -9}]})");
    LinkHandle h = open();
    ASSERT_GT(write(h, request("RUINF")), 0);
    ASSERT_GT(write(h, request("EBSTS")), 0);
    ASSERT_GT(write(h, request("EWAIT", {{"SEC", textBytes("120")}})), 0);
    ASSERT_GT(write(h, request("RUINF")), 0);
    // answerCommand looks at the first frame only, so it is the reads after this one that prove
    // nothing was joined to it.
    EXPECT_EQ(answerCommand(read(h)), "RUINF") << "alone: the next one is held back by one empty read";
    EXPECT_TRUE(read(h).empty());
    EXPECT_EQ(answerCommand(read(h)), "EBSTS") << "alone: the failed read belongs to the next read";
    Bytes buffer(512);
    // Called directly because the exact return code matters. The error takes the place of the
    // EWAIT answer: the next read gives the second RUINF.
    EXPECT_EQ(link().readComm(h, buffer.data(), 512), -9);
    EXPECT_EQ(answerCommand(read(h)), "RUINF");
}

}  // namespace
}  // namespace qzn::emu::test

namespace qzn::emu::test {
namespace {

TEST_F(SerialLink, TranscriptHasOneJsonLinePerCallWithItsBytes) {
    start(R"({"units": [{"serial": "1"}]})");
    std::ostringstream transcript;
    // Attached after the start and before the open, so the open is the first line.
    emulator->setTranscript(&transcript);
    LinkHandle h = open();
    exchange(h, request("RUINF"));
    link().closeComm(h);
    channel().openUSBComm(1);
    // Detached while the local stream still exists. The close that follows is therefore not
    // recorded, and the list of names ends with the channel's open.
    emulator->setTranscript(nullptr);
    channel().closeComm(1);

    std::istringstream lines(transcript.str());
    std::vector<picojson::value> calls;
    for (std::string line; std::getline(lines, line);) {
        picojson::value v;
        // picojson::parse returns its error text, which is empty on success, so each line must be
        // valid JSON by itself.
        ASSERT_EQ(picojson::parse(v, line), "") << line;
        calls.push_back(v);
    }
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.get("fn").get<std::string>());
    EXPECT_EQ(names, (std::vector<std::string>{"Ov900UsbSerialEx_OpenComm", "Ov900UsbSerialEx_WriteComm",
                                               "Ov900UsbSerialEx_ReadComm", "Ov900UsbSerialEx_CloseComm",
                                               "OvQZN900_OpenUSBComm"}));
    EXPECT_EQ(calls[1].get("bytes").get<std::string>(), "543206005255494e463abe01");
    // JSON numbers are read as doubles; the result of the write is the 12 bytes of the frame.
    EXPECT_EQ(calls[1].get("result").get<double>(), 12);
    const std::string answerHex = calls[2].get("bytes").get<std::string>();
    // Two hex digits stand for a byte: digits 0 to 3 are "T2", and the 12 digits from 8 on are the
    // six bytes "RUINF:" behind the four-byte header.
    EXPECT_EQ(answerHex.substr(0, 4), "5432");
    EXPECT_EQ(answerHex.substr(8, 12), "5255494e463a") << "the RUINF answer that was read";
    EXPECT_TRUE(calls[0].get("t").is<double>());
}

}  // namespace
}  // namespace qzn::emu::test
