/*
 * Ties a child process that runs the unit's script to one object's lifetime. The constructor forks
 * and then polls for the device link, so a finished construction means the link exists; the
 * destructor stops the child.
 */
#include "tools/bench-transfer/pty_unit_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace qzn::bench {

PtyUnitProcess::PtyUnitProcess(const std::string& dir, double answerMs) : m_device(dir + "/qzn-unit") {
    // Both sides of the colon get the same value: 5 becomes "5.000000:5.000000".
    const std::string answer = std::to_string(answerMs) + ":" + std::to_string(answerMs);
    const std::string report = dir + "/unit-report.json";
    m_pid = fork();
    if (m_pid == 0) {
        execl(QZN_PYTHON, QZN_PYTHON, QZN_PTY_UNIT_SCRIPT, "--dir", dir.c_str(), "--report", report.c_str(),
              "--answer-ms", answer.c_str(), "--lifetime", "3600", static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit ends the child without running the parent's copied
        // exit handlers or flushing its buffers twice.
        _exit(127);
    }
    if (m_pid < 0) throw std::runtime_error("cannot start the pty unit");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(m_device)) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the pty unit did not come up");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PtyUnitProcess::~PtyUnitProcess() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Reaps the child, so that no zombie stays behind.
    waitpid(m_pid, &status, 0);
}

}  // namespace qzn::bench
