#pragma once
// Who holds a lock, as the system tells it from the lock itself (/proc/locks), not from anything a file
// says about itself, which whoever may write the file could have put there.
#if !defined(_WIN32)
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qzn {

struct LockHolder {
    std::int64_t pid = 0;
    std::string command;  // its name as the system gives it; empty when it cannot be read
};

// The process that holds a flock(2) lock on the file (device dev, inode ino), from procRoot/locks;
// nothing when none is listed or the list cannot be read. Waiters are not holders.
std::optional<LockHolder> flockHolder(dev_t dev, ino_t ino, const std::string& procRoot = "/proc");

// The name of process pid (procRoot/<pid>/comm); empty when it cannot be read.
std::string processName(std::int64_t pid, const std::string& procRoot = "/proc");

}  // namespace qzn
#endif
