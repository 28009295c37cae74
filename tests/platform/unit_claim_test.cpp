// A unit's claim: taken by one holder at a time, refused to any other (another open of the file, another
// process) with the holder's process id, and free again once the holder lets go or its process ends.
#include "platform/unit_claim.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace qzn {
namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ClaimFileName, KeepsLettersAndDigitsAndCodesAnythingElse) {
    EXPECT_EQ(claimFileName(L"12ABCD"), L"qzn900-update-unit-12ABCD.lock");
    EXPECT_EQ(claimFileName(L"../X"), L"qzn900-update-unit-_2E__2E__2F_X.lock");
    EXPECT_EQ(claimFileName(L"A B"), L"qzn900-update-unit-A_20_B.lock");
    EXPECT_NE(claimFileName(L"_2E_"), claimFileName(L"."));
}

// A second claim from this very process is refused as another process's would be: each run has its own
// open of the file, and --all and plain run claim through separate opens.
TEST(StationUnitClaims, OneHolderAtATimeWithItsProcessIdThenFreeAgain) {
    test::TempDir folder;
    StationUnitClaims claims(folder.wide());
    const std::filesystem::path file = folder.path() / "qzn900-update-unit-12ABCD.lock";
    {
        ClaimAttempt first = claims.claim(L"12ABCD");
        ASSERT_TRUE(first.taken()) << first.error;
        EXPECT_EQ(fileText(file), std::to_string(getpid()) + "\n");

        const ClaimAttempt second = claims.claim(L"12ABCD");
        EXPECT_FALSE(second.taken());
        EXPECT_EQ(second.holder, getpid());
        EXPECT_EQ(second.error, "");
        EXPECT_TRUE(claims.claim(L"ABCDEF").taken());  // another unit is another claim
    }
    EXPECT_EQ(fileText(file), "");  // nobody is named once the holder let go
    EXPECT_TRUE(claims.claim(L"12ABCD").taken());
}

TEST(StationUnitClaims, HeldByAnotherProcessUntilThatProcessEnds) {
    test::TempDir folder;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        StationUnitClaims claims(folder.wide());
        const ClaimAttempt attempt = claims.claim(L"12ABCD");
        const char taken = attempt.taken() ? 'y' : 'n';
        (void)!write(ready[1], &taken, 1);
        for (;;) pause();  // holds the claim until it is killed
    }
    close(ready[1]);
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    close(ready[0]);
    EXPECT_EQ(taken, 'y');

    StationUnitClaims claims(folder.wide());
    const ClaimAttempt refused = claims.claim(L"12ABCD");
    EXPECT_FALSE(refused.taken());
    EXPECT_EQ(refused.holder, holder);
    EXPECT_EQ(refused.error, "");

    // Killed, the holder never lets go by itself: its claim ends with its process all the same.
    kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(claims.claim(L"12ABCD").taken());
}

TEST(StationUnitClaims, EveryUserMayClaimAfterTheFirstWhateverItsUmask) {
    test::TempDir folder;
    StationUnitClaims claims(folder.wide());
    const mode_t before = umask(077);
    const bool taken = claims.claim(L"12ABCD").taken();
    umask(before);
    ASSERT_TRUE(taken);
    struct stat st {};
    ASSERT_EQ(stat((folder.path() / "qzn900-update-unit-12ABCD.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// What may lie in a shared folder under a lock file's name is never followed nor waited on: no claim,
// and a reason.
TEST(StationUnitClaims, NoClaimThroughALinkAFifoOrAMissingFolder) {
    struct Case {
        const char* name;
        void (*prepare)(const std::filesystem::path& lockFile, const std::filesystem::path& elsewhere);
        const char* reason;
    };
    const Case cases[] = {
        {"link", [](const auto& lock, const auto& elsewhere) { std::filesystem::create_symlink(elsewhere, lock); },
         "cannot open"},
        {"fifo", [](const auto& lock, const auto&) { ASSERT_EQ(mkfifo(lock.c_str(), 0666), 0); }, "is not a plain file"},
        {"folder", [](const auto& lock, const auto&) { std::filesystem::create_directory(lock); }, "cannot open"},
    };
    for (const Case& c : cases) {
        test::TempDir folder;
        const std::filesystem::path elsewhere = folder.path() / "elsewhere";
        std::ofstream(elsewhere) << "kept";
        c.prepare(folder.path() / "qzn900-update-unit-12ABCD.lock", elsewhere);
        StationUnitClaims claims(folder.wide());
        const ClaimAttempt attempt = claims.claim(L"12ABCD");
        EXPECT_FALSE(attempt.taken()) << c.name;
        EXPECT_NE(attempt.error.find(c.reason), std::string::npos) << c.name << ": " << attempt.error;
        EXPECT_EQ(fileText(elsewhere), "kept") << c.name;
    }
    StationUnitClaims nowhere(L"/nonexistent/qzn-claims");
    const ClaimAttempt attempt = nowhere.claim(L"12ABCD");
    EXPECT_FALSE(attempt.taken());
    EXPECT_NE(attempt.error.find("/nonexistent/qzn-claims/qzn900-update-unit-12ABCD.lock"), std::string::npos);
}

TEST(StationClaimFolder, TheNamedFolderElseTheStationsLockFolder) {
    const char* const saved = std::getenv("QZN900_UPDATE_LOCK_DIR");
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("QZN900_UPDATE_LOCK_DIR", "/srv/claims", 1);
    EXPECT_EQ(stationClaimFolder(), L"/srv/claims");
    unsetenv("QZN900_UPDATE_LOCK_DIR");
    const std::wstring folder = stationClaimFolder();
    EXPECT_TRUE(folder == L"/run/lock" || folder == L"/tmp") << folder.size();
    if (before) setenv("QZN900_UPDATE_LOCK_DIR", before->c_str(), 1);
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
