// The end of a run: outcome names, exit codes and the final object.
#include "cli/view/run_summary.h"

#include <gtest/gtest.h>

#include "cli/backends/interrupt.h"
#include "cli/view/json_lines.h"

namespace qzn::cli {
namespace {

// Each row is checked both ways: the outcome gives its name and exit code, and the name leads back
// to the outcome. Two outcomes sharing a name would fail here, since outcomeNamed can return just
// one of them.
TEST(RunSummary, EveryOutcomeHasItsNameAndExitCode) {
    struct Case {
        Outcome outcome;
        const char* name;
        int exitCode;
    };
    const Case cases[] = {
        {Outcome::Succeeded, "success", 0},         {Outcome::Failed, "failed", 1},
        {Outcome::NoUnit, "no-unit", 3},            {Outcome::SeveralUnits, "several-units", 3},
        {Outcome::PowerRefused, "power", 3},        {Outcome::Interrupted, "interrupted", 130},
        {Outcome::Unfinished, "unfinished", 1},     {Outcome::BadPackage, "bad-package", 2},
        {Outcome::Skipped, "skipped", 0},           {Outcome::BadUsage, "bad-usage", 2},
        {Outcome::OlderPackage, "older-package", 2}, {Outcome::Planned, "planned", 0},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(outcomeName(c.outcome), c.name);
        EXPECT_EQ(exitCodeOf(c.outcome), c.exitCode) << c.name;
        // An unknown name yields nullopt, which compares unequal to every outcome, so a missing
        // name fails here rather than crashing.
        EXPECT_EQ(outcomeNamed(c.name), c.outcome) << c.name;
    }
    // The loop cannot notice a row that is absent from this table; comparing the sizes makes a new
    // entry in kOutcomeRows fail until its case is added.
    EXPECT_EQ(std::size(cases), std::size(kOutcomeRows)) << "an outcome without its case here";
    EXPECT_EQ(outcomeNamed("ok"), std::nullopt);
    // A record may hold any text: the history counts an outcome it does not know as a failure.
    EXPECT_EQ(tallyOf("something-new"), OutcomeTally::Failure);
    // Unfinished shares exit code 1 with failed, and skipped shares 0 with success, yet the tally
    // keeps each apart.
    EXPECT_EQ(tallyOf("unfinished"), OutcomeTally::Unfinished);
    EXPECT_EQ(tallyOf("skipped"), OutcomeTally::Skipped);
    // The shell convention for a process ended by SIGINT: 128 + 2.
    EXPECT_EQ(kInterruptedExitCode, 130);
}

TEST(RunSummary, FinalObjectIsOneLineWithTheResultEvent) {
    // The outcome stays unset, and the expected line says "failed": a summary that is never
    // completed does not read as a success.
    RunSummary s;
    s.statusCode = -11;
    s.text = L"アップデート失敗(code=-11)\nもう一度アップデートを行ってください。";
    s.unitSerial = L"0012ABCD";
    // JSON has no hexadecimal, so the line below shows 0x12ABCD as 18 * 65536 + 43981 = 1223629.
    s.unitSerialNumber = 0x12ABCD;
    s.unitFirmwareVersion = L"1.23";
    picojson::object o = summaryJson(s);
    // picojson keeps an object's keys in a sorted map, so the event lands after
    // "bootLoaderUpdated" although it is added last.
    o["event"] = picojson::value(std::string("result"));
    // In the raw string, \n is a backslash and an n: the line break in the text must come out
    // escaped, or the object would span two lines. The exact match also shows that "reasons",
    // "port" and "device" are left out when unset.
    EXPECT_EQ(jsonLine(o),
              R"({"bootLoaderUpdated":false,"event":"result","interruptedMidTransfer":false,"needGuidance":null,)"
              R"("outcome":"failed","reason":null,"reasonCode":null,"statusCode":-11,"text":"アップデート失敗(code=-11)\nもう一度アップデートを行ってください。",)"
              R"("unitBootVersion":"","unitFirmwareVersion":"1.23","unitFirmwareVersionBefore":null,"unitSerial":"0012ABCD","unitSerialNumber":1223629})");
}

TEST(RunSummary, ABadPackageSaysWhyAndWhere) {
    RunSummary s;
    s.outcome = Outcome::BadPackage;
    s.reason = "cannot read /p/fw.bin: No such file or directory";
    const picojson::object o = summaryJson(s);
    // Null keeps "no status code" apart from 0, the code of a successful update.
    EXPECT_TRUE(o.at("statusCode").is<picojson::null>());
    EXPECT_EQ(o.at("reason").get<std::string>(), s.reason);
    EXPECT_EQ(o.at("outcome").get<std::string>(), "bad-package");
}

TEST(RunSummary, BadUsageHasNoStatusCode) {
    // The message travels in text here, whereas a bad package gives its cause in reason.
    const picojson::object o = summaryJson(badUsage("--clock needs --emulate"));
    EXPECT_TRUE(o.at("statusCode").is<picojson::null>());
    EXPECT_EQ(o.at("outcome").get<std::string>(), "bad-usage");
    EXPECT_EQ(o.at("text").get<std::string>(), "--clock needs --emulate");
}

}  // namespace
// The causes as lines for a script: the first one's code, every line with its code and device; the port
// and device once the unit was found; a moment as "time" writes it.
TEST(RunSummary, ReasonLinesPortAndTime) {
    RunSummary s;
    s.outcome = Outcome::NoUnit;
    s.reasons = {{"permission", L"/dev/ttyACM0: permission denied", "/dev/ttyACM0"},
                 {"permission", L"To open it: sudo adduser $USER dialout, then log in again and connect the unit anew.", ""}};
    // The wide texts become one narrow string with "; " between them; their code and device fields
    // are not part of it.
    s.reason = joinedReason(s.reasons);
    const picojson::object o = summaryJson(s);
    EXPECT_EQ(o.at("reasonCode").get<std::string>(), "permission");
    EXPECT_EQ(o.at("reason").get<std::string>(),
              "/dev/ttyACM0: permission denied; To open it: sudo adduser $USER dialout, then log in again and connect "
              "the unit anew.");
    const picojson::array& lines = o.at("reasons").get<picojson::array>();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].get("device").get<std::string>(), "/dev/ttyACM0");
    // An empty device becomes null, not an empty string.
    EXPECT_TRUE(lines[1].get("device").is<picojson::null>());
    EXPECT_EQ(o.count("port"), 0u);  // not found: no port

    // The outcome is still NoUnit: port and device appear because they are set, whatever the
    // outcome.
    s.port = 3;
    s.device = "/dev/ttyACM0";
    const picojson::object found = summaryJson(s);
    EXPECT_EQ(found.at("port").get<double>(), 3);
    EXPECT_EQ(found.at("device").get<std::string>(), "/dev/ttyACM0");

    using namespace std::chrono;
    const sys_days day = year{2026} / December / 16;
    // Milliseconds are padded to three digits, 5 becoming "005", and a bare day still gets ".000",
    // so both texts have 24 characters.
    EXPECT_EQ(utcTimeText(day + hours{6} + minutes{47} + seconds{8} + milliseconds{5}), "2026-12-16T06:47:08.005Z");
    EXPECT_EQ(utcTimeText(day), "2026-12-16T00:00:00.000Z");
    // Letter case and leading zeros do not change the number.
    EXPECT_EQ(serialNumberOf(L"0012abCD"), 0x12ABCDu);
    // One character that is no hex digit makes the whole result 0; the leading "12" is not kept.
    EXPECT_EQ(serialNumberOf(L"12-34"), 0u);
}

}  // namespace qzn::cli
