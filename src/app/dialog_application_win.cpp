/*
 * Supplies the start-up and message-box code shared by dialog programs, with the executable's name
 * as the default caption.
 */
#include "dialog_application_win.h"

#include "message_box_style_win.h"

namespace qzn {

namespace {

std::wstring executableBaseName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path);
    const auto slash = name.find_last_of(L"\\/");
    // The folder goes first, so that a dot in a folder name is not taken for the extension's.
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    const auto dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    return name;
}

}  // namespace

DialogApplication::DialogApplication() : m_applicationName(executableBaseName()) {}

// The result of InitInstance does not reach the exit code, which is 0 either way.
int DialogApplication::run() {
    InitInstance();
    return 0;
}

int DialogApplication::DoMessageBox(const std::wstring& prompt, UINT type, UINT /*helpId*/) {
    return showMessageBox(m_applicationName, prompt, type);
}

int DialogApplication::showMessageBox(const std::wstring& caption, const std::wstring& prompt, UINT type) {
    HWND owner = mainWindow();
    // MessageBoxW fails without showing anything when its owner is a destroyed window, so a stale
    // handle is replaced by none.
    if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
    return MessageBoxW(owner, prompt.c_str(), caption.c_str(), withDefaultIcon(type));
}

}  // namespace qzn
