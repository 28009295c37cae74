#pragma once
// Test helper: runs a built program through the shell, with nothing on its standard input, and keeps
// its exit code and what it wrote to standard output and standard error apart.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/temp_dir.h"

namespace qzn::test {

struct ProgramRun {
    int exitCode = -1;  // -1 when the program did not end by itself
    std::string out;
    std::string err;
};

// command: a shell command line; environment assignments may go first ("LANG=C prog ...").
inline ProgramRun runShellCommand(const std::string& command) {
    TempDir dir;
    const std::string errPath = (dir.path() / "stderr.txt").string();
    ProgramRun run;
    FILE* pipe = popen((command + " </dev/null 2>" + errPath).c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (FILE* f = fopen(errPath.c_str(), "rb")) {
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) run.err.append(buffer, n);
        fclose(f);
    }
    return run;
}

}  // namespace qzn::test
