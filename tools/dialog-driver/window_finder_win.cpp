/*
 * Tells the dialogs on the desktop apart by the control ids they hold, listing the top-level
 * windows of class #32770 anew for each search. No handle is kept between calls, so one that a
 * caller holds goes stale when its window closes. Text is fetched with SendMessageW, which blocks
 * until the window's own thread answers.
 */
#include "window_finder_win.h"

#include <vector>

namespace driver {

namespace {

constexpr int kUpdateButtonId = 1000;
constexpr int kVersionLinkId = 1003;
constexpr int kMessageBoxTextId = 0xFFFF;

BOOL CALLBACK collectDialog(HWND window, LPARAM list) {
    if (className(window) == L"#32770") reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> topLevelDialogs() {
    std::vector<HWND> windows;
    EnumWindows(&collectDialog, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

DWORD processOf(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

}  // namespace

std::wstring windowText(HWND window) {
    // WM_GETTEXT, not GetWindowText: the latter does not read controls of another process.
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return {};
    // WM_GETTEXT counts the terminator in the size it is given: five characters need a buffer of
    // six, and the resize below drops the spare one.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

HWND findMainDialog() {
    for (HWND window : topLevelDialogs()) {
        if (GetDlgItem(window, kUpdateButtonId) != nullptr && GetDlgItem(window, kVersionLinkId) != nullptr) {
            return window;
        }
    }
    return nullptr;
}

HWND findMessageBox(HWND mainDialog) {
    const DWORD process = mainDialog != nullptr ? processOf(mainDialog) : 0;
    for (HWND window : topLevelDialogs()) {
        if (window == mainDialog || !IsWindowVisible(window)) continue;
        // Process 0 turns this filter off. A mainDialog already destroyed gives 0 too, since the
        // failed lookup leaves processOf's initial value.
        if (process != 0 && processOf(window) != process) continue;
        if (GetDlgItem(window, kMessageBoxTextId) == nullptr) continue;
        return window;
    }
    return nullptr;
}

std::wstring messageBoxText(HWND box) { return windowText(GetDlgItem(box, kMessageBoxTextId)); }

}  // namespace driver
