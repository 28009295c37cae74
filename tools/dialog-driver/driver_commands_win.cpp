/*
 * Acts on and reads the update program's windows from another process, through window messages and
 * queries. Each command finds the main window or its message box afresh, because no handle
 * outlives a command, then prints what it read or an error line and returns 0 or 1 as the exit
 * code. Clicks, keys and close requests are posted, so the command does not wait for their
 * handlers; the progress reading and the session messages are sent and wait for an answer. Waiting
 * is done by polling.
 */
#include "driver_commands_win.h"

#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <string>

#include "window_finder_win.h"

namespace driver {

namespace {

// These IDs must match the controls of the update program's main window.
constexpr int kUpdateButtonId = 1000;
constexpr int kProgressId = 1001;
constexpr int kStatusId = 1002;
constexpr int kVersionLinkId = 1003;
// A state that lasts less than this can pass between two looks unseen.
constexpr DWORD kPollMs = 50;

// One line of UTF-8 on stdout; a line break inside the text is written as the two characters "\n" so
// that every value stays on one line.
void printLine(const std::wstring& text) {
    std::wstring escaped;
    for (wchar_t c : text) {
        // Dropping the carriage return makes a CR LF pair come out as one "\n" mark.
        if (c == L'\r') continue;
        if (c == L'\n') {
            escaped += L"\\n";
        } else {
            escaped += c;
        }
    }
    std::string utf8;
    // WideCharToMultiByte treats a length of 0 as an error, so an empty text skips it and prints
    // as a bare line end.
    if (!escaped.empty()) {
        // The first call only asks for the size. As the length is given explicitly, no terminating
        // null is counted or written.
        const int size = WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()), nullptr,
                                             0, nullptr, nullptr);
        utf8.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, escaped.data(), static_cast<int>(escaped.size()), utf8.data(), size,
                            nullptr, nullptr);
    }
    utf8 += '\n';
    DWORD written = 0;
    // Written straight to the handle, so that the C runtime's text mode turns no line feed into CR
    // LF.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

// A missing argument gives the fallback, but one that is not a number gives 0, which makes a wait
// look just once.
double secondsArg(const Args& args, std::size_t index, double fallback) {
    return index < args.size() ? std::wcstod(args[index].c_str(), nullptr) : fallback;
}

int intArg(const Args& args, std::size_t index, int fallback) {
    // Base 0 accepts C notation: "1000" and "0x3E8" are the same ID, while "010" is 8.
    return index < args.size() ? static_cast<int>(std::wcstol(args[index].c_str(), nullptr, 0)) : fallback;
}

// Polls until found() gives a window or the time is up.
template <typename Find>
HWND waitFor(double seconds, Find found) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
    for (;;) {
        // Looks before checking the time, so even 0 seconds gives one look. With 0.12 s the looks
        // come at about 0, 50, 100 and 150 ms, and the last one ends the wait.
        if (HWND window = found()) return window;
        if (GetTickCount64() >= deadline) return nullptr;
        Sleep(kPollMs);
    }
}

// Prints the error itself, so that callers only have to return 1 on null.
HWND requireMainDialog() {
    HWND dialog = findMainDialog();
    if (dialog == nullptr) printLine(L"error: no main window");
    return dialog;
}

std::wstring boxLine(HWND box) { return windowText(box) + L"\t" + messageBoxText(box); }

std::wstring buttonsLine(HWND dialog) {
    const bool update = IsWindowEnabled(GetDlgItem(dialog, kUpdateButtonId)) != FALSE;
    // The close button has the ID IDOK, not IDCANCEL.
    const bool close = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
    return std::wstring(L"update=") + (update ? L"1" : L"0") + L" close=" + (close ? L"1" : L"0");
}

int progressOf(HWND dialog) {
    // The message carries no pointer, so it works across processes. The call blocks until the
    // window's thread answers.
    return static_cast<int>(SendMessageW(GetDlgItem(dialog, kProgressId), PBM_GETPOS, 0, 0));
}

}  // namespace

int waitDialog(const Args& args) {
    HWND dialog = waitFor(secondsArg(args, 0, 10), [] {
        HWND d = findMainDialog();
        // A dialog that exists but is still hidden counts as not there yet.
        return d != nullptr && IsWindowVisible(d) ? d : nullptr;
    });
    if (dialog == nullptr) {
        printLine(L"error: no main window appeared");
        return 1;
    }
    printLine(windowText(dialog));
    return 0;
}

int printCaption(const Args&) {
    HWND dialog = requireMainDialog();
    if (dialog == nullptr) return 1;
    printLine(windowText(dialog));
    return 0;
}

int printStatus(const Args&) {
    HWND dialog = requireMainDialog();
    if (dialog == nullptr) return 1;
    printLine(windowText(GetDlgItem(dialog, kStatusId)));
    return 0;
}

int printProgress(const Args&) {
    HWND dialog = requireMainDialog();
    if (dialog == nullptr) return 1;
    printLine(std::to_wstring(progressOf(dialog)));
    return 0;
}

int printButtons(const Args&) {
    HWND dialog = requireMainDialog();
    if (dialog == nullptr) return 1;
    printLine(buttonsLine(dialog));
    return 0;
}

int printControl(const Args& args) {
    HWND dialog = requireMainDialog();
    if (dialog == nullptr) return 1;
    HWND control = GetDlgItem(dialog, intArg(args, 0, 0));
    if (control == nullptr) {
        printLine(L"error: no such control");
        return 1;
    }
    // The text comes last because it may contain spaces; a reader can take all that follows
    // "text=".
    printLine(std::wstring(L"visible=") + (IsWindowVisible(control) ? L"1" : L"0") + L" enabled=" +
              (IsWindowEnabled(control) ? L"1" : L"0") + L" class=" + className(control) + L" text=" +
              windowText(control));
    return 0;
}

int printDialogShown(const Args&) {
    // Does not use requireMainDialog: a missing window is a regular answer here, printed as "not
    // shown", and not an error.
    HWND dialog = findMainDialog();
    const bool shown = dialog != nullptr && IsWindowVisible(dialog);
    printLine(shown ? L"shown" : L"not shown");
    return shown ? 0 : 1;
}

int clickControl(const Args& args) {
    HWND dialog = requireMainDialog();
    if (dialog == nullptr) return 1;
    HWND control = GetDlgItem(dialog, intArg(args, 0, kUpdateButtonId));
    if (control == nullptr) return 1;
    // Posted: a handler that opens a modal box would block a sent click.
    PostMessageW(control, BM_CLICK, 0, 0);
    return 0;
}

int clickVersionLink(const Args&) {
    HWND dialog = requireMainDialog();
    if (dialog == nullptr) return 1;
    HWND link = GetDlgItem(dialog, kVersionLinkId);
    RECT client{};
    GetClientRect(link, &client);
    // Halfway across the first line: on the text whether the control draws it right-aligned (as asked)
    // or left-aligned (as Wine does).
    const LPARAM point = MAKELPARAM((client.right - client.left) / 2, 6);
    // The point is relative to the link's own client area: a link 200 pixels wide is clicked at x
    // 100, y 6. Button down and up together make the click.
    PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(link, WM_LBUTTONUP, 0, point);
    return 0;
}

int pressEscape(const Args&) {
    HWND dialog = requireMainDialog();
    if (dialog == nullptr) return 1;
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the size is set beforehand.
    info.cbSize = sizeof(info);
    HWND target = dialog;
    // Real keystrokes go to the control with the focus, so the posted ones do too; the dialog
    // itself is the fallback when there is no focus.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus != nullptr) {
        target = info.hwndFocus;
    }
    // The last argument is laid out as for a real key: repeat count 1 and scan code 1. The release
    // also sets the top two bits, for a key that was down and is now going up.
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
    return 0;
}

int waitMessageBox(const Args& args) {
    HWND box = waitFor(secondsArg(args, 0, 10), [] { return findMessageBox(findMainDialog()); });
    if (box == nullptr) {
        printLine(L"error: no message box appeared");
        return 1;
    }
    printLine(boxLine(box));
    return 0;
}

int answerMessageBox(const Args& args) {
    HWND box = findMessageBox(findMainDialog());
    if (box == nullptr) {
        printLine(L"error: no message box");
        return 1;
    }
    HWND button = GetDlgItem(box, intArg(args, 0, IDOK));
    if (button == nullptr) {
        printLine(L"error: the message box has no such button");
        return 1;
    }
    PostMessageW(button, BM_CLICK, 0, 0);
    // Done when that box has gone, so that the next command does not find it again.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (IsWindow(box) && IsWindowVisible(box) && GetTickCount64() < deadline) Sleep(kPollMs);
    // Gives 1 when the box is still visible after the 10 seconds, for instance because the button
    // is disabled.
    return IsWindow(box) && IsWindowVisible(box) ? 1 : 0;
}

int watchUntilMessageBox(const Args& args) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(secondsArg(args, 0, 60) * 1000.0);
    // The first round must print all three values, so each starts at something that cannot be a
    // normal reading. An empty string would not do for the status, which may really be empty.
    std::wstring lastStatus = L"\x1";
    std::wstring lastButtons;
    int lastProgress = -1;
    for (;;) {
        HWND dialog = findMainDialog();
        if (dialog == nullptr) {
            printLine(L"gone");
            return 1;
        }
        const std::wstring status = windowText(GetDlgItem(dialog, kStatusId));
        if (status != lastStatus) printLine(L"status " + status);
        lastStatus = status;
        const int progress = progressOf(dialog);
        if (progress != lastProgress) printLine(L"progress " + std::to_wstring(progress));
        lastProgress = progress;
        const std::wstring buttons = buttonsLine(dialog);
        if (buttons != lastButtons) printLine(L"buttons " + buttons);
        lastButtons = buttons;
        // Looked for after the readings, so that changes seen in the same round are printed before
        // the box line that ends the watch.
        if (HWND box = findMessageBox(dialog)) {
            printLine(L"box " + boxLine(box));
            return 0;
        }
        // Checked at the end of a round, so even a time of 0 prints one full set of readings.
        if (GetTickCount64() >= deadline) {
            printLine(L"timeout");
            return 1;
        }
        Sleep(kPollMs);
    }
}

int waitGone(const Args& args) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(secondsArg(args, 0, 10) * 1000.0);
    // Also succeeds at once when there was no main window to begin with.
    while (findMainDialog() != nullptr) {
        if (GetTickCount64() >= deadline) {
            printLine(L"error: the main window is still there");
            return 1;
        }
        Sleep(kPollMs);
    }
    return 0;
}

namespace {

int postToDialog(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND dialog = requireMainDialog();
    if (dialog == nullptr) return 1;
    // Success means only that the message was queued, not that the window has handled it.
    return PostMessageW(dialog, message, wParam, lParam) ? 0 : 1;
}

// Sends as the system does, waiting for the answer at most seconds; false when it did not come.
bool sendToDialog(UINT message, WPARAM wParam, LPARAM lParam, double seconds, DWORD_PTR& result) {
    HWND dialog = requireMainDialog();
    if (dialog == nullptr) return false;
    // A return of 0 means a timeout or a failure; the window's own answer is in result. The two
    // must stay apart, because an answer of 0 is valid, as in a refused end of session.
    if (SendMessageTimeoutW(dialog, message, wParam, lParam, SMTO_NORMAL, static_cast<UINT>(seconds * 1000.0),
                            &result) == 0) {
        printLine(L"error: no answer");
        return false;
    }
    return true;
}

}  // namespace

int postClose(const Args&) { return postToDialog(WM_CLOSE, 0, 0); }

int postSysClose(const Args&) { return postToDialog(WM_SYSCOMMAND, SC_CLOSE, 0); }

int postCommand(const Args& args) {
    // The ID goes in the low word and the notification in the high word, as from a real button,
    // but the last argument is 0 where a button would pass its handle.
    return postToDialog(WM_COMMAND, MAKEWPARAM(intArg(args, 0, IDCANCEL), BN_CLICKED), 0);
}

int queryEndSession(const Args&) {
    DWORD_PTR result = 0;
    if (!sendToDialog(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, 10, result)) return 1;
    printLine(result != 0 ? L"1" : L"0");
    return 0;
}

int endSession(const Args& args) {
    DWORD_PTR result = 0;
    // Taken before the window is looked up, so the printed time includes that search. The tick
    // count moves in steps of roughly 10 to 16 ms, so short answers can print as 0.
    const ULONGLONG start = GetTickCount64();
    if (!sendToDialog(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, secondsArg(args, 0, 120), result)) return 1;
    printLine(std::to_wstring(GetTickCount64() - start));
    return 0;
}

}  // namespace driver
