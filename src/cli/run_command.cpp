// Placeholder until the update command lands.
#include <cstdio>

#include "cli/commands.h"

int runUpdateCommandLine(int argc, char** argv) {
    std::fputs("qzn900-update: the run command is not available in this build\n", stderr);
    return 2;
}
