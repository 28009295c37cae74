#pragma once
// The usage error that every way of misusing qzn900-update ends in. Every room of the command line may
// throw it (the options, and the bus that finds a scenario unreadable), and the command driver turns it
// into exit code 2, so it sits above the rooms.
#include <stdexcept>
#include <string>

namespace qzn::cli {

// Bad usage: exit code 2, the message says what was wrong. A command line that is well formed but
// names something unusable (a scenario that cannot be read, a report that cannot be written) says so
// in one line, without the usage that could not help.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message, bool showUsage = true)
        : std::runtime_error(message), m_showUsage(showUsage) {}
    bool showUsage() const { return m_showUsage; }

private:
    bool m_showUsage;
};

}  // namespace qzn::cli
