/*
 * Holds the command line's usage and help texts as string literals. The preprocessor first picks
 * the option lines of the platform; each help function then sets the shared macros between its own
 * literals, and the compiler joins neighbouring literals into one constant text. Nothing is put
 * together at run time, so the returned pointers stay valid for the whole run and must not be
 * freed. The usage functions give the short form, and each ends by naming the --help that explains
 * the rest.
 */
#include "cli/usage_texts.h"

namespace qzn::cli {

// The help is put together from these lines, so that each option reads the same wherever it is shown.
#if defined(_WIN32)
#define QZN_HELP_PACKAGE "  --package DIR            the update package's folder; default: the program's folder\n"
#define QZN_HELP_SERIAL_PORTS
#else
#define QZN_HELP_PACKAGE \
    "  --package DIR            the update package's folder; default: the program's, else the current one\n"
// On Windows this macro is defined as empty rather than left out, so that QZN_HELP_RUN_OPTIONS can
// name it on every platform and simply gains no line there.
#define QZN_HELP_SERIAL_PORTS \
    "  --serial-ports GLOB      the serial devices to try, say '/dev/ttyUSB*'; default: by USB identity\n"
#endif
// Each option block starts with two spaces and ends in its own line break, so blocks can follow
// each other without separators. Descriptions are aligned by hand at column 28: the longest
// option, --emulate SCENARIO.json, takes 2 + 23 characters and leaves two spaces before its
// description.
#define QZN_HELP_LANG "  --lang ja|en             the language of the texts; default: the user's language\n"
#define QZN_HELP_VERSION "  -V, --version            print the version and exit\n"
#define QZN_HELP_HELP "  -h, --help               print this help and exit\n"
// Only options that run alone accepts belong here, since programHelp and runHelp take the block
// and inspectHelp does not. --json is kept out because its wording differs from help to help.
#define QZN_HELP_RUN_OPTIONS                                                                                  \
    QZN_HELP_SERIAL_PORTS                                                                                     \
    "  --yes                    answer Yes to \"check again?\" questions, up to 3 times in a row, then No\n"  \
    "  --no                     answer No to every question (the answer when there is no terminal)\n"       \
    "  --fast                   take each answer of the unit as soon as it has arrived, not after 100 ms\n"  \
    "  --trace                  show the diagnostic trace (unit search, frames) on standard error\n"        \
    "  --emulate SCENARIO.json  update an emulated unit described by the scenario (trials and tests)\n"     \
    "  --clock virtual|real     with --emulate: let the update's waits pass at once, or in real time\n"     \
    "  --emulator-report FILE   with --emulate: write what the emulated unit received, as JSON\n"
// Only the helps that cover run include this text; inspect does not touch the unit, so its help
// has no need of it.
#define QZN_HELP_INTERRUPT                                                                                     \
    "Ctrl+C never cuts a running sequence short, since a unit left between its transfer and its restart\n"    \
    "may not start again: run lets the sequence end, starts nothing further, says what state the unit is\n"   \
    "left in and exits with 130. A second Ctrl+C ends at once.\n"
// inspectHelp spells out its own short list of codes 0 and 2, so a change to the meaning of either
// has to be made there as well.
#define QZN_HELP_EXIT_CODES                                                                                    \
    "exit codes:\n"                                                                                            \
    "  0    success (inspect: the package is whole)\n"                                                         \
    "  1    the update failed; the text carries its code (see the guide or the manual page)\n"                \
    "  2    the package cannot be used (the reason names the file), or the command line is wrong\n"           \
    "  3    no unit, several units, or the power check refused the update\n"                                  \
    "  130  interrupted (Ctrl+C)\n"

// The run line is abridged and ends in [options]; runUsage holds the full form.
const char* programUsage() {
    return "usage: qzn900-update inspect [--package DIR] [--json] [--lang ja|en]\n"
           "       qzn900-update run [--package DIR] [--yes | --no] [--json] [--trace] [options]\n"
           "       qzn900-update --help | --version\n"
           "Everything is explained by qzn900-update --help.\n";
}

// The blank lines between sections are written here, not in the macros: a block ends with one line
// break, and the extra one after it makes the empty line.
const char* programHelp() {
    return "usage: qzn900-update <command> [options]\n"
           "\n"
           "Rewrites the firmware (and, when the unit asks for it, the boot loader) of one QZN900XA or QZN900XC\n"
           "connected by USB, from an update package: UpDateMng.txt and the two images it names.\n"
           "\n"
           "commands:\n"
           "  inspect                  check the update package and show it; the unit is not touched\n"
           "  run                      update the connected unit, checking the package first\n"
           "  help                     print this help\n"
           "\n"
           "options of both commands:\n" QZN_HELP_PACKAGE
           "  --json                   inspect: one JSON object; run: one per line, the texts on standard error\n"
           QZN_HELP_LANG QZN_HELP_VERSION QZN_HELP_HELP
           "options of run:\n" QZN_HELP_RUN_OPTIONS
           "\n" QZN_HELP_INTERRUPT "\n" QZN_HELP_EXIT_CODES;
}

// The nested brackets show that --clock and --emulator-report have a meaning only together with
// --emulate.
const char* runUsage() {
    return "usage: qzn900-update run [--package DIR] [--serial-ports GLOB] [--yes | --no] [--fast] [--json]\n"
           "                         [--trace] [--lang ja|en] [--emulate SCENARIO.json [--clock virtual|real]\n"
           "                         [--emulator-report FILE]]\n"
           "       qzn900-update run --help | --version\n"
           "Every option is explained by qzn900-update run --help.\n";
}

const char* runHelp() {
    return "usage: qzn900-update run [options]\n"
           "\n"
           "Updates the connected unit as the Update button of the Windows program does. The package is checked\n"
           "whole before anything is sent to the unit.\n"
           "\n"
           "options:\n" QZN_HELP_PACKAGE
           "  --json                   one JSON object per line on standard output, the texts on standard error\n"
           QZN_HELP_LANG QZN_HELP_RUN_OPTIONS QZN_HELP_VERSION QZN_HELP_HELP
           "\n" QZN_HELP_INTERRUPT "\n" QZN_HELP_EXIT_CODES;
}

const char* inspectUsage() {
    return "usage: qzn900-update inspect [--package DIR] [--json] [--lang ja|en]\n"
           "       qzn900-update inspect --help | --version\n"
           "Every option is explained by qzn900-update inspect --help.\n";
}

// --json has its own line here because inspect prints a single object, where run prints one per
// line.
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
