// The update history end to end through the built program: every run leaves one record per unit with
// its start line written before the unit is asked anything, the record of each outcome holds what the
// update met with, a killed run reads "unfinished", many writers never tear a line, a journal that
// cannot be written costs one warning and no update, and history reads, filters and writes CSV.
#include <gtest/gtest.h>
#include <picojson.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "digest/sha256.h"
#include "support/program_output.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

extern char** environ;

namespace qzn {
namespace {

using test::lines;
using test::parseObject;

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fileSha(const std::filesystem::path& file) {
    const std::string bytes = fileText(file);
    return sha256Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (const char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A folder of journals, and the program run against it.
struct History {
    test::TempDir dir;

    std::filesystem::path folder() const { return dir.path() / "records"; }

    // One run of an emulated scenario (its JSON text, or "file:NAME" of the example scenarios).
    test::ProgramRun run(const std::string& scenario, const std::string& arguments,
                         const std::filesystem::path& package = QZN_SAMPLE_PACKAGE) const {
        std::string path = std::string(QZN_SCENARIO_DIR) + "/" + scenario.substr(5);
        if (scenario.rfind("file:", 0) != 0) {
            path = (dir.path() / ("scenario-" + std::to_string(std::hash<std::string>{}(scenario)) + ".json")).string();
            std::ofstream(path) << scenario;
        }
        return test::runShellCommand(std::string(QZN_UPDATE_PROGRAM) + " run --lang en --no --clock virtual --emulate " +
                                     path + " --package " + quoted(package) + " --history " + quoted(folder()) + " " +
                                     arguments);
    }

    test::ProgramRun history(const std::string& arguments) const {
        return test::runShellCommand(std::string(QZN_UPDATE_PROGRAM) + " history --lang en --history " + quoted(folder()) +
                                     " " + arguments);
    }

    // Every line of every journal, each a JSON object.
    std::vector<picojson::object> journalLines() const {
        std::vector<picojson::object> all;
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
            for (const std::string& line : lines(fileText(entry.path()))) all.push_back(parseObject(line));
        }
        return all;
    }

    // The merged records, as history --json gives them.
    std::vector<picojson::object> records(const std::string& arguments = "") const {
        const test::ProgramRun r = history("--json " + arguments);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<picojson::object> out;
        for (const std::string& line : lines(r.out)) out.push_back(parseObject(line));
        return out;
    }
};

std::string text(const picojson::object& o, const char* name) { return o.at(name).get<std::string>(); }
double number(const picojson::object& o, const char* name) { return o.at(name).get<double>(); }

struct OutcomeCase {
    const char* name;
    std::string scenario;
    const char* arguments;
    const char* outcome;
    std::optional<int> statusCode;
    std::optional<int> messageNumber;
    const char* serial;
    const char* firmwareBefore;
    const char* firmwareAfter;
    bool bootLoaderRewritten;
    int blocksSent;  // the sample firmware has 26 blocks, its boot loader 2
    int retries;
    int lateAnswers;
    int noiseAnswers;
    int surplusAnswers;
};

TEST(HistoryProgram, EachOutcomeLeavesARecordOfWhatTheUpdateMetWith) {
    const OutcomeCase cases[] = {
        {"success", "file:success.json", "", "success", 0, 1004, "0012ABCD", "1.00", "1.23", false, 26, 0, 0, 0, 0},
        {"boot loader", "file:bootloader.json", "", "success", 0, 1004, "0012ABCD", "1.00", "1.23", true, 28, 0, 0, 0, 0},
        {"no answer", "file:error-11-no-answer.json", "", "failed", -11, 1010, "0012ABCD", "1.00", "", false, 4, 2, 0, 0, 0},
        {"no unit", "file:no-unit.json", "", "no-unit", -1, 1030, "", "", "", false, 0, 0, 0, 0, 0},
        {"several units", "file:several-units.json", "", "several-units", -2, 1031, "", "", "", false, 0, 0, 0, 0, 0},
        {"power", "file:power-low.json", "", "power", -25, 1033, "0012ABCD", "1.00", "", false, 0, 0, 0, 0, 0},
        {"late and noisy",
         R"({"units":[{"port":3,"serial":"0012ABCD"}],"faults":[{"target":"EFIRM","block":1,"action":"delay","delayMs":650},
             {"target":"EFIRM","block":2,"action":"stray","text":"x","delayMs":250}]})",
         "", "success", 0, 1004, "0012ABCD", "1.00", "1.23", false, 26, 0, 1, 1, 0},
        {"surplus answer", R"({"units":[{"port":3,"serial":"0012ABCD"}],"faults":[{"target":"EFIRM","block":3,"action":"duplicate"}]})",
         "", "failed", -11, 1010, "0012ABCD", "1.00", "", false, 26, 0, 0, 0, 1},
        {"by serial", "file:success.json", "--unit 12abcd", "success", 0, 1004, "0012ABCD", "1.00", "1.23", false, 26, 0, 0, 0, 0},
    };
    const std::filesystem::path package = QZN_SAMPLE_PACKAGE;
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        const test::ProgramRun run = h.run(c.scenario, c.arguments);
        const std::vector<picojson::object> journal = h.journalLines();
        ASSERT_EQ(journal.size(), 2u) << run.out << run.err;
        // The start line: the same id, unfinished, nothing of the end yet.
        const picojson::object& start = journal[0];
        EXPECT_EQ(text(start, "id"), text(journal[1], "id"));
        EXPECT_EQ(text(start, "outcome"), "unfinished");
        EXPECT_TRUE(start.at("endTime").is<picojson::null>());
        EXPECT_EQ(text(start, "time"), text(journal[1], "time"));

        const picojson::object& r = journal[1];
        EXPECT_EQ(text(r, "outcome"), c.outcome);
        if (c.statusCode) {
            EXPECT_EQ(number(r, "statusCode"), *c.statusCode);
        } else {
            EXPECT_TRUE(r.at("statusCode").is<picojson::null>());
        }
        EXPECT_EQ(number(r, "messageNumber"), *c.messageNumber);
        EXPECT_EQ(text(r, "unitSerial"), c.serial);
        EXPECT_EQ(text(r, "firmwareBefore"), c.firmwareBefore);
        EXPECT_EQ(text(r, "firmwareAfter"), c.firmwareAfter);
        EXPECT_EQ(r.at("bootLoaderRewritten").get<bool>(), c.bootLoaderRewritten);
        if (c.bootLoaderRewritten) {
            EXPECT_EQ(text(r, "bootLoaderBefore"), "00.00.00");
        }
        EXPECT_EQ(number(r, "blocksSent"), c.blocksSent);
        EXPECT_EQ(number(r, "retries"), c.retries);
        EXPECT_EQ(number(r, "lateAnswers"), c.lateAnswers);
        EXPECT_EQ(number(r, "noiseAnswers"), c.noiseAnswers);
        EXPECT_EQ(number(r, "surplusAnswers"), c.surplusAnswers);
        EXPECT_EQ(text(r, "program"), "cli");
        EXPECT_FALSE(r.at("endTime").is<picojson::null>());
        EXPECT_GE(text(r, "endTime"), text(r, "time"));
        // The digests are of the files as they are.
        EXPECT_EQ(text(r, "package"), package.string());
        EXPECT_EQ(text(r, "controlFileSha256"), fileSha(package / "UpDateMng.txt"));
        EXPECT_EQ(text(r, "firmwareSha256"), fileSha(package / text(r, "firmwareFile")));
        EXPECT_EQ(text(r, "bootLoaderSha256"), fileSha(package / text(r, "bootLoaderFile")));
    }
}

TEST(HistoryProgram, ABadPackageAndNoHistory) {
    History h;
    test::TempDir broken;
    broken.write("UpDateMng.txt", "#N# 0\n");
    EXPECT_EQ(h.run("file:success.json", "", broken.path()).exitCode, 2);
    const std::vector<picojson::object> records = h.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(text(records[0], "outcome"), "bad-package");
    EXPECT_EQ(number(records[0], "messageNumber"), 1002);
    EXPECT_EQ(number(records[0], "blocksSent"), 0);

    // --no-history: not even the folder the environment names gets a record.
    History none;
    const test::ProgramRun run = test::runShellCommand(
        "QZN900_HISTORY_DIR=" + quoted(none.folder()) + " " + QZN_UPDATE_PROGRAM + " run --no-history --no --clock virtual --emulate " +
        QZN_SCENARIO_DIR + "/success.json --package " + QZN_SAMPLE_PACKAGE);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(none.folder()));
}

// A process started with its standard output and error going to files, so that a test can watch it
// while it runs.
struct Started {
    pid_t pid = -1;
    std::filesystem::path out;
};

Started startProgram(const std::vector<std::string>& arguments, const test::TempDir& dir) {
    Started started;
    started.out = dir.path() / "out.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir.path() / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

// Waits (a bounded number of short looks) until done says so; false if it never did.
template <typename Done>
bool waitFor(const Done& done) {
    for (int look = 0; look < 6000; ++look) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(HistoryProgram, ARunKilledMidTransferReadsUnfinished) {
    History h;
    const Started run = startProgram({QZN_UPDATE_PROGRAM, "run", "--json", "--no", "--emulate",
                                      std::string(QZN_SCENARIO_DIR) + "/success.json", "--clock", "real", "--package",
                                      QZN_SAMPLE_PACKAGE, "--history", h.folder().string()},
                                     h.dir);
    ASSERT_GT(run.pid, 0);
    // The start line is in the journal before the unit is asked anything; the transfer runs once the
    // first block's progress is out.
    const bool started = waitFor([&] {
        return std::filesystem::exists(h.folder()) && h.journalLines().size() == 1 &&
               fileText(run.out).find("\"progress\"") != std::string::npos;
    });
    kill(run.pid, SIGKILL);
    int status = 0;
    waitpid(run.pid, &status, 0);
    ASSERT_TRUE(started) << fileText(run.out);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::vector<picojson::object> records = h.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(text(records[0], "outcome"), "unfinished");
    EXPECT_TRUE(records[0].at("endTime").is<picojson::null>());
    const test::ProgramRun table = h.history("--outcome unfinished");
    EXPECT_NE(table.out.find("unfinished"), std::string::npos) << table.out;
}

// Ctrl+C three times while the unit is being written ends the process (exit 130) at once: its record is
// ended all the same, "interrupted", and says that the unit was left with part of an image. The same for
// plain run and for a run of several units.
TEST(HistoryProgram, ARunEndedByInterruptsMidTransferSaysSoInItsRecord) {
    for (const char* mode : {"plain", "--all"}) {
        SCOPED_TRACE(mode);
        History h;
        std::vector<std::string> arguments{QZN_UPDATE_PROGRAM, "run", "--json", "--no", "--emulate",
                                           std::string(QZN_SCENARIO_DIR) + "/success.json", "--clock", "real",
                                           "--package", QZN_SAMPLE_PACKAGE, "--history", h.folder().string()};
        if (std::string(mode) != "plain") arguments.push_back(mode);
        const Started run = startProgram(arguments, h.dir);
        ASSERT_GT(run.pid, 0);
        const bool writing = waitFor([&] { return fileText(run.out).find("\"progress\"") != std::string::npos; });
        for (int i = 0; i < 3; ++i) {
            kill(run.pid, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        int status = 0;
        waitpid(run.pid, &status, 0);
        ASSERT_TRUE(writing) << fileText(run.out);
        ASSERT_TRUE(WIFEXITED(status)) << fileText(run.out);
        EXPECT_EQ(WEXITSTATUS(status), 130) << fileText(run.out);

        const std::vector<picojson::object> records = h.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(text(records[0], "outcome"), "interrupted");
        EXPECT_TRUE(records[0].at("interruptedMidTransfer").get<bool>());
        EXPECT_FALSE(records[0].at("endTime").is<picojson::null>());
        EXPECT_GT(number(records[0], "blocksSent"), 0);
        const std::vector<std::string> out = lines(fileText(run.out));
        ASSERT_FALSE(out.empty());
        EXPECT_TRUE(parseObject(out.back()).at("interruptedMidTransfer").get<bool>()) << out.back();
    }
}

// Four units per process, each process its own serials, both appending into one folder at once.
std::string fourUnits(char first) {
    std::string units;
    for (int i = 0; i < 4; ++i) {
        units += std::string(i == 0 ? "" : ",") + R"({"port":)" + std::to_string(3 + i) + R"(,"serial":"0000)" +
                 std::string(1, first) + std::to_string(i) + R"(0A"})";
    }
    return R"({"units":[)" + units + "]}";
}

TEST(HistoryProgram, FourUnitsInTwoProcessesAtOnceLeaveWholeLines) {
    History h;
    test::ProgramRun runs[2];
    std::thread other([&] { runs[1] = h.run(fourUnits('B'), "--all --json"); });
    runs[0] = h.run(fourUnits('A'), "--all --json");
    other.join();
    EXPECT_EQ(runs[0].exitCode, 0) << runs[0].err;
    EXPECT_EQ(runs[1].exitCode, 0) << runs[1].err;

    // Every line of the journal is a whole record (parseObject fails the test otherwise).
    const std::vector<picojson::object> journal = h.journalLines();
    ASSERT_EQ(journal.size(), 16u);
    std::map<std::string, std::vector<std::string>> outcomesById;
    std::set<std::string> serials;
    for (const picojson::object& line : journal) {
        outcomesById[text(line, "id")].push_back(text(line, "outcome"));
        serials.insert(text(line, "unitSerial"));
    }
    EXPECT_EQ(serials.size(), 8u);
    ASSERT_EQ(outcomesById.size(), 8u);
    for (const auto& [id, outcomes] : outcomesById) {
        EXPECT_EQ(outcomes, (std::vector<std::string>{"unfinished", "success"})) << id;
    }
    EXPECT_EQ(h.records("--outcome success").size(), 8u);
}

TEST(HistoryProgram, ATornLastLineIsSkippedWithOneWarning) {
    History h;
    ASSERT_EQ(h.run("file:success.json", "").exitCode, 0);
    ASSERT_EQ(h.run("file:error-11-no-answer.json", "").exitCode, 1);
    const auto journal = *std::filesystem::directory_iterator(h.folder());
    std::ofstream(journal.path(), std::ios::app) << R"({"record":1,"id":"torn","time":"2026-12-16T0)";
    const test::ProgramRun r = h.history("--json");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(lines(r.out).size(), 2u);
    EXPECT_EQ(r.err, "qzn900-update history: " + journal.path().string() + " line 5 is not a whole record; skipped\n");
}

TEST(HistoryProgram, AJournalThatCannotBeWrittenCostsOneWarningNoUpdateAndTheSuccessfulExit) {
    History h;
    h.dir.write("records", "a file where the folder should be");
    const test::ProgramRun r = h.run("file:units-three.json", "--all --json");
    // Every unit was updated, but none has its record: the exit says so.
    EXPECT_EQ(r.exitCode, 4) << r.err;
    std::vector<std::string> warnings;
    for (const std::string& line : lines(r.err)) {
        if (line.find("record could not be written") != std::string::npos) warnings.push_back(line);
    }
    ASSERT_EQ(warnings.size(), 1u) << r.err;
    EXPECT_NE(warnings[0].find(h.folder().string()), std::string::npos) << warnings[0];
    int warningEvents = 0;
    for (const std::string& line : lines(r.out)) {
        if (parseObject(line).at("event").get<std::string>() == "warning") ++warningEvents;
    }
    EXPECT_EQ(warningEvents, 1);
}

// RFC 4180 as another program reads it: quoted fields may hold commas, doubled quotes and line breaks.
std::vector<std::vector<std::string>> parseCsv(const std::string& csv) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool inQuotes = false;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == ',') {
            rows.back().push_back(std::exchange(field, ""));
        } else if (c == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') {
            rows.back().push_back(std::exchange(field, ""));
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

TEST(HistoryProgram, FiltersAndCsvOfAPackageWithACommaAQuoteAndJapanese) {
    History h;
    const std::filesystem::path package = h.dir.path() / "更新, \"新\" パッケージ";
    std::filesystem::copy(QZN_SAMPLE_PACKAGE, package, std::filesystem::copy_options::recursive);
    ASSERT_EQ(h.run("file:success.json", "", package).exitCode, 0);
    ASSERT_EQ(h.run("file:error-11-no-answer.json", "", package).exitCode, 1);
    ASSERT_EQ(h.run(fourUnits('C').substr(0, fourUnits('C').find("},")) + "}]}", "").exitCode, 0);

    const test::ProgramRun csv = h.history("--csv");
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    const auto rows = parseCsv(csv.out);
    ASSERT_EQ(rows.size(), 4u) << csv.out;
    const std::vector<std::string>& header = rows[0];
    const auto column = [&header](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    for (std::size_t i = 1; i < rows.size(); ++i) ASSERT_EQ(rows[i].size(), header.size());
    EXPECT_EQ(rows[1][column("package")], package.string());
    EXPECT_EQ(rows[2][column("package")], package.string());
    EXPECT_EQ(rows[2][column("message")], "Update failed (code=-11)\nPlease update again.");
    EXPECT_EQ(rows[2][column("outcome")], "failed");

    // --unit as run --unit matches: any case, without leading zeros.
    EXPECT_EQ(h.records("--unit 12abcd").size(), 2u);
    EXPECT_EQ(h.records("--unit 0000C00A").size(), 1u);
    EXPECT_EQ(h.records("--outcome failed").size(), 1u);
    EXPECT_EQ(h.records("--since 2000-01-01 --until 2000-01-01").size(), 0u);
    EXPECT_EQ(h.records("--until 2999-12-31T23:59Z --outcome success").size(), 2u);
    // What a person is most likely to mistype is a usage error.
    for (const char* wrong : {"--since tomorrow", "--until 2026-12-32", "--outcome ok", "--unit XYZ", "--json --csv",
                              "--shift 8-17", "--shift 08:00-17:00 --since today"}) {
        EXPECT_EQ(h.history(wrong).exitCode, 2) << wrong;
    }
}

// A line of Japan's day starts at 15:00 UTC the day before: "today" and a shift are the station's, the
// table shows its times and names its zone, and JSON keeps UTC.
TEST(HistoryProgram, TodayAndAShiftAreTheStationsAcrossAUtcDateBoundary) {
    History h;
    ASSERT_EQ(h.run("file:success.json", "").exitCode, 0);
    const picojson::object written = h.journalLines().back();
    std::filesystem::remove_all(h.folder());
    std::filesystem::create_directories(h.folder());

    // Japan has no clock changes: its local day is UTC + 9 hours.
    using namespace std::chrono;
    const std::int64_t nowMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::int64_t day = 86'400'000;
    const std::int64_t japanMidnight = (nowMs + 9 * 3'600'000) / day * day - 9 * 3'600'000;
    const auto utcText = [](std::int64_t ms) {
        const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
        return std::string(text);
    };
    struct At {
        const char* id;
        std::int64_t ms;
    } times[] = {
        {"before-midnight", japanMidnight - 30 * 60'000},        // yesterday 23:30 in Japan
        {"after-midnight", japanMidnight + 30 * 60'000},         // today 00:30, the UTC date before
        {"morning-shift", japanMidnight + 10 * 3'600'000},       // today 10:00, the UTC date of today
    };
    {
        std::ofstream journal(h.folder() / "station.jsonl", std::ios::binary);
        for (const At& at : times) {
            picojson::object record = written;
            record["id"] = picojson::value(at.id);
            record["time"] = picojson::value(utcText(at.ms));
            journal << picojson::value(record).serialize() << "\n";
        }
    }
    const auto ids = [&](const std::string& arguments) {
        const test::ProgramRun r = test::runShellCommand("TZ=Asia/Tokyo " + std::string(QZN_UPDATE_PROGRAM) +
                                                         " history --json --history " + quoted(h.folder()) + " " + arguments);
        EXPECT_EQ(r.exitCode, 0) << arguments << r.err;
        std::vector<std::string> found;
        for (const std::string& line : lines(r.out)) found.push_back(text(parseObject(line), "id"));
        return found;
    };
    EXPECT_EQ(ids("--since today"), (std::vector<std::string>{"after-midnight", "morning-shift"}));
    EXPECT_EQ(ids("--until yesterday"), (std::vector<std::string>{"before-midnight"}));
    EXPECT_EQ(ids("--since today --until today"), (std::vector<std::string>{"after-midnight", "morning-shift"}));
    // The records' own times stay UTC in JSON.
    EXPECT_EQ(text(parseObject(lines(test::runShellCommand("TZ=Asia/Tokyo " + std::string(QZN_UPDATE_PROGRAM) +
                                                           " history --json --history " + quoted(h.folder())).out)[0]),
                   "time"),
              utcText(times[0].ms));
    // A night shift from 22:00 to 06:00 takes the records around midnight, of the shift that began last.
    // (After 22:00 in Japan, the shift that began last is tonight's, which has no records yet.)
    const bool tonightsBegan = nowMs - japanMidnight >= 22 * 3'600'000;
    const std::vector<std::string> lastNight{"before-midnight", "after-midnight"};
    EXPECT_EQ(ids("--shift 22:00-06:00"), tonightsBegan ? std::vector<std::string>() : lastNight);

    const test::ProgramRun table = test::runShellCommand("TZ=Asia/Tokyo " + std::string(QZN_UPDATE_PROGRAM) +
                                                         " history --lang ja --history " + quoted(h.folder()));
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("開始 (JST)"), std::string::npos) << table.out;
    const std::time_t localSeconds = static_cast<std::time_t>((japanMidnight + 30 * 60'000) / 1000 + 9 * 3600);
    std::tm local{};
    gmtime_r(&localSeconds, &local);
    char shown[32];
    std::strftime(shown, sizeof shown, "%Y-%m-%d 00:30:00", &local);
    EXPECT_NE(table.out.find(shown), std::string::npos) << table.out;
}

}  // namespace
}  // namespace qzn
