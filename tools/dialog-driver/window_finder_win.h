#pragma once
// Finds the update program's windows from another process: the main dialog (the dialog that holds the
// Update button and the Version link) and the message boxes of the same process.
#include <windows.h>

#include <string>

namespace driver {

// The main dialog, shown or not; null when there is none.
HWND findMainDialog();
// A visible message box of the process that owns mainDialog (of any process when mainDialog is null).
HWND findMessageBox(HWND mainDialog);

std::wstring windowText(HWND window);
std::wstring className(HWND window);
// The message box's prompt: its static text with id 0xFFFF.
std::wstring messageBoxText(HWND box);

}  // namespace driver
