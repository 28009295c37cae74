// What the HTML report works out from the records before it draws anything: times and days, counts per
// day, the failure classes and each unit's last known firmware, also from records that are odd.
#include "cli/view/history_digest.h"

#include <gtest/gtest.h>

#include "cli/report_records.h"

namespace qzn::cli {
namespace {

using test::null;
using test::number;
using test::text;
using test::updateRecord;

TEST(HistoryDigest, ReadsRecordedTimesAndNothingElse) {
    struct Case {
        const char* time;
        // Empty for text that is no time. 0 cannot stand for that, because it is a real result:
        // the first row's.
        std::optional<std::int64_t> ms;
    };
    // The digits after the point are a decimal part of a second, not a count: ".1" is 100 ms, so
    // that result ends in 607100. No fraction at all is 0 ms, but a point with no digit after it
    // is refused. Times before 1970 come out negative.
    const Case cases[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"1970-01-01T00:00:01Z", 1000},
        {"2026-12-16T06:30:07.123Z", 1797402607123},
        {"2024-02-29T23:59:59.999Z", 1709251199999},  // a leap day
        {"2026-12-16T06:30:07.1Z", 1797402607100},
        {"1969-12-31T23:59:59.000Z", -1000},
        {"2026-12-16T06:30:07.123", std::nullopt},   // no zone
        {"2026-12-16T06:30:07+09:00", std::nullopt},  // a zone other than UTC
        {"2026-12-16 06:30:07Z", std::nullopt},
        {"2026-13-16T06:30:07Z", std::nullopt},
        {"2026-12-16T24:00:00Z", std::nullopt},
        {"2026-12-16T06:30:07.Z", std::nullopt},
        {"2026-12-16", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(utcMilliseconds(c.time), c.ms) << c.time;
}

// utcDate takes whole days since 1970-01-01, not milliseconds, so -1 is the day before that one.
TEST(HistoryDigest, NamesDaysByTheirUtcDate) {
    EXPECT_EQ(utcDate(0), "1970-01-01");
    EXPECT_EQ(utcDate(-1), "1969-12-31");
    // Integer division by the milliseconds of a day drops the time of day: noon on 2024-02-29 is
    // 19782.5 days and becomes 19782. It rounds towards zero, so it finds the day only for times
    // from 1970 on; -1000 ms would give 0, not -1.
    EXPECT_EQ(utcDate(*utcMilliseconds("2024-02-29T12:00:00Z") / 86'400'000), "2024-02-29");
    EXPECT_EQ(utcDate(*utcMilliseconds("2024-03-01T00:00:00Z") / 86'400'000), "2024-03-01");
    EXPECT_EQ(utcDate(*utcMilliseconds("2026-12-31T23:59:59.999Z") / 86'400'000), "2026-12-31");
}

// The records come out of order, and two sit on the edges of their days, the last millisecond of
// the 14th and the first of the 16th, which shows that days are cut at UTC midnight. A record
// given no outcome here takes updateRecord's own, which the counts below show to be success.
TEST(HistoryDigest, CountsEveryDayOfThePeriodByOutcome) {
    const std::vector<history::UpdateRecord> records{
        updateRecord({{"time", text("2026-12-16T09:00:00.000Z")}, {"outcome", text("failed")}}),
        updateRecord({{"time", text("2026-12-14T08:00:00.000Z")}}),
        updateRecord({{"time", text("2026-12-14T23:59:59.999Z")}, {"outcome", text("unfinished")}}),
        updateRecord({{"time", text("2026-12-16T00:00:00.000Z")}}),
        updateRecord({{"time", text("not a time")}, {"outcome", text("power")}}),
    };
    const HistoryDigest digest = digestHistory(records);
    // The outcomes in the report's order; "power" is there, though its record has no day.
    EXPECT_EQ(digest.outcomes, (std::vector<std::string>{"success", "failed", "power", "unfinished"}));
    ASSERT_EQ(digest.days.size(), 3u);  // the 15th had none, and still has its place
    EXPECT_EQ(digest.days[0].date, "2026-12-14");
    // counts runs parallel to digest.outcomes: here one success, no failed, no power, one
    // unfinished. The power column stays 0 on all three days, as its record has no readable time.
    EXPECT_EQ(digest.days[0].counts, (std::vector<std::int64_t>{1, 0, 0, 1}));
    EXPECT_EQ(digest.days[1].date, "2026-12-15");
    EXPECT_EQ(digest.days[1].counts, (std::vector<std::int64_t>{0, 0, 0, 0}));
    EXPECT_EQ(digest.days[2].date, "2026-12-16");
    EXPECT_EQ(digest.days[2].counts, (std::vector<std::int64_t>{1, 1, 0, 0}));
    EXPECT_EQ(digest.firstTime, "2026-12-14T08:00:00.000Z");
    EXPECT_EQ(digest.lastTime, "2026-12-16T09:00:00.000Z");
    // The totals take in the undated record, which the days leave out: failed and power make two
    // failures, and 2 + 2 + 1 is all five records, while the days add up to four.
    EXPECT_EQ(digest.successes, 2);
    EXPECT_EQ(digest.failures, 2);
    EXPECT_EQ(digest.unfinished, 1);
    // The record without a time comes last.
    EXPECT_EQ(digest.records.back().outcome, "power");
}

// Filling the gap between these two records would make 20,804 days, nearly all of them empty, so
// past a year the empty days are dropped.
TEST(HistoryDigest, KeepsOnlyTheDaysWithRecordsWhenTheySpanMoreThanAYear) {
    const HistoryDigest digest = digestHistory({
        updateRecord({{"time", text("1970-01-01T00:00:00.000Z")}}),  // a station whose clock was never set
        updateRecord({{"time", text("2026-12-16T06:30:07.123Z")}}),
    });
    ASSERT_EQ(digest.days.size(), 2u);
    EXPECT_EQ(digest.days[0].date, "1970-01-01");
    EXPECT_EQ(digest.days[1].date, "2026-12-16");
}

// A class is the outcome, message number and status code together; the message text is no part of
// it, so "first" and "latest" fall into one class of two. The success and the skipped update make
// no class.
TEST(HistoryDigest, ClassesFailuresByOutcomeMessageAndStatusLargestFirst) {
    const HistoryDigest digest = digestHistory({
        updateRecord({{"outcome", text("failed")}, {"messageNumber", number(1003)}, {"statusCode", number(-12)},
                      {"message", text("first")}}),
        updateRecord({{"outcome", text("failed")}, {"messageNumber", number(1010)}, {"statusCode", number(-40)}}),
        updateRecord({{"time", text("2026-12-16T07:00:00.000Z")}, {"outcome", text("failed")},
                      {"messageNumber", number(1003)}, {"statusCode", number(-12)}, {"message", text("latest")}}),
        updateRecord({{"outcome", text("unfinished")}, {"messageNumber", null()}, {"statusCode", null()}}),
        updateRecord({{"outcome", text("no-unit")}, {"messageNumber", number(1030)}, {"statusCode", null()}}),
        updateRecord({}),
        updateRecord({{"outcome", text("skipped")}}),
    });
    struct Expected {
        const char* outcome;
        std::optional<std::int64_t> messageNumber, statusCode;
        std::int64_t count;
    };
    // Classes of equal count do not stand in order of arrival: no-unit comes before unfinished,
    // though its record was given later.
    const Expected expected[] = {
        {"failed", 1003, -12, 2},
        {"failed", 1010, -40, 1},
        {"no-unit", 1030, std::nullopt, 1},
        {"unfinished", std::nullopt, std::nullopt, 1},
    };
    // An assertion that ends the test, because the loop below indexes failureClasses by the rows
    // expected.
    ASSERT_EQ(digest.failureClasses.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const FailureClass& failure = digest.failureClasses[i];
        EXPECT_EQ(failure.outcome, expected[i].outcome) << i;
        EXPECT_EQ(failure.messageNumber, expected[i].messageNumber) << i;
        EXPECT_EQ(failure.statusCode, expected[i].statusCode) << i;
        EXPECT_EQ(failure.count, expected[i].count) << i;
    }
    EXPECT_EQ(digest.failureClasses[0].message, "latest");
    // Three failed and one no-unit. The class counts add up to five, since unfinished has a class
    // without being a failure.
    EXPECT_EQ(digest.failures, 4);  // unfinished and skipped are not failures
    EXPECT_EQ(digest.unfinished, 1);
    EXPECT_EQ(digest.skipped, 1);
}

TEST(HistoryDigest, TellsEachUnitsLastKnownFirmware) {
    const HistoryDigest digest = digestHistory({
        updateRecord({{"time", text("2026-12-14T08:00:00.000Z")}, {"unitSerial", text("0000BEEF")}}),
        // A later failure that read the unit's version before it began.
        updateRecord({{"time", text("2026-12-15T08:00:00.000Z")}, {"unitSerial", text("0000BEEF")},
                      {"outcome", text("failed")}, {"firmwareBefore", text("1.23")}, {"firmwareAfter", text("")}}),
        // No unit answered: nothing is known of its firmware.
        updateRecord({{"time", text("2026-12-15T09:00:00.000Z")}, {"unitSerial", text("")}, {"outcome", text("no-unit")},
                      {"firmwareBefore", text("")}, {"firmwareAfter", text("")}}),
        updateRecord({{"time", text("2026-12-16T08:00:00.000Z")}, {"unitSerial", text("0012ABCD")},
                      {"outcome", text("interrupted")}, {"firmwareAfter", text("")}, {"interruptedMidTransfer", picojson::value(true)}}),
        updateRecord({{"time", text("2026-12-13T08:00:00.000Z")}, {"unitSerial", text("0012ABCD")}, {"firmwareAfter", text("1.21")}}),
    });
    // The two serials and one entry that gathers the updates without a serial; knownUnits leaves
    // that entry out.
    ASSERT_EQ(digest.units.size(), 3u);
    EXPECT_EQ(digest.knownUnits, 2u);

    const UnitHistory& first = digest.units[0];
    EXPECT_EQ(first.serial, "0000BEEF");
    // The failure left firmwareAfter empty, so the version it read beforehand counts. The time
    // below shows that it came from the failure and not from the earlier success.
    EXPECT_EQ(first.lastFirmware, "1.23");
    EXPECT_EQ(first.lastFirmwareTime, "2026-12-15T08:00:00.000Z");
    EXPECT_FALSE(first.partialImage);

    const UnitHistory& second = digest.units[1];
    EXPECT_EQ(second.serial, "0012ABCD");
    // This record names no firmwareBefore, so 1.22 is updateRecord's own value. It wins over the
    // 1.21 of the 13th because its time is later, although that record stands after it in the
    // list.
    EXPECT_EQ(second.lastFirmware, "1.22");  // what the interrupted update found before it began
    EXPECT_TRUE(second.partialImage);
    ASSERT_EQ(second.records.size(), 2u);
    // A unit holds indexes into digest.records, not records, so they mean something only together
    // with the same digest.
    EXPECT_EQ(digest.records[second.records[0]].time, "2026-12-13T08:00:00.000Z");  // oldest first

    const UnitHistory& unknown = digest.units[2];
    // The empty serial would sort first as text; it is put last on purpose.
    EXPECT_EQ(unknown.serial, "");
    EXPECT_EQ(unknown.lastFirmware, "");
}

// A field whose type is not the expected one must read like a missing field, without conversion:
// "-12" as text is no status code, and "true" as text is not true. 1e300 is a number, but beyond
// what a 64-bit integer holds.
TEST(HistoryDigest, ReadsAFieldOfAnotherTypeAsUnknown) {
    picojson::object odd{
        {"time", number(5)},          {"unitSerial", number(12)}, {"statusCode", text("-12")},
        {"messageNumber", number(1e300)}, {"durationSeconds", text("3")}, {"interruptedMidTransfer", text("true")},
    };
    const UpdateRecordView view = readUpdateRecord(history::recordFromJson(odd));
    EXPECT_EQ(view.time, "");
    EXPECT_FALSE(view.startMs);
    EXPECT_EQ(view.unitSerial, "");
    EXPECT_EQ(view.outcome, "unfinished");  // a record that never said how it ended
    EXPECT_FALSE(view.statusCode);
    EXPECT_FALSE(view.messageNumber);
    EXPECT_FALSE(view.durationSeconds);
    EXPECT_FALSE(view.interruptedMidTransfer);

    // Records without a readable time are still kept and counted; they only add no day.
    const HistoryDigest digest = digestHistory({history::recordFromJson(odd), history::recordFromJson({})});
    EXPECT_EQ(digest.records.size(), 2u);
    EXPECT_TRUE(digest.days.empty());
    EXPECT_EQ(digest.firstTime, "");
}

TEST(HistoryDigest, GivesNoDurationForAnUnfinishedUpdate) {
    // This asks whether there is a duration, not whether it is zero: an optional holding 0 would
    // count as true and fail here.
    EXPECT_FALSE(readUpdateRecord(updateRecord({{"outcome", text("unfinished")}, {"durationSeconds", number(0)}})).durationSeconds);
    EXPECT_EQ(readUpdateRecord(updateRecord({{"outcome", text("failed")}})).durationSeconds, 182.9);
}

}  // namespace
}  // namespace qzn::cli
