// qzn900-update: the headless updater.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"

namespace {

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong.
void printUsage(std::FILE* out) {
    std::fputs(
        "usage: qzn900-update <command> [options]\n"
        "commands:\n"
        "  inspect [--package DIR] [--json]   show an update package\n"
        "  run ...                            update the connected unit (see run --help)\n",
        out);
}

}  // namespace

// Each command receives the arguments shifted by one, so its own name takes the place of argv[0]
// and its options start at index 1. A missing or unknown command ends with 2.
int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "inspect") == 0) return runInspectCommand(argc - 1, argv + 1);
    if (std::strcmp(command, "run") == 0) return runUpdateCommandLine(argc - 1, argv + 1);
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 || std::strcmp(command, "help") == 0) {
        printUsage(stdout);
        return 0;
    }
    std::fprintf(stderr, "qzn900-update: unknown command '%s'\n", command);
    printUsage(stderr);
    return 2;
}
