// The end of a run: outcome names, exit codes and the final object.
#include "cli/view/run_summary.h"

#include <gtest/gtest.h>

#include "cli/view/json_lines.h"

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
    s.unitSerial = L"0012ABCD";
    s.unitSerialNumber = 0x12ABCD;
    s.unitFirmwareVersion = L"1.23";
    picojson::object o = summaryJson(s);
    o["event"] = picojson::value(std::string("result"));
    EXPECT_EQ(jsonLine(o),
              R"({"bootLoaderUpdated":false,"event":"result","needGuidance":null,"outcome":"failed","reason":null,)"
              R"("statusCode":-11,"text":"アップデート失敗(code=-11)\nもう一度アップデートを行ってください。",)"
              R"("unitBootVersion":"","unitFirmwareVersion":"1.23","unitFirmwareVersionBefore":null,"unitSerial":"0012ABCD","unitSerialNumber":1223629})");
}

TEST(RunSummary, ABadPackageSaysWhyAndWhere) {
    RunSummary s;
    s.outcome = "bad-package";
    s.reason = "cannot read /p/fw.bin: No such file or directory";
    const picojson::object o = summaryJson(s);
    EXPECT_TRUE(o.at("statusCode").is<picojson::null>());
    EXPECT_EQ(o.at("reason").get<std::string>(), s.reason);
    EXPECT_EQ(exitCodeOf(o.at("outcome").get<std::string>()), 2);
}

TEST(RunSummary, BadUsageHasNoStatusCode) {
    const picojson::object o = summaryJson(badUsage("--clock needs --emulate"));
    EXPECT_TRUE(o.at("statusCode").is<picojson::null>());
    EXPECT_EQ(o.at("outcome").get<std::string>(), "bad-usage");
    EXPECT_EQ(o.at("text").get<std::string>(), "--clock needs --emulate");
}

}  // namespace
}  // namespace qzn::cli
