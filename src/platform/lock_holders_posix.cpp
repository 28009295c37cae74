/*
 * Finds a lock's owner by scanning procRoot/locks for the FLOCK line whose device and inode match,
 * then reads that pid's comm file for its name. A file that cannot be opened yields no lines, so
 * the results are empty rather than errors.
 */
#include "platform/lock_holders.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace qzn {

std::optional<LockHolder> flockHolder(dev_t dev, ino_t ino, const std::string& procRoot) {
    // A line: "3: FLOCK  ADVISORY  WRITE 1234 08:02:131 0 EOF"; a waiter's: "3: -> FLOCK ...". The
    // device's major and minor numbers are in hexadecimal, the inode in decimal.
    std::ifstream locks(procRoot + "/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number;
        std::string kind;
        std::string mode;
        std::string access;
        long long pid = 0;
        std::string file;
        // A waiter's second field is "->", so this test drops waiters along with the other kinds
        // of lock.
        if (!(fields >> number >> kind) || kind != "FLOCK") continue;
        if (!(fields >> mode >> access >> pid >> file) || pid <= 0) continue;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        char colon1 = 0;
        char colon2 = 0;
        std::istringstream id(file);
        // "08:02:131" reads as major 8, minor 2, inode 131. Without the switch to std::dec the
        // inode would be taken as hexadecimal, 305.
        if (!(id >> std::hex >> major >> colon1 >> minor >> colon2 >> std::dec >> inode) || colon1 != ':' || colon2 != ':') {
            continue;
        }
        if (major == ::major(dev) && minor == ::minor(dev) && inode == static_cast<unsigned long long>(ino)) {
            return LockHolder{pid, processName(pid, procRoot)};
        }
    }
    return std::nullopt;
}

std::string processName(std::int64_t pid, const std::string& procRoot) {
    std::ifstream comm(procRoot + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace qzn
