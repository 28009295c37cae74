#pragma once
// The pty unit (tools/pty-unit/pty_unit.py) as a child process, answering each block after a set time.
#include <string>
#include <sys/types.h>

namespace qzn::bench {

class PtyUnitProcess {
public:
    // Starts the unit with its device link in `dir` and waits until the link is there. Throws when it
    // does not come up.
    PtyUnitProcess(const std::string& dir, double answerMs);
    ~PtyUnitProcess();
    PtyUnitProcess(const PtyUnitProcess&) = delete;
    PtyUnitProcess& operator=(const PtyUnitProcess&) = delete;

    // The path of the unit's device (a link to its pseudo-terminal).
    const std::string& devicePath() const { return m_device; }

private:
    pid_t m_pid = -1;
    std::string m_device;
};

}  // namespace qzn::bench
