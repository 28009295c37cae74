// The command channel: listing units, the four read commands, waits on the clock, opens and closes.
#include "emulator_fixture.h"

namespace qzn::emu::test {
namespace {

using CommandSide = EmulatorTest;

TEST_F(CommandSide, ListsPresentUnitsThatAreOnTheChannel) {
    // Serials are written as hex text, so "00A1" must come back as 0xA1. The third unit exists but
    // is kept off the channel, so both listing calls have to leave it out.
    start(
        R"({"units": [{"serial": "00A1"}, {"port": 4, "serial": "FFFFFFFF"}, {"port": 5, "serial": "7", "onCommandChannel": false}]})");
    std::uint8_t buffer[256] = {};
    EXPECT_EQ(channel().getConnectNum(buffer, 256, 0x0900, 1), 2);
    std::uint32_t serials[256] = {};
    EXPECT_EQ(channel().getSerial(serials, 256, 0x0900, 1), 2);
    EXPECT_EQ(serials[0], 0xA1u);
    EXPECT_EQ(serials[1], 0xFFFFFFFFu);
    // The slot after the last listed serial must stay untouched; the array was zeroed above.
    EXPECT_EQ(serials[2], 0u);
    EXPECT_EQ(channel().getConnectNum(buffer, 256, 0x0901, 1), 0) << "another product";
    // Serial 7 is in the scenario but off the channel, and serial 8 is not in it at all. Both
    // opens must fail.
    EXPECT_LT(channel().openUSBComm(7), 0);
    EXPECT_LT(channel().openUSBComm(8), 0);
}

TEST_F(CommandSide, TheFourReadCommandsAreAnsweredWithTheirSettings) {
    // The settings leave gaps on purpose: RNSRV names no type and is expected as '2', RSUCP names
    // no params and is expected to answer ROUTE "1". HTTPINT is given as a number and must come
    // out as the text "10".
    start(R"({"units": [{"serial": "12", "settings": {
        "RNSRV": {"params": {"HTTPINT": 10}},
        "RCURP": {"type": "4", "params": {"ENABLE": "1"}},
        "RSUCP": {"type": "1"},
        "RWARP": {"type": "E", "params": {"ROUTE": "3"}}}}]})");
    // The request bytes are spelled out so that the test does not lean on the request builder. For
    // RCURP: 'T', '2', length 6 low byte first, "RCURP:", then the byte sum 0x52 + 0x43 + 0x55 +
    // 0x52 + 0x50 + 0x3A = 0x01C6, stored as C6 01.
    struct Case {
        Bytes frame;
        const char* word;
        char type;
        const char* key;
        const char* value;
    } cases[] = {
        {{0x54, 0x32, 0x06, 0x00, 0x52, 0x43, 0x55, 0x52, 0x50, 0x3A, 0xC6, 0x01}, "RCURP", '4', "ENABLE", "1"},
        {{0x54, 0x32, 0x06, 0x00, 0x52, 0x4E, 0x53, 0x52, 0x56, 0x3A, 0xD5, 0x01}, "RNSRV", '2', "HTTPINT", "10"},
        {{0x54, 0x32, 0x06, 0x00, 0x52, 0x53, 0x55, 0x43, 0x50, 0x3A, 0xC7, 0x01}, "RSUCP", '1', "ROUTE", "1"},
        {{0x54, 0x32, 0x06, 0x00, 0x52, 0x57, 0x41, 0x52, 0x50, 0x3A, 0xC6, 0x01}, "RWARP", 'E', "ROUTE", "3"},
    };
    // The scenario's serial "12" is hex, hence 0x12 and not 12.
    ASSERT_EQ(channel().openUSBComm(0x12), 0);
    for (const Case& c : cases) {
        channel().clearCommBuf(0x12, 1);
        channel().clearCommBuf(0x12, 0);
        ASSERT_EQ(send(0x12, c.frame), static_cast<std::int32_t>(c.frame.size()));
        std::int32_t n = 0;
        Bytes answer = receive(0x12, &n);
        ASSERT_GT(n, 0) << c.word;
        EXPECT_EQ(answer[1], static_cast<std::uint8_t>(c.type)) << c.word;
        EXPECT_EQ(answerCommand(answer), c.word);
        EXPECT_EQ(answerField(answer, "STATUS"), "0002-0000") << c.word;
        EXPECT_EQ(answerField(answer, c.key), c.value) << c.word;
    }
    EXPECT_EQ(channel().closeComm(0x12), 0);
    Report r = report();
    EXPECT_EQ(r.units[0].commandChannel.opens, 1);
    EXPECT_EQ(r.units[0].commandChannel.closes, 1);
    // Comparing the whole map also catches a request counted twice or a word that was not sent.
    EXPECT_EQ(r.units[0].requests,
              (std::map<std::string, int>{{"RCURP", 1}, {"RNSRV", 1}, {"RSUCP", 1}, {"RWARP", 1}}));
    EXPECT_TRUE(r.protocolErrors.empty());
}

TEST_F(CommandSide, ReceiveWithoutAnAnswerWaitsOnTheClockThenTimesOut) {
    start(R"({"units": [{"serial": "1"}]})");
    ASSERT_EQ(channel().openUSBComm(1), 0);
    // The wait passes on the virtual clock, so the test checks the exact 5000 ms of receive()'s
    // 5-second timeout without spending them.
    std::uint64_t before = clock.tickMs();
    std::int32_t n = 0;
    receive(1, &n);
    EXPECT_EQ(n, -28);
    EXPECT_EQ(clock.tickMs() - before, 5000u);
}

TEST_F(CommandSide, ADelayedAnswerArrivesWithinTheWaitOrTimesOut) {
    // One case for each way an answer can be late. 2000 ms falls inside the 5-second wait; 7000 ms
    // outlasts the first wait and falls due 2000 ms into the second; emptyReads makes one receive
    // come back empty although no delay time is set.
    start(R"({"units": [{"serial": "1"}], "faults": [
        {"target": "RCURP", "action": "delay", "delayMs": 2000},
        {"target": "RNSRV", "action": "delay", "delayMs": 7000},
        {"target": "RSUCP", "action": "delay", "emptyReads": 1}]})");
    ASSERT_EQ(channel().openUSBComm(1), 0);
    std::int32_t n = 0;
    std::uint64_t before = clock.tickMs();
    ASSERT_GT(send(1, request("RCURP")), 0);
    EXPECT_EQ(answerCommand(receive(1, &n)), "RCURP");
    // The receive must return when the answer falls due, not at the end of its wait.
    EXPECT_EQ(clock.tickMs() - before, 2000u);

    ASSERT_GT(send(1, request("RNSRV")), 0);
    receive(1, &n);
    EXPECT_EQ(n, -28);
    EXPECT_EQ(answerCommand(receive(1, &n)), "RNSRV") << "still on its way after the first wait";

    ASSERT_GT(send(1, request("RSUCP")), 0);
    receive(1, &n);
    EXPECT_EQ(n, -28);
    EXPECT_EQ(answerCommand(receive(1, &n)), "RSUCP");
}

TEST_F(CommandSide, APaddedRequestOfSixtyFourBytesIsTakenOtherPaddingIsNot) {
    start(R"({"units": [{"serial": "1", "settings": {"ABCDE": {}}}]})");
    ASSERT_EQ(channel().openUSBComm(1), 0);
    // 64 bytes: 6 of frame around a 58-byte payload, "ABCDE:" "K=" length and 48 value bytes.
    Bytes frame = request("ABCDE", {{"K", Bytes(48, 'v')}});
    ASSERT_EQ(frame.size(), 64u);
    // The padded copy is 65 bytes, one zero more than the frame. The answer must carry a status
    // for ABCDE, which shows that the frame was read in spite of the extra byte.
    Bytes padded = frame;
    padded.push_back(0);
    std::int32_t n = 0;
    ASSERT_GT(send(1, padded), 0);
    EXPECT_EQ(answerField(receive(1, &n), "STATUS"), "0003-0003") << "a known word with fields it does not take";

    // The same extra zero behind a short request gets no allowance: the answer names ERROR instead
    // of the command.
    Bytes ruinf = request("RCURP");
    ruinf.push_back(0);
    ASSERT_GT(send(1, ruinf), 0);
    Bytes answer = receive(1, &n);
    EXPECT_EQ(answerCommand(answer), "ERROR");
    // The report covers the whole test, so the count of two is for both sends together.
    EXPECT_EQ(report().protocolErrors.size(), 2u);
}

TEST_F(CommandSide, OpenTwiceCloseTwiceAndCallsOnAClosedUnitAreRefused) {
    start(R"({"units": [{"serial": "3"}]})");
    ASSERT_EQ(channel().openUSBComm(3), 0);
    // A second open has a code of its own, -24, and is counted under refusedOpens, not under
    // opens.
    EXPECT_EQ(channel().openUSBComm(3), -24);
    EXPECT_EQ(channel().closeComm(3), 0);
    EXPECT_LT(channel().closeComm(3), 0);
    EXPECT_LT(send(3, request("RCURP")), 0);
    std::int32_t n = 0;
    receive(3, &n);
    EXPECT_LT(n, 0);
    Report r = report();
    EXPECT_EQ(r.units[0].commandChannel.opens, 1);
    EXPECT_EQ(r.units[0].commandChannel.closes, 1);
    EXPECT_EQ(r.units[0].commandChannel.refusedOpens, 1);
    // The four entries are the second open, the second close, and the send and receive on the
    // closed unit.
    EXPECT_EQ(r.protocolErrors.size(), 4u);
}

TEST_F(CommandSide, CallFaultsReturnTheChosenCodes) {
    // Each target is the name of one channel call, and the lambda does what has to come before
    // that call, so that the chosen code is returned by the call under test and not by an earlier
    // step.
    struct Case {
        const char* target;
        std::int32_t result;
        std::function<std::int32_t(CommandChannel&)> call;
    } cases[] = {
        {"OvQZN900_GetConnectNum", -13,
         [](CommandChannel& c) {
             std::uint8_t b[256] = {};
             return c.getConnectNum(b, 256, 0x0900, 1);
         }},
        {"OvQZN900_GetSerial", 0,
         [](CommandChannel& c) {
             // The chosen result here is 0, not a negative code: the call must report no serials
             // although the scenario has a unit.
             std::uint32_t s[256] = {};
             return c.getSerial(s, 256, 0x0900, 1);
         }},
        {"OvQZN900_OpenUSBComm", -22, [](CommandChannel& c) { return c.openUSBComm(9); }},
        {"OvQZN900_SendComm", -25,
         [](CommandChannel& c) {
             c.openUSBComm(9);
             Bytes f = request("RCURP");
             return c.sendComm(9, f.data(), static_cast<std::int32_t>(f.size()));
         }},
        {"OvQZN900_RecvComm", -29,
         [](CommandChannel& c) {
             // A request is sent first, so the forced code has to win over a receive that would
             // otherwise have an answer to fetch.
             c.openUSBComm(9);
             Bytes f = request("RCURP");
             c.sendComm(9, f.data(), static_cast<std::int32_t>(f.size()));
             Bytes b(65536);
             return c.recvComm(9, b.data(), 65536, 5);
         }},
    };
    // A new emulator for each case means that serial 9, opened by one lambda, is closed again for
    // the next. The text built for the send case ends in "action": "fail", "result": -25.
    for (const Case& c : cases) {
        start(std::string(R"({"units": [{"serial": "9"}], "faults": [{"target": ")") + c.target +
              R"(", "action": "fail", "result": )" + std::to_string(c.result) + "}]}");
        EXPECT_EQ(c.call(channel()), c.result) << c.target;
    }
}

TEST_F(CommandSide, AnswerFaultsShapeTheSettingsAnswer) {
    // Each fault is tied to a different command, so the four can share one scenario and one open
    // without touching each other's answers.
    start(R"({"units": [{"serial": "9"}], "faults": [
        {"target": "RCURP", "action": "command", "text": "RCURQ"},
        {"target": "RWARP", "action": "noStatus"},
        {"target": "RNSRV", "action": "noAnswer"},
        {"target": "RSUCP", "action": "writeError", "result": -25}]})");
    ASSERT_EQ(channel().openUSBComm(9), 0);
    std::int32_t n = 0;
    ASSERT_GT(send(9, request("RCURP")), 0);
    EXPECT_EQ(answerCommand(receive(9, &n)), "RCURQ");
    ASSERT_GT(send(9, request("RWARP")), 0);
    Bytes rwarp = receive(9, &n);
    // Only STATUS may go missing; ENABLE still has to carry its default "0", which shows that the
    // rest of the answer was left alone.
    EXPECT_FALSE(answerField(rwarp, "STATUS"));
    EXPECT_EQ(answerField(rwarp, "ENABLE"), "0");
    ASSERT_GT(send(9, request("RNSRV")), 0);
    receive(9, &n);
    // Silence looks to the caller like any other timeout, -28, while the write error below shows
    // up in the send itself, before any receive.
    EXPECT_EQ(n, -28);
    EXPECT_EQ(send(9, request("RSUCP")), -25);
}

}  // namespace
}  // namespace qzn::emu::test
