// The end of a run: outcome names, exit codes and the final object.
#include "cli/run_summary.h"

#include <gtest/gtest.h>

#include "cli/json_lines.h"

namespace qzn::cli {
namespace {

TEST(RunSummary, EveryOutcomeHasItsExitCode) {
    const std::pair<UpdateOutcome, int> cases[] = {
        {UpdateOutcome::Succeeded, 0},    {UpdateOutcome::Failed, 1},       {UpdateOutcome::NoUnit, 3},
        {UpdateOutcome::SeveralUnits, 3}, {UpdateOutcome::PowerRefused, 3}, {UpdateOutcome::Interrupted, 130},
    };
    for (const auto& [outcome, code] : cases) EXPECT_EQ(exitCodeOf(outcomeName(outcome)), code) << outcomeName(outcome);
    EXPECT_EQ(exitCodeOf("bad-package"), 2);
    EXPECT_EQ(exitCodeOf("bad-usage"), 2);
}

TEST(RunSummary, FinalObjectIsOneLineWithTheResultEvent) {
    RunSummary s;
    s.statusCode = -11;
    s.text = L"アップデート失敗(code=-11)\nもう一度アップデートを行ってください。";
    s.unitSerial = 0x12ABCD;
    picojson::object o = summaryJson(s);
    o["event"] = picojson::value(std::string("result"));
    EXPECT_EQ(jsonLine(o),
              R"({"bootLoaderUpdated":false,"event":"result","needGuidance":null,"outcome":"failed","statusCode":-11,)"
              R"("text":"アップデート失敗(code=-11)\nもう一度アップデートを行ってください。","unitBootVersion":"","unitSerial":1223629})");
}

TEST(RunSummary, BadUsageHasNoStatusCode) {
    const picojson::object o = summaryJson(badUsage("--clock needs --emulate"));
    EXPECT_TRUE(o.at("statusCode").is<picojson::null>());
    EXPECT_EQ(o.at("outcome").get<std::string>(), "bad-usage");
    EXPECT_EQ(o.at("text").get<std::string>(), "--clock needs --emulate");
}

}  // namespace
}  // namespace qzn::cli
