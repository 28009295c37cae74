#pragma once
// The subcommands of qzn900-update. Each takes the arguments after its own name (argv[0] is the
// subcommand) and returns the process exit code; 2 means a usage error or a bad package.

int runInspectCommand(int argc, char** argv);
int runUpdateCommandLine(int argc, char** argv);
