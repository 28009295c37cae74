// The journal in a folder that other users write: nothing placed there under the journal's name is
// written through or waited on, a journal of another user is refused with its reason, and the
// technicians of a station (the group of a shared records folder) all add to the station's one file.
// The cases of other owners need root (as the test suite runs in CI), and are skipped otherwise.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>

#include "history/journal_append.h"
#include "history/journal_reader.h"
#include "history/update_record.h"
#include "support/temp_dir.h"

namespace qzn::history {
namespace {

using test::fileText;

UpdateRecord record(const std::string& id) {
    UpdateRecord r;
    r.id = id;
    r.time = "2026-12-16T01:00:00.000Z";
    return r;
}

std::optional<passwd> nobody() {
    const passwd* user = ::getpwnam("nobody");
    if (::geteuid() != 0 || user == nullptr) return std::nullopt;
    return *user;
}

TEST(JournalSafety, ALinkPlantedAsTheJournalIsRefusedAndItsTargetUntouched) {
    // The tool refuses the link itself (O_NOFOLLOW), whatever the system's protected_symlinks says.
    const test::TempDir dir;
    dir.write("victim", "root's own text\n");
    std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "st.jsonl");
    const std::optional<std::string> failed = appendJournalRecord(dir.path() / "st.jsonl", record("a"));
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("symbolic link"), std::string::npos) << *failed;
    EXPECT_EQ(fileText(dir.path() / "victim"), "root's own text\n");
    // The same for a link to a file that is not there yet: nothing is made at its target.
    std::filesystem::create_symlink(dir.path() / "made", dir.path() / "other.jsonl");
    EXPECT_TRUE(appendJournalLine(dir.path() / "other.jsonl", "x\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "made"));
}

TEST(JournalSafety, APipeOrAFolderAsTheJournalIsRefusedAtOnce) {
    const test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "st.jsonl").c_str(), 0666), 0);
    std::filesystem::create_directory(dir.path() / "folder.jsonl");
    // A pipe without a reader would take a few lines, then keep the writer waiting for ever.
    auto written = std::async(std::launch::async, [&dir] {
        std::optional<std::string> last;
        for (int i = 0; i < 200 && !(last = appendJournalRecord(dir.path() / "st.jsonl", record("a")));) ++i;
        return last;
    });
    ASSERT_EQ(written.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the append waits on the pipe";
    const std::optional<std::string> failed = written.get();
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("not a plain file"), std::string::npos) << *failed;
    // Nothing went into the pipe.
    const int fd = ::open((dir.path() / "st.jsonl").c_str(), O_RDONLY | O_NONBLOCK);
    char byte = 0;
    EXPECT_LE(::read(fd, &byte, 1), 0);
    ::close(fd);
    const std::optional<std::string> folder = appendJournalRecord(dir.path() / "folder.jsonl", record("a"));
    ASSERT_TRUE(folder);
    // The reader does not wait on the pipe either: it names both, and reads no records of them.
    auto read = std::async(std::launch::async, [&dir] { return JournalSet::ofFolder(dir.path()); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the reading waits on the pipe";
    const JournalSet set = read.get();
    ASSERT_EQ(set.unreadable().size(), 2u);
    EXPECT_NE(set.unreadable()[1].find("st.jsonl: is not a plain file"), std::string::npos) << set.unreadable()[1];
}

TEST(JournalSafety, AHardLinkToAnotherFileIsRefused) {
    const test::TempDir dir;
    dir.write("elsewhere", "");
    std::filesystem::create_hard_link(dir.path() / "elsewhere", dir.path() / "st.jsonl");
    const std::optional<std::string> failed = appendJournalRecord(dir.path() / "st.jsonl", record("a"));
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("hard links"), std::string::npos) << *failed;
    EXPECT_EQ(fileText(dir.path() / "elsewhere"), "");
}

struct OwnershipCase {
    const char* name;
    JournalOwnership facts;
    const char* refusal;  // a part of the reason; nullptr: written
};

TEST(JournalSafety, OwnershipRules) {
    const OwnershipCase cases[] = {
        {"the user's own", {1000, 1000, 0644, 1, 1000, 46, true}, nullptr},
        {"the station group's, in its folder", {1001, 46, 0664, 1, 1000, 46, true}, nullptr},
        {"root's own, in a shared folder", {0, 0, 0644, 1, 0, 46, true}, nullptr},
        {"another user's", {65534, 65534, 0644, 1, 0, 0, false}, "belongs to user 65534 and group 65534"},
        {"the folder's group, but the folder gives no group", {65534, 46, 0664, 1, 0, 46, false}, "belongs to user"},
        {"another group than the folder's", {65534, 100, 0664, 1, 0, 46, true}, "belongs to user"},
        {"every user may write it", {1000, 1000, 0666, 1, 1000, 1000, false}, "every user"},
        {"a second name", {1000, 1000, 0644, 2, 1000, 1000, false}, "hard links"},
    };
    for (const OwnershipCase& c : cases) {
        const std::optional<std::string> refused = journalOwnershipRefusal(c.facts);
        if (c.refusal == nullptr) {
            EXPECT_FALSE(refused) << c.name << ": " << refused.value_or("");
        } else {
            ASSERT_TRUE(refused) << c.name;
            EXPECT_NE(refused->find(c.refusal), std::string::npos) << c.name << ": " << *refused;
        }
    }
}

TEST(JournalSafety, AJournalOfAnotherUserIsRefusedWithItsReason) {
    const std::optional<passwd> other = nobody();
    if (!other) GTEST_SKIP() << "needs root and the user nobody";
    const test::TempDir dir;
    ::chmod(dir.path().c_str(), 01777);
    dir.write("st.jsonl", "");
    ASSERT_EQ(::chown((dir.path() / "st.jsonl").c_str(), other->pw_uid, other->pw_gid), 0);
    const std::optional<std::string> failed = appendJournalRecord(dir.path() / "st.jsonl", record("a"));
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->find("neither this user nor the records folder's group"), std::string::npos) << *failed;
    EXPECT_EQ(fileText(dir.path() / "st.jsonl"), "");
}

// The append in a child process as another user, who is a member of group; its exit: 0 written.
int appendAs(const passwd& user, gid_t group, const std::filesystem::path& file) {
    const pid_t child = ::fork();
    if (child == 0) {
        const gid_t groups[] = {group};
        if (::setgroups(1, groups) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0) ::_exit(3);
        ::_exit(appendJournalRecord(file, record("second")) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

TEST(JournalSafety, TwoTechniciansOfOneStationBothLeaveRecordsInItsFolder) {
    const std::optional<passwd> other = nobody();
    if (!other) GTEST_SKIP() << "needs root and the user nobody";
    // The station's folder as the package makes it: the group's, set-group-ID, group-writable.
    const gid_t station = 4242;
    const test::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::filesystem::path folder = dir.path() / "history";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 0, station), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
    const std::filesystem::path journal = folder / "st.jsonl";
    // The first technician's run makes the journal, the group's to write; the second's adds to it.
    ASSERT_FALSE(appendJournalRecord(journal, record("first")));
    struct stat info {};
    ASSERT_EQ(::stat(journal.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0664u);
    EXPECT_EQ(info.st_gid, station);
    EXPECT_EQ(appendAs(*other, station, journal), 0);
    const JournalSet set = JournalSet::ofFolder(folder);
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace qzn::history
