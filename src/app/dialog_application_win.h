#pragma once
// The application object of a dialog-based program: runs InitInstance once and owns the message-box
// routine that every box of the program goes through.
#include <windows.h>

#include <atomic>
#include <string>

namespace qzn {

class DialogApplication {
public:
    DialogApplication();
    virtual ~DialogApplication() = default;
    DialogApplication(const DialogApplication&) = delete;
    DialogApplication& operator=(const DialogApplication&) = delete;

    // Runs InitInstance; the program ends when it returns (no message loop follows a dialog).
    int run();

    virtual bool InitInstance() = 0;
    // Every message box of the program. Any thread may call it; the box is owned by the main window.
    virtual int DoMessageBox(const std::wstring& prompt, UINT type, UINT helpId = 0);

    void setMainWindow(HWND window) { m_mainWindow.store(window); }
    HWND mainWindow() const { return m_mainWindow.load(); }

protected:
    // The platform's box: the given caption, the caller's prompt and type, a default icon where the type
    // names none.
    int showMessageBox(const std::wstring& caption, const std::wstring& prompt, UINT type);

    const std::wstring& applicationName() const { return m_applicationName; }

private:
    std::wstring m_applicationName;  // the executable's base name
    std::atomic<HWND> m_mainWindow{nullptr};
};

}  // namespace qzn
