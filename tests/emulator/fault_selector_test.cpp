// Each fault selector hits exactly the request (or call) it names and no other.
#include <set>

#include "emulator_fixture.h"

namespace qzn::emu::test {
namespace {

// A fixed run of serial requests; a hit shows as the marker STATUS "7-7".
struct SelectorCase {
    // The text is pasted as further JSON members, without a leading comma; an empty string leaves
    // the fault with no selector.
    const char* selector;  // members of the fault besides target, action and text
    const char* target;
    // An empty set is a real expectation: the fault must stay silent for the whole run.
    std::set<int> hits;  // indices into the run
};

class FaultSelector : public EmulatorTest, public ::testing::WithParamInterface<SelectorCase> {};

// The hits in the table are positions in this list, so adding or moving a request means
// renumbering them. RUINF stands at 0, 2 and 7, apart from each other, so a count that took in
// other words would pick a wrong index.
std::vector<Bytes> serialRun() {
    const std::uint32_t size = 3 * 4096;
    return {
        request("RUINF"),                  // 0
        request("EBSTS"),                  // 1
        request("RUINF"),                  // 2
        efirm(BlockPlan{false, 0, size}),  // 3
        efirm(BlockPlan{false, 1, size}),  // 4
        efirm(BlockPlan{false, 1, size}),  // 5: block 1, second attempt
        efirm(BlockPlan{false, 2, size}),  // 6
        request("RUINF"),                  // 7
    };
}

// Sends the whole run over one handle and gathers the indices whose answer carries the marker, so
// a fault that fires too often fails the test just as one that does not fire.
TEST_P(FaultSelector, HitsExactlyTheChosenRequests) {
    const SelectorCase& c = GetParam();
    // The comma is added only when there is a selector, as JSON allows none before the closing
    // brace. With "nth": 2 this gives {"target": "RUINF", "action": "status", "text": "7-7",
    // "nth": 2}.
    std::string fault = std::string(R"({"target": ")") + c.target + R"(", "action": "status", "text": "7-7")" +
                        (std::string(c.selector).empty() ? "" : ", ") + c.selector + "}";
    // The second unit gets no requests here. It is there so that "unit": 1 and "port": 4 name
    // something real and can be shown not to fire on traffic of the first unit.
    start(R"({"units": [{}, {"port": 4, "serial": "2"}], "faults": [)" + fault + "]}");
    LinkHandle h = open();
    std::vector<Bytes> run = serialRun();
    std::set<int> hits;
    for (int i = 0; i < static_cast<int>(run.size()); ++i) {
        if (status(h, run[static_cast<std::size_t>(i)]) == "7-7") hits.insert(i);
    }
    EXPECT_EQ(hits, c.hits) << fault;
}

// Without "times" a fault fires once, and "times": 0 lifts that limit. "nth" counts the matching
// requests from 1 and says where firing starts, so "nth": 2 with "times": 0 gives {2, 7}.
// "attempt" counts the sendings of one block instead: attempt 1 matches 3, 4 and 6 but not 5,
// which is block 1 again.
INSTANTIATE_TEST_SUITE_P(
    Serial, FaultSelector,
    ::testing::Values(
        SelectorCase{"", "RUINF", {0}}, SelectorCase{R"("nth": 2)", "RUINF", {2}},
        SelectorCase{R"("nth": 3)", "RUINF", {7}}, SelectorCase{R"("nth": 2, "times": 0)", "RUINF", {2, 7}},
        SelectorCase{R"("times": 2)", "RUINF", {0, 2}}, SelectorCase{R"("times": 0)", "RUINF", {0, 2, 7}},
        SelectorCase{R"("nth": 4)", "RUINF", {}}, SelectorCase{"", "EBSTS", {1}},
        SelectorCase{R"("block": 1)", "EFIRM", {4}}, SelectorCase{R"("block": 1, "attempt": 2)", "EFIRM", {5}},
        SelectorCase{R"("block": 1, "times": 0)", "EFIRM", {4, 5}},
        SelectorCase{R"("attempt": 1, "times": 0)", "EFIRM", {3, 4, 6}}, SelectorCase{R"("nth": 3)", "EFIRM", {5}},
        SelectorCase{R"("image": "firmware", "block": 2)", "EFIRM", {6}},
        SelectorCase{R"("image": "bootLoader", "times": 0)", "EFIRM", {}},
        SelectorCase{R"("unit": 0, "nth": 2)", "RUINF", {2}}, SelectorCase{R"("unit": 1, "times": 0)", "RUINF", {}},
        SelectorCase{R"("port": 3, "times": 0)", "EBSTS", {1}}, SelectorCase{R"("port": 4, "times": 0)", "EBSTS", {}}));

using CallSelector = EmulatorTest;

// The first fault names no port and hits the second open of the list. The second looks at port 4
// alone, so the fourth open, being the second there, gets -8. The last two opens succeed because
// each fault is used up after one hit.
TEST_F(CallSelector, NthOpenFailsAndNoOther) {
    start(R"({"units": [{}, {"port": 4, "serial": "2"}],
              "faults": [{"target": "Ov900UsbSerialEx_OpenComm", "nth": 2, "action": "fail", "result": -9},
                         {"target": "Ov900UsbSerialEx_OpenComm", "port": 4, "nth": 2, "action": "fail", "result": -8}]})");
    struct Open {
        int port;
        std::int32_t result;
    } opens[] = {{3, 0}, {3, -9}, {4, 0}, {4, -8}, {3, 0}, {4, 0}};
    for (const Open& o : opens) {
        LinkHandle h = nullptr;
        EXPECT_EQ(link().openComm(static_cast<std::uint16_t>(o.port), 5120, 5120, 19200, &h), o.result)
            << "port " << o.port;
        // A refused open gives no link to close, so only the successful ones are closed before the
        // next step.
        if (o.result == 0) link().closeComm(h);
    }
    Report r = report();
    EXPECT_EQ(r.units[0].serialLink.refusedOpens, 1);
    EXPECT_EQ(r.units[1].serialLink.refusedOpens, 1);
}

TEST_F(CallSelector, CheckPortFailsOnceAndLeavesTheFlagsAlone) {
    start(R"({"faults": [{"target": "Ov900UsbSerialEx_CheckPort", "action": "fail", "result": -3}]})");
    // One flag per port, with port n at index n - 1, so the default unit on port 3 shows in
    // flags[2].
    std::uint8_t flags[256] = {};
    EXPECT_EQ(link().checkPort(u"3c79-0900", flags), -3);
    // The injected failure must not write to the caller's buffer; the next call then succeeds and
    // sets the flag.
    EXPECT_EQ(flags[2], 0);
    EXPECT_EQ(link().checkPort(u"3c79-0900", flags), 0);
    EXPECT_EQ(flags[2], 1);
}

// "nth" counts calls here, whatever request they carry: the first write passes, and with "times":
// 0 the second and third both fail.
TEST_F(CallSelector, EveryWriteFailsFromTheNthOn) {
    start(
        R"({"faults": [{"target": "Ov900UsbSerialEx_WriteComm", "nth": 2, "times": 0, "action": "fail", "result": -4}]})");
    LinkHandle h = open();
    EXPECT_GT(write(h, request("RUINF")), 0);
    EXPECT_EQ(write(h, request("EBSTS")), -4);
    EXPECT_EQ(write(h, request("RUINF")), -4);
    // EBSTS is the word to look for because it was written only once, by a failing call, while a
    // RUINF did get through.
    EXPECT_EQ(report().units[0].requests.count("EBSTS"), 0u) << "a failed write never reaches the unit";
}

// RWARP is the second and fourth request, and its fault marks only the second. The receive fault
// counts receives over all words, so it strikes at the third step, on RSUCP. Neither count moves
// the other.
TEST_F(CallSelector, CommandChannelRequestsAndCallsAreCountedApart) {
    start(R"({"units": [{"serial": "5"}],
              "faults": [{"target": "RWARP", "action": "status", "text": "0002-0001"},
                         {"target": "OvQZN900_RecvComm", "nth": 3, "action": "fail", "result": -26}]})");
    ASSERT_EQ(channel().openUSBComm(5), 0);
    struct Step {
        const char* word;
        std::int32_t recvResult;  // 0: an answer is expected
        const char* status;
    } steps[] = {{"RCURP", 0, "0002-0000"}, {"RWARP", 0, "0002-0001"}, {"RSUCP", -26, ""}, {"RWARP", 0, "0002-0000"}};
    for (const Step& s : steps) {
        // The failed receive in the third step leaves its answer unread, so the buffers are
        // cleared before each request to keep old bytes out of the next answer.
        channel().clearCommBuf(5, 1);
        channel().clearCommBuf(5, 0);
        ASSERT_GT(send(5, request(s.word)), 0);
        std::int32_t result = 0;
        Bytes answer = receive(5, &result);
        if (s.recvResult != 0) {
            EXPECT_EQ(result, s.recvResult) << s.word;
            // A failed receive has no answer to take apart.
            continue;
        }
        EXPECT_EQ(answerCommand(answer), s.word);
        EXPECT_EQ(answerField(answer, "STATUS"), s.status) << s.word;
    }
}

}  // namespace
}  // namespace qzn::emu::test
