#include "cli/commands/usage_texts.h"

namespace qzn::cli {

// The help is put together from these lines, so that each option reads the same wherever it is shown.
#if defined(_WIN32)
#define QZN_HELP_PACKAGE "  --package DIR            the update package's folder; default: the program's folder\n"
#define QZN_HELP_SERIAL_PORTS
#else
#define QZN_HELP_PACKAGE \
    "  --package DIR            the update package's folder; default: the program's, else the current one\n"
#define QZN_HELP_SERIAL_PORTS \
    "  --serial-ports GLOB      the serial devices to try, say '/dev/ttyUSB*'; default: by USB identity\n"
#endif
#define QZN_HELP_LANG "  --lang ja|en             the language of the texts; default: the user's language\n"
#define QZN_HELP_VERSION "  -V, --version            print the version and exit\n"
#define QZN_HELP_HELP "  -h, --help               print this help and exit\n"
#define QZN_HELP_RUN_OPTIONS                                                                                  \
    QZN_HELP_SERIAL_PORTS                                                                                     \
    "  --all                    update every connected unit at the same time, each in its own session\n"     \
    "  --unit SERIAL            update only the unit with this serial number (as printed on it)\n"         \
    "  --skip-current           with --all or --unit: leave the units already on the package's version\n"  \
    "  --yes                    answer Yes to \"check again?\" questions, up to 3 times in a row, then No\n"  \
    "  --no                     answer No to every question (the answer when there is no terminal)\n"       \
    "  --fast                   take each answer of the unit as soon as it has arrived, not after 100 ms\n"  \
    "  --trace                  show the diagnostic trace (unit search, frames) on standard error\n"        \
    "  --emulate SCENARIO.json  update an emulated unit described by the scenario (trials and tests)\n"     \
    "  --clock virtual|real     with --emulate: let the update's waits pass at once, or in real time\n"     \
    "  --emulator-report FILE   with --emulate: write what the emulated unit received, as JSON\n"
#define QZN_HELP_INTERRUPT                                                                                     \
    "Ctrl+C never cuts a running sequence short, since a unit left between its transfer and its restart\n"    \
    "may not start again: run lets the sequence end, starts nothing further, says what state the unit is\n"   \
    "left in and exits with 130. A second Ctrl+C ends at once; while a unit is being written it asks\n"    \
    "for a third within 5 s first, since the unit would hold a partial image (a new run mends it).\n"
#define QZN_HELP_EXIT_CODES                                                                                    \
    "exit codes:\n"                                                                                            \
    "  0    success (inspect: the package is whole)\n"                                                         \
    "  1    the update failed; the text carries its code (see the guide or the manual page)\n"                \
    "  2    the package cannot be used (the reason names the file), or the command line is wrong\n"           \
    "  3    no unit, several units, or the power check refused the update\n"                                  \
    "  130  interrupted (Ctrl+C)\n"                                                                            \
    "with --all or --unit: 0 every unit succeeded, 1 any did not, 3 none was found (or not the one asked for)\n"

const char* programUsage() {
    return "usage: qzn900-update inspect [--package DIR] [--json] [--lang ja|en]\n"
           "       qzn900-update list [--package DIR] [--json] [options]\n"
           "       qzn900-update run [--package DIR] [--all | --unit SERIAL] [--yes | --no] [--json] [--trace] [options]\n"
           "       qzn900-update --help | --version\n"
           "Everything is explained by qzn900-update --help.\n";
}

const char* programHelp() {
    return "usage: qzn900-update <command> [options]\n"
           "\n"
           "Rewrites the firmware (and, when the unit asks for it, the boot loader) of a QZN900XA or QZN900XC\n"
           "connected by USB, from an update package: UpDateMng.txt and the two images it names; with --all, of\n"
           "every connected unit at once.\n"
           "\n"
           "commands:\n"
           "  inspect                  check the update package and show it; the unit is not touched\n"
           "  list                     show the connected units (port, serial, versions, power); nothing changes\n"
           "  run                      update the connected unit, checking the package first\n"
           "  help                     print this help\n"
           "\n"
           "options of inspect and run:\n" QZN_HELP_PACKAGE
           "  --json                   inspect: one JSON object; run: one per line, the texts on standard error\n"
           QZN_HELP_LANG QZN_HELP_VERSION QZN_HELP_HELP
           "options of run:\n" QZN_HELP_RUN_OPTIONS
           "\n" QZN_HELP_INTERRUPT "\n" QZN_HELP_EXIT_CODES;
}

const char* runUsage() {
    return "usage: qzn900-update run [--package DIR] [--all | --unit SERIAL] [--serial-ports GLOB] [--yes | --no]\n"
           "                         [--fast] [--json] [--trace] [--lang ja|en]\n"
           "                         [--emulate SCENARIO.json [--clock virtual|real] [--emulator-report FILE]]\n"
           "       qzn900-update run --help | --version\n"
           "Every option is explained by qzn900-update run --help.\n";
}

const char* runHelp() {
    return "usage: qzn900-update run [options]\n"
           "\n"
           "Updates the connected unit as the Update button of the Windows program does. The package is checked\n"
           "whole before anything is sent to the unit. Without --all or --unit exactly one unit must be connected;\n"
           "run asks it for its serial number and, after its restart, takes no other unit for it.\n"
           "With --all every unit is updated in its own session at the same time, and found again by its serial\n"
           "number after each restart, whatever port it comes back on; each line (each JSON event) names its unit.\n"
           "A unit belongs to one run from its search to its confirmation: a unit that another run is updating is\n"
           "left alone, and the process of that run is named (the lock files lie in /run/lock or /tmp on POSIX, in\n"
           "%ProgramData%\\qzn900-update on Windows, or in the folder QZN900_UPDATE_LOCK_DIR names).\n"
           "\n"
           "options:\n" QZN_HELP_PACKAGE
           "  --json                   one JSON object per line on standard output, the texts on standard error\n"
           QZN_HELP_LANG QZN_HELP_RUN_OPTIONS QZN_HELP_VERSION QZN_HELP_HELP
           "\n" QZN_HELP_INTERRUPT "\n" QZN_HELP_EXIT_CODES;
}

const char* listUsage() {
    return "usage: qzn900-update list [--package DIR] [--serial-ports GLOB] [--json] [--lang ja|en]\n"
           "                          [--emulate SCENARIO.json [--clock virtual|real] [--emulator-report FILE]]\n"
           "       qzn900-update list --help | --version\n"
           "Every option is explained by qzn900-update list --help.\n";
}

const char* listHelp() {
    return "usage: qzn900-update list [options]\n"
           "\n"
           "Shows every connected unit, one row each: its port, serial number, firmware and boot-loader versions\n"
           "and power, as the unit reports them to the unit-information and power requests, which change nothing\n"
           "on the unit. A port that cannot be opened, or whose unit does not answer, is a row that says so.\n"
           "\n"
           "options:\n"
           "  --package DIR            also tell whether each unit runs this package's firmware version\n"
           "  --json                   one JSON object per port (event unit), then one with the counts (summary)\n"
           QZN_HELP_LANG QZN_HELP_SERIAL_PORTS
           "  --emulate SCENARIO.json  list emulated units described by the scenario (trials and tests)\n"
           "  --clock virtual|real     with --emulate: let the waits pass at once, or in real time\n"
           "  --emulator-report FILE   with --emulate: write what the emulated units received, as JSON\n"
           QZN_HELP_VERSION QZN_HELP_HELP
           "\n"
           "exit codes:\n"
           "  0    at least one unit answered\n"
           "  2    the package cannot be used, or the command line is wrong\n"
           "  3    no unit answered\n";
}

const char* inspectUsage() {
    return "usage: qzn900-update inspect [--package DIR] [--json] [--lang ja|en]\n"
           "       qzn900-update inspect --help | --version\n"
           "Every option is explained by qzn900-update inspect --help.\n";
}

const char* inspectHelp() {
    return "usage: qzn900-update inspect [options]\n"
           "\n"
           "Reads the update package with the update's own readers and shows the control file's values and the\n"
           "images; names each problem of a package that cannot be used. The unit is not touched.\n"
           "\n"
           "options:\n" QZN_HELP_PACKAGE
           "  --json                   print one JSON object\n" QZN_HELP_LANG QZN_HELP_VERSION QZN_HELP_HELP
           "\n"
           "exit codes:\n"
           "  0    the package is whole\n"
           "  2    it cannot be used (each problem is named with its file), or the command line is wrong\n";
}

}  // namespace qzn::cli
