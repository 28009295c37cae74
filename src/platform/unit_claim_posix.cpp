// The station's claims on POSIX: flock on one file per unit. The lock goes with the open file, so it
// ends with the process however the process ends, and no stale file ever keeps a unit claimed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text_convert.h"
#include "platform/unit_claim.h"

namespace qzn {

namespace {

std::string errorText(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The holder's process id as it wrote it; 0 when the file holds none (yet).
std::int64_t readHolder(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    char* end = nullptr;
    const long long id = std::strtoll(text, &end, 10);
    return end != text && id > 0 ? id : 0;
}

class LockFile final : public UnitClaim {
public:
    LockFile(int fd, bool writable) : m_fd(fd), m_writable(writable) {}
    ~LockFile() override {
        // No holder is named any more; the file itself stays, as removing it would let two runs lock
        // two different files of one name.
        if (m_writable) (void)::ftruncate(m_fd, 0);
        ::close(m_fd);
    }

private:
    int m_fd;
    bool m_writable;
};

bool writableFolder(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && ::access(path, W_OK | X_OK) == 0;
}

}  // namespace

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::getpid()); }

std::wstring stationClaimFolder() {
    if (const char* chosen = std::getenv("QZN900_UPDATE_LOCK_DIR"); chosen != nullptr && *chosen != '\0') {
        return utf8ToWide(chosen);
    }
    return writableFolder("/run/lock") ? L"/run/lock" : L"/tmp";
}

StationUnitClaims::StationUnitClaims(std::wstring folder) : m_folder(std::move(folder)) {}

ClaimAttempt StationUnitClaims::claim(const std::wstring& key) {
    ClaimAttempt attempt;
    const std::string path = wideToUtf8(m_folder) + "/" + wideToUtf8(claimFileName(key));
    // Never through a link another user may have put in a shared folder, never inherited by a program
    // this one starts, and without waiting on anything that is not a plain file.
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    if (fd < 0 && errno == EACCES) {
        // Another user's file that this one may not write: it can still be locked, without a holder id.
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
    }
    if (fd < 0) {
        attempt.error = errorText("cannot open " + path, errno);
        return attempt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        attempt.error = path + " is not a plain file";
        ::close(fd);
        return attempt;
    }
    // A new file gets the creator's umask; every user of the station must be able to claim the unit later.
    if (writable && st.st_uid == ::geteuid() && (st.st_mode & 0666) != 0666) (void)::fchmod(fd, 0666);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            attempt.holder = readHolder(fd);
        } else {
            attempt.error = errorText("cannot lock " + path, error);
        }
        ::close(fd);
        return attempt;
    }
    if (writable) {
        const std::string id = std::to_string(currentProcessId()) + "\n";
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
            writable = false;  // still claimed; others will only not know by whom
        }
    }
    attempt.claim = std::make_unique<LockFile>(fd, writable);
    return attempt;
}

}  // namespace qzn
