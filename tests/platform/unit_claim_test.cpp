// A unit's claim: taken by one holder at a time, refused to any other (another open of the file, another
// process) with the holder's process as the system's locks name it, and free again once the holder lets
// go or its process ends. The station's folder is one for every user, closed to users outside its
// group, and whatever else lies under a claim's name is refused with its reason.
#include "platform/unit_claim.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/lock_holders.h"
#include "support/temp_dir.h"

namespace qzn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLockName = "qzn900-update-unit-12ABCD.lock";

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

ClaimFolder namedFolder(const test::TempDir& folder) { return {folder.wide(), false}; }

// Runs work in a child process and returns the one byte it wrote back; pause: the child stays alive (and
// keeps what it holds) until it is killed.
struct Child {
    pid_t pid = -1;
    char answer = 0;
};

Child inChild(const std::function<char()>& work, bool stay) {
    int ready[2];
    if (pipe(ready) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const char answer = work();
        (void)!write(ready[1], &answer, 1);
        if (stay) {
            for (;;) pause();
        }
        _exit(0);
    }
    close(ready[1]);
    Child child{pid, 0};
    if (read(ready[0], &child.answer, 1) != 1) child.answer = '?';
    close(ready[0]);
    return child;
}

void endChild(const Child& child) {
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
}

std::string ownCommand() { return processName(getpid()); }

TEST(ClaimFileName, KeepsLettersAndDigitsAndCodesAnythingElse) {
    EXPECT_EQ(claimFileName(L"12ABCD"), L"qzn900-update-unit-12ABCD.lock");
    EXPECT_EQ(claimFileName(L"../X"), L"qzn900-update-unit-_2E__2E__2F_X.lock");
    EXPECT_EQ(claimFileName(L"A B"), L"qzn900-update-unit-A_20_B.lock");
    EXPECT_NE(claimFileName(L"_2E_"), claimFileName(L"."));
}

// A second claim from this very process is refused as another process's would be: each run has its own
// open of the file, and --all and plain run claim through separate opens. The file says nothing; the
// holder is what the system's locks say.
TEST(StationUnitClaims, OneHolderAtATimeNamedByTheLockThenFreeAgain) {
    test::TempDir folder;
    StationUnitClaims claims(namedFolder(folder));
    const fs::path file = folder.path() / kLockName;
    {
        ClaimAttempt first = claims.claim(L"12ABCD");
        ASSERT_TRUE(first.taken()) << first.error;
        EXPECT_EQ(fileText(file), "");

        const ClaimAttempt second = claims.claim(L"12ABCD");
        EXPECT_FALSE(second.taken());
        EXPECT_EQ(second.holder, getpid());
        EXPECT_EQ(second.holderCommand, ownCommand());
        EXPECT_FALSE(ownCommand().empty());
        EXPECT_EQ(second.error, "");
        EXPECT_TRUE(claims.claim(L"ABCDEF").taken());  // another unit is another claim
    }
    EXPECT_TRUE(claims.claim(L"12ABCD").taken());
}

// Whatever the file says of its holder, as a member of the group could have written it, the holder is
// the process that holds the lock; killed, it never lets go by itself, and its claim ends all the same.
TEST(StationUnitClaims, HeldByAnotherProcessNamedByTheLockUntilThatProcessEnds) {
    test::TempDir folder;
    const Child holder = inChild(
        [&folder] {
            StationUnitClaims claims(namedFolder(folder));
            static ClaimAttempt attempt;  // held until the child is killed
            attempt = claims.claim(L"12ABCD");
            return attempt.taken() ? 'y' : 'n';
        },
        true);
    ASSERT_EQ(holder.answer, 'y');
    std::ofstream(folder.path() / kLockName) << "1\n";  // a lie about the holder

    StationUnitClaims claims(namedFolder(folder));
    const ClaimAttempt refused = claims.claim(L"12ABCD");
    EXPECT_FALSE(refused.taken());
    EXPECT_EQ(refused.holder, holder.pid);
    EXPECT_EQ(refused.holderCommand, ownCommand());  // a fork keeps its parent's name
    EXPECT_EQ(refused.error, "");

    endChild(holder);
    EXPECT_TRUE(claims.claim(L"12ABCD").taken());
}

TEST(StationUnitClaims, EveryMemberOfTheGroupMayClaimAfterTheFirstWhateverItsUmask) {
    test::TempDir folder;
    StationUnitClaims claims(namedFolder(folder));
    const mode_t before = umask(077);
    const bool taken = claims.claim(L"12ABCD").taken();
    umask(before);
    ASSERT_TRUE(taken);
    struct stat st {};
    ASSERT_EQ(stat((folder.path() / kLockName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// What may lie in a folder under a lock file's name is never followed nor waited on, and never taken
// for a claim: no claim, and a reason that says what lies there.
TEST(StationUnitClaims, NoClaimThroughALinkAFifoAFolderAHardLinkOrAMissingFolder) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& lockFile, const fs::path& elsewhere);
        const char* reason;
    };
    const Case cases[] = {
        {"link", [](const auto& lock, const auto& elsewhere) { fs::create_symlink(elsewhere, lock); },
         "is a symbolic link, not a claim file"},
        {"dangling link", [](const auto& lock, const auto& elsewhere) { fs::create_symlink(elsewhere / "new", lock); },
         "is a symbolic link, not a claim file"},
        {"fifo", [](const auto& lock, const auto&) { ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0); },
         "is a FIFO, not a claim file"},
        {"folder", [](const auto& lock, const auto&) { fs::create_directory(lock); }, "is a folder, not a claim file"},
        {"hard link", [](const auto& lock, const auto& elsewhere) { fs::create_hard_link(elsewhere, lock); },
         "has other names (hard links)"},
    };
    for (const Case& c : cases) {
        test::TempDir folder;
        const fs::path elsewhere = folder.path() / "elsewhere";
        std::ofstream(elsewhere) << "kept";
        chmod(elsewhere.c_str(), 0600);
        c.prepare(folder.path() / kLockName, elsewhere);
        StationUnitClaims claims(namedFolder(folder));
        const ClaimAttempt attempt = claims.claim(L"12ABCD");
        EXPECT_FALSE(attempt.taken()) << c.name;
        EXPECT_NE(attempt.error.find(c.reason), std::string::npos) << c.name << ": " << attempt.error;
        EXPECT_EQ(fileText(elsewhere), "kept") << c.name;
        struct stat st {};
        ASSERT_EQ(stat(elsewhere.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
    }
    StationUnitClaims nowhere({L"/nonexistent/qzn-claims", false});
    const ClaimAttempt attempt = nowhere.claim(L"12ABCD");
    EXPECT_FALSE(attempt.taken());
    EXPECT_NE(attempt.error.find("/nonexistent/qzn-claims"), std::string::npos) << attempt.error;
}

TEST(StationClaimFolder, OneFolderForEveryUserOrTheOneNamedForTests) {
    const char* const saved = std::getenv(kClaimFolderForTests);
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv(kClaimFolderForTests, "/srv/claims", 1);
    EXPECT_EQ(stationClaimFolder().path, L"/srv/claims");
    EXPECT_FALSE(stationClaimFolder().stations);
    unsetenv(kClaimFolderForTests);
    // Whoever runs it, whatever the environment says of temporary folders.
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(stationClaimFolder().path, L"/run/lock/qzn900-update");
    EXPECT_TRUE(stationClaimFolder().stations);
    unsetenv("TMPDIR");
    if (before) setenv(kClaimFolderForTests, before->c_str(), 1);
}

gid_t stationGid() {
    const group* g = getgrnam(kStationGroup);
    return g != nullptr ? g->gr_gid : 0;
}

uid_t nobodyUid() {
    const passwd* user = getpwnam("nobody");
    return user != nullptr ? user->pw_uid : 65534;
}

// A station's folder in the place of the real one: root's, the group's, closed to everyone else.
void makeStationsFolder(const fs::path& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(chown(path.c_str(), 0, stationGid()), 0);
    ASSERT_EQ(chmod(path.c_str(), 02770), 0);
}

// The station's folder is made by root when it is missing, for the group and closed to others, and used
// only when it is so: a folder that another user owns, that belongs to another group, that every user
// may write, or a link, is no station's folder.
TEST(StationUnitClaims, TheStationsFolderIsRootsAndTheGroupsOrRefusedWithItsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to own the folders";
    test::TempDir place;
    const fs::path folder = place.path() / "claims";
    {
        StationUnitClaims claims({utf8ToWide(folder.string()), true});
        ASSERT_TRUE(claims.claim(L"12ABCD").taken());
        struct stat st {};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, stationGid());
        EXPECT_EQ(st.st_mode & 07777, 02770u);
        ASSERT_EQ(stat((folder / kLockName).c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, stationGid());  // the folder's group passes to its files
    }
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        std::string reason;
    };
    const std::string group = kStationGroup;
    const Case cases[] = {
        {"another user's", [](const fs::path& p) { ASSERT_EQ(chown(p.c_str(), nobodyUid(), stationGid()), 0); },
         "belongs to the user nobody, not root"},
        {"every user's", [](const fs::path& p) { ASSERT_EQ(chmod(p.c_str(), 02777), 0); }, "may be written by every user"},
        {"a link",
         [](const fs::path& p) {
             fs::rename(p, p.string() + ".real");
             fs::create_symlink(p.string() + ".real", p);
         },
         "is a symbolic link"},
    };
    for (const Case& c : cases) {
        test::TempDir other;
        const fs::path spoilt = other.path() / "claims";
        makeStationsFolder(spoilt);
        c.spoil(spoilt);
        StationUnitClaims claims({utf8ToWide(spoilt.string()), true});
        const ClaimAttempt attempt = claims.claim(L"12ABCD");
        EXPECT_FALSE(attempt.taken()) << c.name;
        EXPECT_NE(attempt.error.find("the claim folder " + spoilt.string() + " " + c.reason), std::string::npos)
            << c.name << ": " << attempt.error;
    }
    if (stationGid() != 0) {
        test::TempDir other;
        const fs::path spoilt = other.path() / "claims";
        makeStationsFolder(spoilt);
        ASSERT_EQ(chown(spoilt.c_str(), 0, 0), 0);
        const ClaimAttempt attempt = StationUnitClaims({utf8ToWide(spoilt.string()), true}).claim(L"12ABCD");
        EXPECT_NE(attempt.error.find("belongs to the group root, not " + group), std::string::npos) << attempt.error;
    }
}

// Run as a user outside the group (nobody): the station's folder cannot be entered, so no claim can be
// made, locked or filled by such a user, and the reason says so.
TEST(StationUnitClaims, AUserOutsideTheGroupCanNeitherClaimNorBlockAUnit) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    test::TempDir place;
    chmod(place.path().c_str(), 0755);
    const fs::path folder = place.path() / "claims";
    makeStationsFolder(folder);
    StationUnitClaims claims({utf8ToWide(folder.string()), true});
    ASSERT_TRUE(claims.claim(L"ABCDEF").taken());  // a claim file that exists already
    const auto asNobody = [](const std::function<char()>& work) {
        return inChild(
            [&work] {
                const gid_t none = static_cast<gid_t>(nobodyUid());
                if (setgroups(0, nullptr) != 0 || setgid(none) != 0 || setuid(nobodyUid()) != 0) return 'u';
                return work();
            },
            false);
    };
    std::string error;
    int errorPipe[2];
    ASSERT_EQ(pipe(errorPipe), 0);
    const Child child = asNobody([&folder, &errorPipe] {
        StationUnitClaims claims({utf8ToWide(folder.string()), true});
        const ClaimAttempt attempt = claims.claim(L"12ABCD");
        (void)!write(errorPipe[1], attempt.error.data(), attempt.error.size());
        close(errorPipe[1]);
        // Nor can it open an existing claim file to lock it.
        const int fd = open((folder / "qzn900-update-unit-ABCDEF.lock").c_str(), O_RDONLY | O_NOFOLLOW);
        return attempt.taken() ? 't' : fd >= 0 ? 'o' : 'n';
    });
    close(errorPipe[1]);
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(errorPipe[0], buffer, sizeof buffer)) > 0) error.append(buffer, static_cast<std::size_t>(n));
    close(errorPipe[0]);
    waitpid(child.pid, nullptr, 0);
    EXPECT_EQ(child.answer, 'n');
    EXPECT_NE(error.find("Permission denied; the user is not in the group " + std::string(kStationGroup)), std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists(folder / kLockName));
    EXPECT_TRUE(claims.claim(L"12ABCD").taken());
}

// In a folder that every user may write (one named for tests), a lock file that another user made is
// no claim of this run's: refused with the name of its owner, not waited on, not written.
TEST(StationUnitClaims, AnotherUsersFileInAFolderForEveryUserIsRefusedWithItsOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file";
    test::TempDir folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 01777), 0);
    const fs::path file = folder.path() / kLockName;
    std::ofstream(file) << "planted";
    ASSERT_EQ(chown(file.c_str(), nobodyUid(), static_cast<gid_t>(nobodyUid())), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    const int planted = open(file.c_str(), O_RDONLY);
    ASSERT_GE(planted, 0);
    ASSERT_EQ(flock(planted, LOCK_EX | LOCK_NB), 0);  // "holding" it, as the planter would
    const ClaimAttempt attempt = StationUnitClaims(namedFolder(folder)).claim(L"12ABCD");
    close(planted);
    EXPECT_FALSE(attempt.taken());
    EXPECT_EQ(attempt.holder, 0);
    EXPECT_NE(attempt.error.find(file.string() + " belongs to the user nobody"), std::string::npos) << attempt.error;
    EXPECT_EQ(fileText(file), "planted");
}

TEST(LockHolders, TheHolderOfAFlockFromTheSystemsListOfLocks) {
    test::TempDir proc;
    fs::create_directories(proc.path() / "4242");
    std::ofstream(proc.path() / "4242" / "comm") << "qzn900-update\n";
    // inode 131 on device 08:02: a holder, a waiter (not a holder) and another file's lock.
    proc.write("locks",
               "1: POSIX  ADVISORY  WRITE 17 08:02:131 0 EOF\n"
               "2: FLOCK  ADVISORY  WRITE 4242 08:02:131 0 EOF\n"
               "2: -> FLOCK  ADVISORY  WRITE 5151 08:02:131 0 EOF\n"
               "3: FLOCK  ADVISORY  WRITE 6161 08:02:132 0 EOF\n"
               "4: FLOCK  ADVISORY  WRITE 7171 fd:1a:131 0 EOF\n");
    const auto holder = flockHolder(makedev(8, 2), 131, proc.path().string());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, 4242);
    EXPECT_EQ(holder->command, "qzn900-update");
    EXPECT_EQ(flockHolder(makedev(0xfd, 0x1a), 131, proc.path().string())->pid, 7171);
    EXPECT_EQ(flockHolder(makedev(0xfd, 0x1a), 131, proc.path().string())->command, "");
    EXPECT_FALSE(flockHolder(makedev(8, 2), 133, proc.path().string()));
    EXPECT_FALSE(flockHolder(makedev(8, 2), 131, (proc.path() / "none").string()));
}

TEST(ProcessUnitClaims, OneHolderAtATimeWithinTheProcess) {
    ProcessUnitClaims claims;
    {
        const ClaimAttempt first = claims.claim(L"12ABCD");
        ASSERT_TRUE(first.taken());
        const ClaimAttempt second = claims.claim(L"12ABCD");
        EXPECT_FALSE(second.taken());
        EXPECT_EQ(second.holder, getpid());
        EXPECT_TRUE(claims.claim(L"ABCDEF").taken());
    }
    EXPECT_TRUE(claims.claim(L"12ABCD").taken());
}

}  // namespace
}  // namespace qzn
