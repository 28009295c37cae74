// The update history in a folder that other users write, end to end through the built program: a
// record that cannot be written is said and changes the run's exit; a journal that cannot be read is
// said and changes history's; the report is written through nothing placed beside it; a folder of junk
// costs a few lines of warnings; and --verify names the first line where a journal was edited.
#include <gtest/gtest.h>
#include <picojson.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_output.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

using test::lines;
using test::parseObject;

using test::fileText;

struct SharedFolder {
    test::TempDir dir;

    std::filesystem::path folder() const { return dir.path() / "records"; }

    test::ProgramRun run(const std::string& arguments) const {
        return test::runShellCommand(std::string(QZN_UPDATE_PROGRAM) + " run --lang en --no --clock virtual --emulate " +
                                     QZN_SCENARIO_DIR + "/success.json --package '" + QZN_SAMPLE_PACKAGE + "' --history '" +
                                     folder().string() + "' " + arguments);
    }

    test::ProgramRun history(const std::string& arguments) const {
        return test::runShellCommand(std::string(QZN_UPDATE_PROGRAM) + " history --lang en --history '" + folder().string() +
                                     "' " + arguments);
    }

    std::filesystem::path journal() const { return *std::filesystem::directory_iterator(folder()); }
};

TEST(HistorySharedFolder, ARecordThatCannotBeWrittenIsSaidAndTheRunExitsFour) {
    SharedFolder f;
    std::filesystem::create_directories(f.folder());
    f.dir.write("victim", "");
    // Whatever the station's name, its journal is a link planted by someone else.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string station;
    for (const char c : std::string(host)) station += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
    std::filesystem::create_symlink(f.dir.path() / "victim", f.folder() / (station.empty() ? "station.jsonl" : station + ".jsonl"));
    const test::ProgramRun r = f.run("--json");
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(fileText(f.dir.path() / "victim"), "");
    EXPECT_NE(r.err.find("the update record could not be written"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_FALSE(out.empty());
    const picojson::object result = parseObject(out.back());
    EXPECT_EQ(result.at("outcome").get<std::string>(), "success");
    ASSERT_TRUE(result.count("recordWritten"));
    EXPECT_FALSE(result.at("recordWritten").get<bool>());
    // Where the record is written, the result has nothing to say of it, and the exit is the update's.
    SharedFolder fine;
    const test::ProgramRun written = fine.run("--json");
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(parseObject(lines(written.out).back()).count("recordWritten"), 0u);
}

TEST(HistorySharedFolder, AJournalThatCannotBeReadIsSaidAndHistoryExitsOne) {
    SharedFolder f;
    std::filesystem::create_directories(f.folder());
    ASSERT_EQ(::mkfifo((f.folder() / "st.jsonl").c_str(), 0666), 0);
    const test::ProgramRun r = f.history("");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot read " + (f.folder() / "st.jsonl").string() + ": is not a plain file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("No update records."), std::string::npos) << r.out;
    // The records of the journals that could be read are shown all the same.
    ASSERT_EQ(f.run("").exitCode, 0);
    const test::ProgramRun json = f.history("--json");
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(lines(json.out).size(), 1u);
}

TEST(HistorySharedFolder, TheReportIsWrittenThroughNothingPlacedBesideIt) {
    SharedFolder f;
    ASSERT_EQ(f.run("").exitCode, 0);
    f.dir.write("victim", "root's own\n");
    const std::filesystem::path report = f.dir.path() / "report.html";
    for (const char* suffix : {".partial", ".tmp"}) {
        std::filesystem::create_symlink(f.dir.path() / "victim", report.string() + suffix);
    }
    const test::ProgramRun r = f.history("--html '" + report.string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fileText(f.dir.path() / "victim"), "root's own\n");
    EXPECT_FALSE(std::filesystem::is_symlink(report));
    const std::string page = fileText(report);
    EXPECT_NE(page.find("Records verified"), std::string::npos);
}

TEST(HistorySharedFolder, AFileOfJunkCostsAFewLinesOfWarnings) {
    SharedFolder f;
    ASSERT_EQ(f.run("").exitCode, 0);
    std::string junk;
    for (int i = 0; i < 3000; ++i) junk += "junk " + std::to_string(i) + "\n";
    f.dir.write("records/junk.jsonl", junk);
    const test::ProgramRun r = f.history("--json");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 1u);
    const std::vector<std::string> warnings = lines(r.err);
    ASSERT_EQ(warnings.size(), 6u) << r.err;
    EXPECT_EQ(warnings.back(), "qzn900-update history: and 2,995 more lines skipped in " + (f.folder() / "junk.jsonl").string());
}

TEST(HistorySharedFolder, VerifyNamesTheFirstLineWhereAJournalWasEdited) {
    SharedFolder f;
    ASSERT_EQ(f.run("").exitCode, 0);
    ASSERT_EQ(f.run("").exitCode, 0);
    const test::ProgramRun whole = f.history("--verify");
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(whole.out, f.journal().string() + ": verified (4 lines, each as written after the one before it)\n");
    // The first update's end line turned from its outcome to another.
    std::string text = fileText(f.journal());
    const std::size_t second = text.find('\n') + 1;
    const std::size_t at = text.find("\"outcome\":\"success\"", second);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 19, "\"outcome\":\"failed\" ");
    std::ofstream(f.journal(), std::ios::binary | std::ios::trunc) << text;
    const test::ProgramRun edited = f.history("--verify");
    EXPECT_EQ(edited.exitCode, 1);
    EXPECT_EQ(edited.out, f.journal().string() +
                              " line 3: not the line written after line 2; the file was edited, cut or reordered there\n");
    const std::filesystem::path report = f.dir.path() / "report.html";
    ASSERT_EQ(f.history("--html '" + report.string() + "'").exitCode, 0);
    EXPECT_NE(fileText(report).find("Records NOT verified"), std::string::npos);
}

}  // namespace
}  // namespace qzn
