/*
 * Asks the POSIX system for the host, the effective user and the process id.
 */
#include "history/station.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace qzn::history {

std::string stationName() {
    char name[256] = {};
    // Offers one byte less than the buffer, so a cut name still ends in a zero.
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string userName() {
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_name != nullptr) return entry->pw_name;
    const char* name = std::getenv("USER");
    return name != nullptr ? name : "";
}

std::int64_t processId() { return static_cast<std::int64_t>(getpid()); }

}  // namespace qzn::history
