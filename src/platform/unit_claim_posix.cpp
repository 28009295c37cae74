// The station's claims on POSIX: flock on one file per unit. The lock goes with the open file, so it
// ends with the process however the process ends, and no stale file ever keeps a unit claimed. The
// folder belongs to root and to the group that may update units, and is closed to everyone else, so
// that nobody outside the group can make, lock or fill a claim; whatever else lies there under a claim's
// name is refused with its reason, never followed nor waited on.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/lock_holders.h"
#include "platform/text_convert.h"
#include "platform/unit_claim.h"

namespace qzn {

namespace {

constexpr mode_t kClaimFileMode = 0660;
constexpr mode_t kStationFolderMode = 02770;  // the group's files stay the group's

std::string errorText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

std::string userName(uid_t uid) {
    const passwd* user = ::getpwuid(uid);
    return user != nullptr ? user->pw_name : std::to_string(uid);
}

std::string groupName(gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

// The station's group, or root's when the system has no such group.
gid_t stationGroup() {
    const group* g = ::getgrnam(kStationGroup);
    return g != nullptr ? g->gr_gid : 0;
}

bool userInGroup(gid_t gid) {
    if (::getegid() == gid || ::geteuid() == 0) return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    }
    return false;
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a plain file";
}

// Makes the station's folder, as root, when it is missing: root's, the station group's, closed to others.
void makeStationFolder(const std::string& path, gid_t group) {
    if (::geteuid() != 0) return;
    if (::mkdir(path.c_str(), 0700) != 0) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fchown(fd, 0, group);
    (void)::fchmod(fd, kStationFolderMode);
    ::close(fd);
}

// Why the station's folder cannot hold claims; empty when it can. A folder that anyone outside the
// station's group may write, or that a user other than root owns, is no station's folder.
std::string stationFolderProblem(const std::string& path, gid_t group) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) makeStationFolder(path, group);
    if (::lstat(path.c_str(), &st) != 0) {
        const int error = errno;
        std::string text = errorText("the claim folder " + path, error);
        if (error == ENOENT) text += "; the package qzn900-update makes it at start-up (systemd-tmpfiles --create)";
        return text;
    }
    if (!S_ISDIR(st.st_mode)) return "the claim folder " + path + " is " + kindOf(st.st_mode);
    if (st.st_uid != 0) return "the claim folder " + path + " belongs to the user " + userName(st.st_uid) + ", not root";
    if (st.st_gid != group) {
        return "the claim folder " + path + " belongs to the group " + groupName(st.st_gid) + ", not " + groupName(group);
    }
    if ((st.st_mode & S_IWOTH) != 0) return "the claim folder " + path + " may be written by every user";
    return {};
}

class LockFile final : public UnitClaim {
public:
    explicit LockFile(int fd) : m_fd(fd) {}
    // The file itself stays: removing it would let two runs lock two different files of one name.
    ~LockFile() override { ::close(m_fd); }

private:
    int m_fd;
};

}  // namespace

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::getpid()); }

ClaimFolder stationClaimFolder() {
    if (const char* chosen = std::getenv(kClaimFolderForTests); chosen != nullptr && *chosen != '\0') {
        return {utf8ToWide(chosen), false};
    }
    return {utf8ToWide(kStationClaimFolder), true};
}

StationUnitClaims::StationUnitClaims(ClaimFolder folder) : m_folder(std::move(folder)) {}

ClaimAttempt StationUnitClaims::claim(const std::wstring& key) {
    ClaimAttempt attempt;
    const std::string folder = wideToUtf8(m_folder.path);
    const std::string path = folder + "/" + wideToUtf8(claimFileName(key));
    if (m_folder.stations) {
        attempt.error = stationFolderProblem(folder, stationGroup());
        if (!attempt.error.empty()) return attempt;
    }
    struct stat place {};
    if (::stat(folder.c_str(), &place) != 0) {
        attempt.error = errorText("the claim folder " + folder, errno);
        return attempt;
    }
    // Never through a link, never inherited by a program this one starts, and without waiting on
    // anything that is not a plain file.
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, kClaimFileMode);
    if (fd < 0 && errno == EACCES) {
        // A file of another member of the group that this user may not write: it can still be locked.
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
    }
    if (fd < 0) {
        const int error = errno;
        struct stat there {};
        if (::lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
            attempt.error = path + " is " + kindOf(there.st_mode) + ", not a claim file";
        } else {
            attempt.error = errorText("cannot open " + path, error);
            if (error == EACCES && !userInGroup(place.st_gid)) {
                attempt.error += "; the user is not in the group " + groupName(place.st_gid);
            }
        }
        return attempt;
    }
    struct stat st {};
    std::string refused;
    if (::fstat(fd, &st) != 0) {
        refused = errorText("cannot read " + path, errno);
    } else if (!S_ISREG(st.st_mode)) {
        refused = path + " is " + kindOf(st.st_mode) + ", not a claim file";
    } else if (st.st_nlink != 1) {
        refused = path + " has other names (hard links), so it is not a claim file";
    } else if (st.st_uid != ::geteuid() && st.st_uid != 0 &&
               (st.st_gid != place.st_gid || (place.st_mode & S_IWOTH) != 0)) {
        // In a folder that every user may write, only this user's and root's files are claims.
        refused = path + " belongs to the user " + userName(st.st_uid) + " and the group " + groupName(st.st_gid) +
                  ", who may not claim units here";
    }
    if (!refused.empty()) {
        attempt.error = std::move(refused);
        ::close(fd);
        return attempt;
    }
    // A new file gets the creator's umask; every member of the group must be able to claim the unit later.
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != kClaimFileMode) (void)::fchmod(fd, kClaimFileMode);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            if (const auto holder = flockHolder(st.st_dev, st.st_ino)) {
                attempt.holder = holder->pid;
                attempt.holderCommand = holder->command;
            }
        } else {
            attempt.error = errorText("cannot lock " + path, error);
        }
        ::close(fd);
        return attempt;
    }
    attempt.claim = std::make_unique<LockFile>(fd);
    return attempt;
}

}  // namespace qzn
