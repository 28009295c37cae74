// The journal: where it lies, appending to it from many writers at once, and reading it back with the
// last line of each update, torn lines skipped and every station's file merged by time.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "history/journal_append.h"
#include "history/journal_place.h"
#include "history/journal_reader.h"
#include "history/update_record.h"
#include "support/temp_dir.h"

namespace qzn::history {
namespace {

// An `option` of nullopt means none was given, while an empty text means one was given without a
// value. An `expected` of nullopt means that no folder can be named at all.
struct FolderCase {
    std::optional<std::string> option;
    std::map<std::string, std::string> environment;
    std::optional<std::string> expected;
};

TEST(JournalPlace, OptionThenVariableThenStateFolder) {
    const FolderCase cases[] = {
        {"/shared/h", {{"QZN900_HISTORY_DIR", "/env/h"}, {"HOME", "/home/u"}}, "/shared/h"},
        {std::nullopt, {{"QZN900_HISTORY_DIR", "/env/h"}, {"XDG_STATE_HOME", "/state"}}, "/env/h"},
        {std::nullopt, {{"XDG_STATE_HOME", "/state"}, {"HOME", "/home/u"}}, "/state/qzn900-update"},
        {std::nullopt, {{"HOME", "/home/u"}}, "/home/u/.local/state/qzn900-update"},
        // An empty value counts as not set.
        {"", {{"QZN900_HISTORY_DIR", ""}, {"XDG_STATE_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/state/qzn900-update"},
        {std::nullopt, {}, std::nullopt},
    };
    for (const FolderCase& c : cases) {
        // A name missing from the map gives nullopt, but one set to an empty text gives that empty
        // text, so the case with empty values reaches journalFolder as it would from a real
        // environment.
        const auto environment = [&c](const char* name) -> std::optional<std::string> {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        // The last argument answers whether a folder exists. Saying no to every path keeps the
        // station's shared folder out of the choice, so only the option and the variables decide.
        const auto folder = journalFolder(c.option, environment, [](const std::filesystem::path&) { return false; });
        // This has to stop the test on a mismatch: past it, a folder that was found also means an
        // expected one, so both can be dereferenced below.
        ASSERT_EQ(folder.has_value(), c.expected.has_value()) << c.option.value_or("-");
        if (folder) {
            EXPECT_EQ(folder->string(), *c.expected);
        }
    }
}

// Where the package made the station's shared folder, the technicians' records go there, unless the
// option or the variable names another.
TEST(JournalPlace, TheStationsFolderBeforeTheUsersOwn) {
    // The name is made a std::string first because comparing two char pointers would compare
    // addresses, not letters.
    const auto environment = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "HOME") return "/home/u";
        return std::nullopt;
    };
    // Only the station's folder exists here. HOME is set as well, so the first check shows that
    // folder winning over the user's own, and the second shows the option winning over both.
    const auto made = [](const std::filesystem::path& folder) { return folder == kStationJournalFolder; };
    EXPECT_EQ(journalFolder(std::nullopt, environment, made)->string(), "/var/lib/qzn900-update/history");
    EXPECT_EQ(journalFolder("/shared/h", environment, made)->string(), "/shared/h");
}

TEST(JournalPlace, StationFileNameIsSafeOnEverySystem) {
    EXPECT_EQ(stationFileName("line-2.factory.local"), "line-2.factory.local.jsonl");
    // Ten characters are replaced, one underscore for each: both slashes, colon, star, question
    // mark, quote, angle brackets, bar and space. Dots and hyphens stay, as the case above shows.
    EXPECT_EQ(stationFileName("a/b\\c:d*e?f\"g<h>i|j k"), "a_b_c_d_e_f_g_h_i_j_k.jsonl");
    // A leading dot must not survive, or the station's name could read as the parent folder or a
    // hidden file.
    EXPECT_EQ(stationFileName("..").front(), '_');
    EXPECT_EQ(stationFileName(""), "station.jsonl");
    // Bytes are replaced, not characters: six characters of three UTF-8 bytes each give 18
    // underscores.
    EXPECT_EQ(stationFileName("ステーション"), std::string(18, '_') + ".jsonl");
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// text, so a comparison with expected content still fails.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder's journals read as history reads them, every record held at once.
struct JournalReading {
    std::vector<UpdateRecord> records;
    std::vector<SkippedLine> skipped;
    std::vector<std::string> unreadable;
};

// The set lives only for this call, so its records and both lists are taken out into the result
// before it goes.
JournalReading readJournals(const std::filesystem::path& folder) {
    const JournalSet set = JournalSet::ofFolder(folder);
    return {set.records(), set.skipped(), set.unreadable()};
}

// The result already ends in a line break, so the tests can join records with a plus and add torn
// or foreign text exactly where they want it.
std::string recordLine(const std::string& id, const std::string& time, const std::string& outcome) {
    UpdateRecord r;
    r.id = id;
    r.time = time;
    r.outcome = outcome;
    return journalLine(r);
}

TEST(JournalAppend, CreatesTheFolderAndAppendsWholeLines) {
    test::TempDir dir;
    const auto file = dir.path() / "a" / "b" / "st.jsonl";
    // appendJournalLine returns an error text or nothing, so false means the line was written.
    // Neither folder "a" nor "b" exists before this first call.
    EXPECT_FALSE(appendJournalLine(file, "one\n"));
    EXPECT_FALSE(appendJournalLine(file, "two\n"));
    EXPECT_EQ(fileText(file), "one\ntwo\n");
}

TEST(JournalAppend, ManyWritersAtOnceNeverInterleave) {
    test::TempDir dir;
    const auto file = dir.path() / "st.jsonl";
    constexpr int kThreads = 8;
    constexpr int kLines = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it while threads run.
        // The file path can be a reference, since every thread is joined before it goes out of
        // scope.
        threads.emplace_back([&file, t] {
            // Lines of a size that a buffered writer would cut in pieces.
            for (int i = 0; i < kLines; ++i) {
                UpdateRecord r;
                // Each id is used once, such as "3-17", so no record replaces another and the
                // count at the end must be 8 times 50, or 400.
                r.id = std::to_string(t) + "-" + std::to_string(i);
                r.time = "2026-12-16T01:00:00.000Z";
                r.message = std::string(5000, static_cast<char>('a' + t));
                EXPECT_FALSE(appendJournalLine(file, journalLine(r)));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const JournalReading reading = readJournals(dir.path());
    // A line cut into by another writer would show up here as skipped, and a lost one would lower
    // the count below.
    EXPECT_TRUE(reading.skipped.empty());
    EXPECT_EQ(reading.records.size(), static_cast<std::size_t>(kThreads * kLines));
}

TEST(JournalAppend, AnUnwritableFolderIsAnErrorTextNotAThrow) {
    // A file where the folder should be: unwritable for every user, root included.
    test::TempDir dir;
    dir.write("blocker", "a file, not a folder");
    const auto failed = appendJournalLine(dir.path() / "blocker" / "st.jsonl", "line\n");
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("blocker"), std::string::npos) << *failed;
}

TEST(JournalAppend, ALineAfterATornOneStartsOnItsOwnLine) {
    test::TempDir dir;
    const auto file = dir.path() / "st.jsonl";
    dir.write("st.jsonl", recordLine("a", "2026-12-16T01:00:00.000Z", "success") + R"({"id":"b","ti)");
    EXPECT_FALSE(appendJournalLine(file, recordLine("c", "2026-12-16T02:00:00.000Z", "failed")));
    const JournalReading reading = readJournals(dir.path());
    ASSERT_EQ(reading.records.size(), 2u);
    EXPECT_EQ(reading.records[1].id, "c");
    ASSERT_EQ(reading.skipped.size(), 1u);
    EXPECT_EQ(reading.skipped[0].lineNumber, 2u);
}

TEST(JournalReader, LastLineOfEachIdWinsAndStationsMergeByTime) {
    test::TempDir dir;
    dir.write("one.jsonl", recordLine("a", "2026-12-16T03:00:00.000Z", "unfinished") +
                               recordLine("b", "2026-12-16T01:00:00.000Z", "unfinished") +
                               recordLine("a", "2026-12-16T03:00:00.000Z", "success"));
    // The extra line break makes an empty line, which must not be reported as skipped.
    dir.write("two.jsonl", recordLine("c", "2026-12-16T02:00:00.000Z", "failed") + "\n");
    // Only .jsonl files are journals. Were this one read, "d" would come first, being the earliest
    // of all.
    dir.write("notes.txt", recordLine("d", "2026-12-16T00:00:00.000Z", "failed"));
    const JournalReading reading = readJournals(dir.path());
    EXPECT_TRUE(reading.skipped.empty());
    ASSERT_EQ(reading.records.size(), 3u);
    EXPECT_EQ(reading.records[0].id, "b");
    EXPECT_EQ(reading.records[0].outcome, "unfinished");  // it never ended
    EXPECT_EQ(reading.records[1].id, "c");
    EXPECT_EQ(reading.records[2].outcome, "success");
}

TEST(JournalReader, JournalsWithoutUpdatesBesideOthersLoseNothing) {
    test::TempDir dir;
    dir.write("a-empty.jsonl", "");
    dir.write("b.jsonl", recordLine("b1", "2026-12-16T02:00:00.000Z", "success") +
                             recordLine("b2", "2026-12-16T04:00:00.000Z", "failed"));
    dir.write("c-only-torn.jsonl", R"({"id":"c1","ti)");
    // This file's records are not in time order, and its times fall between those of b.jsonl.
    // Joining the files one after another would therefore give a wrong order; the instants 1, 2, 3
    // and 4 o'clock give d2, b1, d1, b2.
    dir.write("d.jsonl", recordLine("d1", "2026-12-16T03:00:00.000Z", "success") +
                             recordLine("d2", "2026-12-16T01:00:00.000Z", "power"));
    const JournalReading reading = readJournals(dir.path());
    std::vector<std::string> ids;
    for (const UpdateRecord& record : reading.records) ids.push_back(record.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"d2", "b1", "d1", "b2"}));
    ASSERT_EQ(reading.skipped.size(), 1u);
    EXPECT_EQ(reading.skipped[0].file.filename(), "c-only-torn.jsonl");
}

TEST(JournalReader, LinesThatAreNoWholeRecordAreSkippedByFileAndLine) {
    test::TempDir dir;
    dir.write("st.jsonl", recordLine("a", "2026-12-16T01:00:00.000Z", "success") + "not json\n" +
                              "[1,2]\n" + R"({"time":"2026"})" + "\n" + R"({"id":"x"} trailing)" + "\n" +
                              recordLine("b", "2026-12-16T02:00:00.000Z", "success") + R"({"id":"torn","outc)");
    const JournalReading reading = readJournals(dir.path());
    ASSERT_EQ(reading.records.size(), 2u);
    std::vector<std::size_t> lines;
    for (const SkippedLine& s : reading.skipped) {
        EXPECT_EQ(s.file, dir.path() / "st.jsonl");
        lines.push_back(s.lineNumber);
    }
    EXPECT_EQ(lines, (std::vector<std::size_t>{2, 3, 4, 5, 7}));
}

TEST(JournalReader, AnUpdateWhoseEndLineIsTornReadsAsItsStartLineSays) {
    test::TempDir dir;
    const std::string end = recordLine("a", "2026-12-16T01:00:00.000Z", "success");
    // Half of the end line is no whole object, so it cannot replace the start line, and the update
    // still reads as unfinished.
    dir.write("st.jsonl", recordLine("a", "2026-12-16T01:00:00.000Z", "unfinished") + end.substr(0, end.size() / 2));
    const JournalReading reading = readJournals(dir.path());
    ASSERT_EQ(reading.records.size(), 1u);
    EXPECT_EQ(reading.records[0].outcome, "unfinished");
    ASSERT_EQ(reading.skipped.size(), 1u);
    EXPECT_EQ(reading.skipped[0].lineNumber, 2u);
}

// Lines that another writer than this one could have written: other spacing, escapes, key order.
TEST(JournalReader, WholeRecordsInAnyJsonFormReadAlike) {
    test::TempDir dir;
    dir.write("st.jsonl", std::string(R"(  { "time" : "2026-12-16T01:00:00.000Z", "id" : "a", "n": -1.5e2 ,"m":"\u30c6\"\\\/\n\ud83d\ude00"} )") +
                              "\r\n" + R"({"i\u0064":"b","time":"2026-12-16T02:00:00.000Z","nested":{"x":[1,2]}})" + "\n");
    const JournalReading reading = readJournals(dir.path());
    EXPECT_TRUE(reading.skipped.empty());
    ASSERT_EQ(reading.records.size(), 2u);
    // Fields the record has no member for are kept in otherFields with their JSON type; -1.5e2 is
    // -150.
    EXPECT_EQ(reading.records[0].otherFields.at("n").get<double>(), -150);
    EXPECT_EQ(reading.records[0].otherFields.at("m").get<std::string>(), "\u30c6\"\\/\n\U0001F600");
    EXPECT_EQ(reading.records[1].id, "b");
}

TEST(JournalReader, AMissingFolderHoldsNoRecords) {
    test::TempDir dir;
    const JournalReading reading = readJournals(dir.path() / "none");
    EXPECT_TRUE(reading.records.empty());
    EXPECT_TRUE(reading.skipped.empty());
    // A folder that does not exist counts as an empty history, not as something that could not be
    // read.
    EXPECT_TRUE(reading.unreadable.empty());
}

}  // namespace
}  // namespace qzn::history
