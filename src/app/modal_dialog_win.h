#pragma once
// A modal dialog created from a template of the current resource source, with a message map.
#include <windows.h>

#include <string>

#include "message_map_win.h"

namespace qzn {

class ModalDialog {
public:
    explicit ModalDialog(UINT templateId, HWND parent = nullptr);
    virtual ~ModalDialog() = default;
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;

    // Runs the dialog until it ends; -1 when it could not be created (for example, no such template).
    INT_PTR DoModal();
    void EndDialog(INT_PTR result);
    HWND hwnd() const { return m_hWnd; }

protected:
    // Base initialisation: binds the controls (DoDataExchange). Returning TRUE gives the focus to the
    // default control.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange() {}
    // Button 1 (and Enter) and button 2 (and Escape): both end the dialog.
    virtual void OnOK();
    virtual void OnCancel();

    MessageMap& messageMap() { return m_messageMap; }

    HWND item(int id) const { return GetDlgItem(m_hWnd, id); }
    void setItemText(int id, const std::wstring& text);
    std::wstring itemText(int id) const;
    void enableItem(int id, bool enabled);
    void setWindowText(const std::wstring& text);

private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    HWND m_parent;
    HWND m_hWnd = nullptr;
    MessageMap m_messageMap;
};

}  // namespace qzn
