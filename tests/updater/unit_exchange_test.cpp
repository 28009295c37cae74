// One exchange with the unit: the request written, its answer read and picked out, both ways of taking it.
#include "updater/unit_exchange.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "tests/support/log_capture.h"
#include "tests/updater/fake_link.h"

namespace qzn {
namespace {

using test::answered;
using test::answerFrame;
using test::FakeLink;
using test::FakeReply;
using test::okAnswer;

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct OneReadCase {
    const char* title;
    UpdateRequest request;
    FakeReply reply;
    ExchangeResult::Outcome outcome;
    std::int32_t code;
    std::wstring line;  // a trace line the exchange must write
};

TEST(UnitExchange, OneReadTakesTheAnswerAmongTheBytesOfOneRead) {
    const Bytes unitInfo = answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"SER", "0012ABCD"}});
    const Bytes crowded = joined({{'x', 'y'}, okAnswer("EWAIT"), unitInfo});
    const OneReadCase cases[] = {
        {"the answer alone", UpdateRequest::UnitInfo, answered(unitInfo), ExchangeResult::Outcome::Answered, 0,
         L"OvQZN900_SendComm Success"},
        {"behind noise and a leftover", UpdateRequest::UnitInfo, answered(crowded), ExchangeResult::Outcome::Answered,
         0, L"Recv Answer(n=" + std::to_wstring(unitInfo.size()) + L" of " + std::to_wstring(crowded.size()) + L")"},
        {"a refusal", UpdateRequest::PowerSource, answered(answerFrame("EBSTS", {{"STATUS", "1-5"}})),
         ExchangeResult::Outcome::Refused, 1005, L"Check(1005)"},
        {"a failed write", UpdateRequest::Wait, test::writeFails(-7), ExchangeResult::Outcome::NotWritten, -7,
         L"Send(-7)"},
        {"nothing at the read", UpdateRequest::Wait, test::silent(), ExchangeResult::Outcome::Refused, -1,
         L"Recv Success(nRead=0)"},
    };
    for (const OneReadCase& c : cases) {
        SCOPED_TRACE(c.title);
        test::LogCapture log;
        FakeLink link;
        link.reply = [&](const std::string&, const Bytes&) { return c.reply; };
        VirtualClock clock;
        UnitExchange exchange(link, nullptr, clock, nullptr);
        const ExchangeResult result =
            exchange.exchange(c.request, {AnswerTaking::Way::OneRead, 500, "Send(%d)", "Check(%d)"});
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.code, c.code);
        EXPECT_TRUE(log.contains(c.line)) << std::string(c.line.begin(), c.line.end());
        EXPECT_EQ(link.written.size(), c.outcome == ExchangeResult::Outcome::NotWritten ? 0u : 1u);
        if (c.outcome == ExchangeResult::Outcome::NotWritten) {
            EXPECT_EQ(link.count("read"), 0);
            continue;
        }
        // One read, half a second after the write, into the buffer of the request's row.
        EXPECT_EQ(link.argsOf("read"), std::vector<std::int32_t>{updateRequest(c.request).answerBufferSize});
        EXPECT_EQ(clock.elapsedMs(), 500u);
        if (c.outcome == ExchangeResult::Outcome::Answered) {
            EXPECT_EQ(result.answer, unitInfo);
        }
    }
}

TEST(UnitExchange, FirstWholePassesOverLeftoversAndLeavesNothingToTheNextExchange) {
    test::LogCapture log;
    FakeLink link;
    const Bytes unitInfo = answerFrame("RUINF", {{"STATUS", "0000-0000"}, {"SER", "7"}});
    // The unit-information read also brings a power answer that nothing asked for yet.
    const Bytes strayPower = answerFrame("EBSTS", {{"STATUS", "0000-0000"}, {"EXT", "1"}});
    link.reply = [&](const std::string& command, const Bytes&) {
        if (command == "RUINF") return answered(joined({okAnswer("EWAIT"), unitInfo, strayPower}), 2);
        return test::silent();
    };
    VirtualClock clock;
    UnitExchange exchange(link, nullptr, clock, nullptr);

    const ExchangeResult info = exchange.exchange(UpdateRequest::UnitInfo, {AnswerTaking::Way::FirstWhole, 500});
    ASSERT_EQ(info.outcome, ExchangeResult::Outcome::Answered);
    EXPECT_EQ(info.answer, unitInfo);
    EXPECT_TRUE(log.contains(L"Leftover(EWAIT)"));
    EXPECT_LT(clock.elapsedMs(), 500u);  // taken as soon as it was whole

    // The power request's own answer never comes: the one that came before it was asked is not it.
    const ExchangeResult power = exchange.exchange(UpdateRequest::PowerSource, {AnswerTaking::Way::FirstWhole, 500});
    EXPECT_EQ(power.outcome, ExchangeResult::Outcome::NoAnswer);
    EXPECT_TRUE(log.contains(L"EBSTS No Answer"));
    // Every read of a search asks for the longest answer of this link.
    for (const std::int32_t capacity : link.argsOf("read")) EXPECT_EQ(capacity, 512);
}

}  // namespace
}  // namespace qzn
