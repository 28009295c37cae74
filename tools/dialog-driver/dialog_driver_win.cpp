// qzn-dialog-driver COMMAND [ARGS]: one user action on, or one reading of, the running update program.
// Texts are printed as UTF-8 lines; a line break inside a text appears as "\n".
#include <windows.h>

#include <cstdio>
#include <string>

#include "driver_commands_win.h"

namespace {

// One entry of the command table. The name is wide because it is compared with an argument of
// wmain; the help is narrow because it goes to stderr through fprintf.
struct Command {
    const wchar_t* name;
    int (*run)(const driver::Args&);
    const char* help;
};

// Both the lookup in wmain and the usage text walk this table, so a new command needs only an
// entry here and its function. The order is that of the help. Defaults named in the help, such as
// 1000 for click, are repeated by hand from the functions and must be kept in step with them.
const Command kCommands[] = {
    {L"wait-dialog", driver::waitDialog, "wait-dialog [SECONDS]   wait for the main window to show; print its caption"},
    {L"caption", driver::printCaption, "caption                 the main window's caption"},
    {L"status", driver::printStatus, "status                  the status line"},
    {L"progress", driver::printProgress, "progress                the progress bar's position"},
    {L"buttons", driver::printButtons, "buttons                 update=0|1 close=0|1 (enabled)"},
    {L"control", driver::printControl, "control ID              visible, enabled, class and text of a control"},
    {L"shown", driver::printDialogShown, "shown                   exit 0 when the main window is visible"},
    {L"click", driver::clickControl, "click ID                post a click to button ID (default 1000, Update)"},
    {L"click-link", driver::clickVersionLink, "click-link              click the Version link"},
    {L"escape", driver::pressEscape, "escape                  press Escape in the main window"},
    {L"wait-box", driver::waitMessageBox, "wait-box [SECONDS]      wait for a message box; print caption<TAB>text"},
    {L"answer", driver::answerMessageBox, "answer ID               press button ID (1 OK, 6 Yes, 7 No) of the message box"},
    {L"watch", driver::watchUntilMessageBox,
     "watch [SECONDS]         print changes of status, progress and buttons until a message box shows"},
    {L"wait-gone", driver::waitGone, "wait-gone [SECONDS]     wait until the main window has gone"},
    {L"close", driver::postClose, "close                   post WM_CLOSE to the main window"},
    {L"sys-close", driver::postSysClose, "sys-close               post WM_SYSCOMMAND SC_CLOSE (Alt+F4) to the main window"},
    {L"command", driver::postCommand, "command ID              post WM_COMMAND ID/BN_CLICKED to the main window (a button, even disabled)"},
    {L"query-end-session", driver::queryEndSession,
     "query-end-session       send WM_QUERYENDSESSION; print 1 (may end) or 0 (refused)"},
    {L"end-session", driver::endSession,
     "end-session [SECONDS]   send WM_ENDSESSION(TRUE); print the milliseconds until the window answered"},
};

// Returns 2, which sets a wrong call apart from the 0 or 1 that the command functions return.
int usage() {
    std::fputs("usage: qzn-dialog-driver COMMAND [ARGS]\n", stderr);
    for (const Command& command : kCommands) std::fprintf(stderr, "  %s\n", command.help);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return usage();
    const std::wstring name = argv[1];
    // The program's and the command's names are left out, so args[0] is the first word after the
    // command: in "click 1001" it is "1001". With no further words the range is empty and the
    // functions use their defaults.
    const driver::Args args(argv + 2, argv + argc);
    for (const Command& command : kCommands) {
        // The match is exact and case-sensitive, and the function's result becomes the exit code.
        if (name == command.name) return command.run(args);
    }
    return usage();
}
