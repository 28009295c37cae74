// The history's reading of journals that anyone may have written: it holds only the records it keeps,
// whatever the bytes; it tells of what it passed over in a few lines; it never dies of a file that
// changes under it; records of one id that differ are both shown; times are instants, whatever their
// offsets; and what it gives is valid UTF-8.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "history/journal_reader.h"
#include "history/record_filter.h"
#include "history/record_time.h"
#include "history/update_record.h"
#include "history/utf8_repair.h"
#include "support/temp_dir.h"

namespace qzn::history {
namespace {

std::string line(const std::string& id, const std::string& time, const std::string& outcome = "success",
                 const std::string& station = "st") {
    UpdateRecord r;
    r.id = id;
    r.time = time;
    r.outcome = outcome;
    r.station = station;
    return journalLine(r);
}

JournalSet readText(const std::string& text, std::size_t partBytes = 0) {
    return JournalSet::ofTexts({text}, {"st.jsonl"}, {}, partBytes);
}

TEST(JournalReading, ALineLongerThanAnyRecordIsSkippedWithoutBeingHeld) {
    const std::string text = line("a", "2026-12-16T01:00:00.000Z") + std::string(kLongestLine + 1, 'x') + "\n" +
                             line("b", "2026-12-16T02:00:00.000Z") + std::string(3 * kLongestLine, 'y');
    for (const std::size_t part : {std::size_t{0}, std::size_t{1000}, std::size_t{70000}}) {
        const JournalSet set = readText(text, part);
        ASSERT_EQ(set.size(), 2u) << part;
        ASSERT_EQ(set.skipped().size(), 2u) << part;
        EXPECT_EQ(set.skipped()[0].lineNumber, 2u);
        EXPECT_EQ(set.skipped()[0].fault, LineFault::TooLong);
        EXPECT_EQ(set.skipped()[1].lineNumber, 4u);
        EXPECT_EQ(set.skipped()[1].fault, LineFault::TooLong);
    }
    // A record of exactly the longest length is still one.
    UpdateRecord r;
    r.id = "c";
    r.time = "2026-12-16T03:00:00.000Z";
    r.message = std::string(kLongestLine - journalLine(r).size() + 1, 'm');
    EXPECT_EQ(readText(journalLine(r)).size(), 1u);
}

TEST(JournalReading, WarningsAreTheFirstFewOfEachFileAndACount) {
    std::string junk;
    for (int i = 0; i < 1000; ++i) junk += "junk line " + std::to_string(i) + "\n";
    std::string other = line("a", "2026-12-16T01:00:00.000Z");
    for (int i = 0; i < 3; ++i) other += "no\n";
    const JournalSet set = JournalSet::ofTexts({junk, other}, {"junk.jsonl", "st.jsonl"}, {}, 4096);
    ASSERT_EQ(set.skipped().size(), kListedPerFile + 3);
    EXPECT_EQ(set.skipped()[kListedPerFile - 1].lineNumber, kListedPerFile);
    ASSERT_EQ(set.skippedUnlisted().size(), 1u);
    EXPECT_EQ(set.skippedUnlisted()[0].file, "junk.jsonl");
    EXPECT_EQ(set.skippedUnlisted()[0].count, 1000 - kListedPerFile);
    EXPECT_EQ(set.size(), 1u);
}

TEST(JournalReading, RecordsOfOneIdThatDifferAreBothKeptAndTold) {
    const std::string genuine = line("st-1", "2026-12-16T01:00:00.000Z", "failed");
    const std::string forged = line("st-1", "2026-12-16T01:00:00.000Z", "success");
    // A copy of the same record in another file counts once, without a word.
    const JournalSet copies = JournalSet::ofTexts({genuine, genuine}, {"a.jsonl", "b.jsonl"});
    EXPECT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies.repeatedIds().empty());
    // A line with a genuine record's id in a file that sorts later hides nothing.
    const JournalSet set = JournalSet::ofTexts({genuine, forged}, {"a.jsonl", "zz.jsonl"});
    ASSERT_EQ(set.size(), 2u);
    const std::vector<UpdateRecord> records = set.records();
    EXPECT_EQ(records[0].outcome, "failed");
    EXPECT_EQ(records[1].outcome, "success");
    ASSERT_EQ(set.repeatedIds().size(), 1u);
    EXPECT_EQ(set.repeatedIds()[0].id, "st-1");
    EXPECT_EQ(set.repeatedIds()[0].file, "a.jsonl");
    EXPECT_EQ(set.repeatedIds()[0].otherFile, "zz.jsonl");
    // Within one file, the end line of an update stands for its start line; another station's line of
    // the same id does not.
    const JournalSet oneFile = readText(line("x", "2026-12-16T01:00:00.000Z", "unfinished") +
                                        line("x", "2026-12-16T01:00:00.000Z", "success") +
                                        line("x", "2026-12-16T01:00:00.000Z", "success", "elsewhere"));
    ASSERT_EQ(oneFile.size(), 2u);
    EXPECT_EQ(oneFile.records()[0].outcome, "success");
    EXPECT_EQ(oneFile.repeatedIds().size(), 1u);
}

TEST(JournalReading, TimesAreInstantsWhateverTheirOffsets) {
    const std::string text = line("tokyo-noon", "2026-12-16T12:00:00+09:00") +      // 03:00 UTC
                             line("utc-four", "2026-12-16T04:00:00.000Z") +
                             line("blank", "2026-12-16 02:00:00Z") +                  // no T
                             line("west", "2026-12-15T23:30:00.5-05:00") +            // 04:30:00.500 UTC
                             line("garbage", "garbage") + line("empty", "");
    const JournalSet set = readText(text);
    std::vector<std::string> order;
    for (const UpdateRecord& r : set.records()) order.push_back(r.id + " " + r.time);
    EXPECT_EQ(order, (std::vector<std::string>{"blank 2026-12-16T02:00:00.000Z", "tokyo-noon 2026-12-16T03:00:00.000Z",
                                               "utc-four 2026-12-16T04:00:00.000Z", "west 2026-12-16T04:30:00.500Z"}));
    ASSERT_EQ(set.skipped().size(), 2u);
    EXPECT_EQ(set.skipped()[0].lineNumber, 5u);
    EXPECT_EQ(set.skipped()[0].fault, LineFault::BadTime);
    // The bounds compare as instants too: 12:00+09:00 is before 04:00 UTC; a record whose time is no
    // time is within none.
    RecordFilter since;
    since.since = timeBound("2026-12-16T03:30", Bound::Since, 0, FixedZone(0));
    UpdateRecord r;
    r.time = "2026-12-16T12:00:00+09:00";
    EXPECT_FALSE(passes(r, since));
    r.time = "2026-12-16T13:00:00+09:00";
    EXPECT_TRUE(passes(r, since));
    r.time = "garbage";
    EXPECT_FALSE(passes(r, since));
}

TEST(JournalReading, AFirstLineAfterAByteOrderMarkIsRead) {
    const std::string text = "\xEF\xBB\xBF" + line("a", "2026-12-16T01:00:00.000Z") + line("b", "2026-12-16T02:00:00.000Z");
    for (const std::size_t part : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
        const JournalSet set = readText(text, part);
        EXPECT_EQ(set.size(), 2u) << part;
        EXPECT_TRUE(set.skipped().empty()) << part;
    }
}

TEST(JournalReading, BytesThatAreNotUtf8AreReplacedAndTold) {
    std::string text = line("a", "2026-12-16T01:00:00.000Z");
    text.insert(text.find("\"station\":\"") + 11, "\xFF\xC3(\xE2\x80");
    const JournalSet set = readText(text);
    ASSERT_EQ(set.size(), 1u);
    const UpdateRecord record = set.records()[0];
    EXPECT_TRUE(isValidUtf8(record.station));
    EXPECT_EQ(record.station.substr(0, 10), "\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD");
    ASSERT_EQ(set.replaced().size(), 1u);
    EXPECT_EQ(set.replaced()[0].lineNumber, 1u);
    // The record's own JSON is UTF-8 through and through, whatever its texts held.
    UpdateRecord raw;
    raw.message = "\x9B" "31m \xED\xA0\x80";
    EXPECT_TRUE(isValidUtf8(journalLine(raw)));
}

TEST(JournalReading, AFileCutShorterOrLongerWhileItIsReadNeverEndsTheReading) {
    // Another user truncates and refills a journal of theirs in the shared folder, again and again,
    // while history reads the folder. A reading that faults on a page past the file's end dies of SIGBUS.
    const test::TempDir dir;
    std::string big;
    for (int i = 0; i < 3000; ++i) big += line("u" + std::to_string(i), "2026-12-16T01:00:00.000Z");
    dir.write("steady.jsonl", line("steady", "2026-12-16T00:00:00.000Z"));
    std::atomic<bool> done{false};
    std::thread changer([&] {
        while (!done) {
            dir.write("churn.jsonl", big);
            ::truncate((dir.path() / "churn.jsonl").c_str(), 100);
            ::truncate((dir.path() / "churn.jsonl").c_str(), 0);
        }
    });
    for (int round = 0; round < 30; ++round) {
        const JournalSet set = JournalSet::ofFolder(dir.path());
        EXPECT_GE(set.size(), 1u);
    }
    done = true;
    changer.join();
}

TEST(RecordInstant, ReadsEveryFormOfATimeAndRefusesTheRest) {
    const std::int64_t day = daysFromCivil(2026, 12, 16) * 86'400'000;
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2026-12-16T06:30:07.123Z", day + 23'407'123},
        {"2026-12-16t06:30:07.123z", day + 23'407'123},
        {"2026-12-16 06:30:07Z", day + 23'407'000},
        {"2026-12-16T06:30:07", day + 23'407'000},
        {"2026-12-16T06:30", day + 23'400'000},
        {"2026-12-16", day},
        {"2026-12-16T15:30:07.123+09:00", day + 23'407'123},
        {"2026-12-16T15:30:07.123+0900", day + 23'407'123},
        {"2026-12-16T15:30:07.123+09", day + 23'407'123},
        {"2026-12-16T01:30:07.1234567-05:00", day + 23'407'123},
        {"2026-02-29T00:00:00Z", std::nullopt},
        {"2026-12-16T24:00:00Z", std::nullopt},
        {"2026-12-16T06:30:07.Z", std::nullopt},
        {"2026-12-16T06:30:07+9", std::nullopt},
        {"2026-12-16T06:30:07Zjunk", std::nullopt},
        {"garbage", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(recordInstant(text), expected) << text;
}

}  // namespace
}  // namespace qzn::history
