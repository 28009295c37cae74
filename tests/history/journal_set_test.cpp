// The reading of many journals at once, against a plain reading of the same lines: whatever the lines
// (torn, foreign, copied between stations, ids shown only in escapes), however the texts are cut into
// the pieces that are read and parted out to the cores, the same records in the same order and the same
// skipped lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <random>
#include <stdexcept>

#include "history/journal_reader.h"
#include "history/parallel_blocks.h"
#include "history/record_time.h"
#include "history/update_record.h"

namespace qzn::history {
namespace {

struct Reading {
    std::vector<std::string> records;  // journal lines, in order
    std::vector<std::pair<std::string, std::size_t>> skipped;  // the first few of each file
    std::vector<std::pair<std::string, std::size_t>> unlisted;  // and how many more
};

// The rules of a journal, read one line after another with nothing clever: a line is a record when it is
// one whole object with an id and a start time; within a file an update's later record stands for its
// earlier one (the same id and station); a copy of a record in another file counts once, records of one
// id that differ are all kept; then the filter; then the order by instant, equal ones in the order read.
// Of the lines that are no record, the first few of each file are listed and the rest counted.
Reading plainReading(const std::vector<std::string>& texts, const std::vector<std::filesystem::path>& files,
                     const RecordTest& keep) {
    Reading reading;
    struct Candidate {
        std::string line;
        UpdateRecord record;
        std::int64_t instant;
    };
    std::vector<Candidate> candidates;
    for (std::size_t f = 0; f < texts.size(); ++f) {
        std::map<std::string, std::size_t> slotOf;
        std::string_view text = texts[f];
        std::size_t number = 0;
        std::size_t skippedHere = 0;
        const auto skip = [&] {
            if (++skippedHere <= kListedPerFile) reading.skipped.push_back({files[f].string(), number});
        };
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string line(text.substr(0, end));
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++number;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos) continue;
            const std::optional<UpdateRecord> record = recordFromLine(line);
            const std::optional<std::int64_t> instant = record ? recordInstant(record->time) : std::nullopt;
            if (!record || record->id.empty() || !instant) {
                skip();
                continue;
            }
            const auto [slot, added] = slotOf.try_emplace(record->id + "\n" + record->station, candidates.size());
            if (added) {
                candidates.push_back({line, *record, *instant});
            } else {
                candidates[slot->second] = {line, *record, *instant};
            }
        }
        if (skippedHere > kListedPerFile) reading.unlisted.push_back({files[f].string(), skippedHere - kListedPerFile});
    }
    std::vector<Candidate> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const bool copy = std::any_of(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(i), [&](const Candidate& other) {
            return other.record.id == candidates[i].record.id && other.line == candidates[i].line;
        });
        if (!copy && (!keep || keep(candidates[i].record))) kept.push_back(candidates[i]);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.instant < b.instant; });
    for (Candidate& candidate : kept) {
        UpdateRecord& record = candidate.record;
        record.time = utcTimestamp(candidate.instant);
        if (record.endTime && recordInstant(*record.endTime)) record.endTime = utcTimestamp(*recordInstant(*record.endTime));
        reading.records.push_back(journalLine(record));
    }
    return reading;
}

Reading setReading(const std::vector<std::string>& texts, const std::vector<std::filesystem::path>& files,
                   const RecordTest& keep, std::size_t partBytes) {
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const JournalSet set = JournalSet::ofTexts(views, files, keep, partBytes);
    Reading reading;
    set.forEach([&reading](const UpdateRecord& record) { reading.records.push_back(journalLine(record)); });
    for (const SkippedLine& line : set.skipped()) reading.skipped.push_back({line.file.string(), line.lineNumber});
    for (const UnlistedLines& more : set.skippedUnlisted()) reading.unlisted.push_back({more.file.string(), more.count});
    // Every way of going through the set gives the same records.
    std::vector<std::string> inBlocks(set.size());
    set.eachInBlocks([&inBlocks](std::size_t, std::size_t place, const UpdateRecord& record) { inBlocks[place] = journalLine(record); });
    EXPECT_EQ(inBlocks, reading.records);
    std::string written;
    set.writeEach(appendJournalLine, [&written](const std::string& block) { written += block; });
    std::string joined;
    for (const std::string& line : reading.records) joined += line;
    EXPECT_EQ(written, joined);
    return reading;
}

// A journal of a few stations whose lines are of every kind a journal folder may hold.
std::vector<std::string> messyJournals(std::mt19937& random, std::size_t files) {
    const char* const ids[] = {"a", "b", "c", "d", "e", "f", "g"};
    const char* const times[] = {"2026-12-16T01:00:00.000Z", "2026-12-16T02:00:00.000Z", "2026-12-16T02:00:00.000Z",
                                 "2026-12-15T23:59:59.999Z", "", "not a time"};
    const char* const outcomes[] = {"success", "failed", "unfinished", "power"};
    const auto pick = [&random](auto& list) { return list[random() % std::size(list)]; };
    std::vector<std::string> texts(files);
    for (std::string& text : texts) {
        const int lines = static_cast<int>(random() % 40);
        for (int i = 0; i < lines; ++i) {
            UpdateRecord r;
            r.id = pick(ids);
            r.time = pick(times);
            r.outcome = pick(outcomes);
            r.message = random() % 4 == 0 ? "line\nbreak, \"quoted\" / 更新" : "";
            const std::string line = journalLine(r);
            switch (random() % 12) {
                case 0: text += line.substr(0, random() % line.size()); text += '\n'; break;  // torn
                case 1: text += "not json\n"; break;
                case 2: text += "\n   \t\n"; break;
                case 3: text += line.substr(0, line.size() - 1) + "\r\n"; break;
                // The id only in an escape, or written twice: found by reading the whole line.
                case 4: text += R"({"time":")" + r.time + R"(","i\u0064":")" + r.id + "x\"}\n"; break;
                case 5: text += R"({"id":"decoy","time":")" + r.time + R"(","id":")" + r.id + "\"}\n"; break;
                case 6: text += R"({"id":")" + r.id + R"(","n":1e999})" "\n"; break;
                case 7: text += "[1,2]\n"; break;
                default: text += line;
            }
        }
        if (random() % 3 == 0) text += journalLine(UpdateRecord{}).substr(0, 17);  // a last line cut short
    }
    return texts;
}

TEST(JournalSet, ReadsAsAPlainReadingOfEveryLineHowEverTheTextsArePartedOut) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 150; ++round) {
        const std::size_t fileCount = 1 + random() % 3;
        const std::vector<std::string> texts = messyJournals(random, fileCount);
        std::vector<std::filesystem::path> files;
        for (std::size_t f = 0; f < fileCount; ++f) files.push_back("station-" + std::to_string(f) + ".jsonl");
        const RecordTest keep = round % 3 == 0 ? RecordTest([](const UpdateRecord& r) { return r.outcome != "failed"; })
                                               : RecordTest();
        const Reading expected = plainReading(texts, files, keep);
        for (const std::size_t partBytes : {std::size_t{0}, std::size_t{1}, std::size_t{50}, std::size_t{700}}) {
            const Reading got = setReading(texts, files, keep, partBytes);
            ASSERT_EQ(got.records, expected.records) << "round " << round << ", parts of " << partBytes;
            ASSERT_EQ(got.skipped, expected.skipped) << "round " << round << ", parts of " << partBytes;
            ASSERT_EQ(got.unlisted, expected.unlisted) << "round " << round << ", parts of " << partBytes;
        }
    }
}

TEST(JournalSet, ManyUpdatesInSmallPartsKeepEveryUpdateAndItsOrder) {
    // Thousands of updates, their start and end lines apart, across parts of a few lines each and
    // blocks of records read on several cores.
    std::string text;
    constexpr int kUpdates = 5000;
    for (int i = 0; i < kUpdates + 3; ++i) {
        if (i < kUpdates) {
            UpdateRecord start;
            start.id = "u" + std::to_string(i);
            start.time = "2026-12-16T00:00:00." + std::to_string(100000 + i) + "Z";
            text += journalLine(start);
        }
        if (i >= 3) {
            UpdateRecord end;
            end.id = "u" + std::to_string(i - 3);
            end.time = "2026-12-16T00:00:00." + std::to_string(100000 + i - 3) + "Z";
            end.outcome = "success";
            text += journalLine(end);
        }
    }
    const JournalSet set = JournalSet::ofTexts({text}, {"st.jsonl"}, {}, 300);
    ASSERT_EQ(set.size(), static_cast<std::size_t>(kUpdates));
    EXPECT_TRUE(set.skipped().empty());
    int next = 0;
    set.forEach([&next](const UpdateRecord& record) {
        EXPECT_EQ(record.id, "u" + std::to_string(next++));
        EXPECT_EQ(record.outcome, "success");
    });
}

TEST(OnEveryCore, DoesEachPartOnceAndPassesOnAFailure) {
    std::vector<std::atomic<int>> done(10000);
    onEveryCore(done.size(), [&done](std::size_t i) { ++done[i]; });
    EXPECT_TRUE(std::all_of(done.begin(), done.end(), [](const std::atomic<int>& d) { return d == 1; }));
    EXPECT_THROW(onEveryCore(100, [](std::size_t i) {
                     if (i == 57) throw std::runtime_error("part 57");
                 }),
                 std::runtime_error);
    onEveryCore(0, [](std::size_t) { FAIL() << "no part to do"; });
}

}  // namespace
}  // namespace qzn::history
