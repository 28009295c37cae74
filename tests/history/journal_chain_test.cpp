// Records that show they were not edited: each line names the SHA-256 of the line before it in its file,
// and the check finds the first line where a file was edited, cut or reordered.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "digest/sha256.h"
#include "history/journal_append.h"
#include "history/journal_chain.h"
#include "history/journal_verify.h"
#include "history/update_record.h"
#include "support/temp_dir.h"

namespace qzn::history {
namespace {

using test::fileText;

// Splits at each line feed and drops it. A last piece without one still counts as a line, and an
// empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) lines.push_back(text.substr(from, end - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// Puts back the line feed that linesOf drops, after every line including the last.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

UpdateRecord record(const std::string& id, const std::string& outcome = "unfinished") {
    UpdateRecord r;
    r.id = id;
    r.time = "2026-12-16T01:00:00.000Z";
    r.outcome = outcome;
    return r;
}

// Feeds the check from memory in place of a file. rest is captured by reference, so each call goes
// on where the last one stopped, and a result of 0 tells that the text is at its end.
JournalChain chainOf(const std::string& text) {
    std::string_view rest = text;
    return checkJournalChain("st.jsonl", [&rest](char* buffer, std::size_t size, std::string&) -> std::optional<std::size_t> {
        // Small reads, so that lines cross them.
        const std::size_t take = std::min({size, rest.size(), std::size_t{7}});
        std::copy_n(rest.data(), take, buffer);
        rest.remove_prefix(take);
        return take;
    });
}

// A journal of six lines as the writers leave it.
std::string chainedJournal(const test::TempDir& dir) {
    const std::filesystem::path file = dir.path() / "st.jsonl";
    // Each id gets an unfinished line and then a success line, so the file runs a, a, b, b, c, c.
    // An append gives back a reason when it fails and nothing when it has written.
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_FALSE(appendJournalRecord(file, record(id)));
        EXPECT_FALSE(appendJournalRecord(file, record(id, "success")));
    }
    return fileText(file);
}

TEST(JournalChain, EachLineNamesTheLineBeforeItFromAFixedStart) {
    const test::TempDir dir;
    const std::vector<std::string> lines = linesOf(chainedJournal(dir));
    ASSERT_EQ(lines.size(), 6u);
    // The first line has no line before it, so it names a fixed value; a missing first line can be
    // told by that.
    EXPECT_EQ(recordFromLine(lines[0])->previousLineSha256, kFirstLineChain);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The digest is taken over the line without its line feed, since linesOf has dropped it.
        EXPECT_EQ(recordFromLine(lines[i])->previousLineSha256, sha256Hex(lines[i - 1])) << "line " << i + 1;
    }
    const JournalChain chain = chainOf(joined(lines));
    EXPECT_EQ(chain.state, JournalChain::State::Verified);
    EXPECT_EQ(chain.lines, 6u);
}

TEST(JournalChain, FindsTheFirstLineWhereAFileWasEditedCutOrReordered) {
    const test::TempDir dir;
    const std::vector<std::string> lines = linesOf(chainedJournal(dir));
    // brokenAt counts lines from 1. It is the line whose link does not fit, which may be the one
    // after the change.
    struct Change {
        const char* name;
        std::vector<std::string> lines;
        std::size_t brokenAt;
    };
    std::vector<Change> changes;
    {
        std::vector<std::string> edited = lines;
        edited[2].replace(edited[2].find("unfinished"), 10, "success");
        changes.push_back({"a line edited", edited, 4});
    }
    {
        std::vector<std::string> removed = lines;
        removed.erase(removed.begin() + 3);
        changes.push_back({"a line removed", removed, 4});
    }
    {
        std::vector<std::string> swapped = lines;
        std::swap(swapped[1], swapped[4]);
        changes.push_back({"two lines swapped", swapped, 2});
    }
    {
        std::vector<std::string> headless = lines;
        headless.erase(headless.begin());
        changes.push_back({"the first line removed", headless, 1});
    }
    {
        std::vector<std::string> inserted = lines;
        UpdateRecord forged = record("forged", "success");
        forged.previousLineSha256 = sha256Hex(lines[2]);
        inserted.insert(inserted.begin() + 3, journalLine(forged).substr(0, journalLine(forged).size() - 1));
        changes.push_back({"a line put in", inserted, 5});
    }
    {
        std::vector<std::string> unlinked = lines;
        UpdateRecord plain = *recordFromLine(unlinked[4]);
        plain.previousLineSha256.clear();
        unlinked[4] = journalLine(plain).substr(0, journalLine(plain).size() - 1);
        changes.push_back({"a line without its link after the chain began", unlinked, 5});
    }
    for (const Change& change : changes) {
        const JournalChain chain = chainOf(joined(change.lines));
        EXPECT_EQ(chain.state, JournalChain::State::Broken) << change.name;
        EXPECT_EQ(chain.brokenAt, change.brokenAt) << change.name;
    }
}

TEST(JournalChain, TornLinesAndEarlierRecordsKeepTheChain) {
    const test::TempDir dir;
    const std::filesystem::path file = dir.path() / "st.jsonl";
    // Lines of an earlier version that named no line before them, then a torn one, then chained ones.
    UpdateRecord old = record("old", "success");
    // The torn line has no line feed. The stream is a temporary that closes at the end of this
    // statement, so the bytes are in the file before it is read.
    std::ofstream(file, std::ios::binary) << journalLine(old) << R"({"id":"torn","ti)";
    EXPECT_EQ(chainOf(fileText(file)).state, JournalChain::State::NotChained);
    ASSERT_FALSE(appendJournalRecord(file, record("a")));
    ASSERT_FALSE(appendJournalRecord(file, record("a", "success")));
    const std::string text = fileText(file);
    const JournalChain chain = chainOf(text);
    EXPECT_EQ(chain.state, JournalChain::State::Verified) << text;
    // Old, torn and two appended lines make 4, so the first append began on a line of its own and
    // did not run on from the torn one.
    EXPECT_EQ(chain.lines, 4u);
    // A line longer than any record takes its place in the chain all the same.
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(200 * 1024, 'x') << "\n";
    // This append has to link to a line of 200 KiB, so it must digest all of that line.
    ASSERT_FALSE(appendJournalRecord(file, record("b")));
    EXPECT_EQ(chainOf(fileText(file)).state, JournalChain::State::Verified);
}

TEST(JournalChain, EveryJournalOfAFolderIsChecked) {
    const test::TempDir dir;
    chainedJournal(dir);
    std::vector<std::string> lines = linesOf(fileText(dir.path() / "st.jsonl"));
    std::swap(lines[0], lines[1]);
    dir.write("copy.jsonl", joined(lines));
    dir.write("old.jsonl", journalLine(record("old")));
    const std::vector<JournalChain> chains = checkJournalChains(dir.path());
    // The results are expected in the order of the file names: copy, old, st.
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[0].file.filename(), "copy.jsonl");
    EXPECT_EQ(chains[0].state, JournalChain::State::Broken);
    EXPECT_EQ(chains[0].brokenAt, 1u);
    EXPECT_EQ(chains[1].state, JournalChain::State::NotChained);
    EXPECT_EQ(chains[2].state, JournalChain::State::Verified);
}

}  // namespace
}  // namespace qzn::history
