/*
 * Runs a modal dialog and routes its window messages to the C++ object behind it. DoModal hands
 * the object's address to dialogProc, which stores it in the window at WM_INITDIALOG and looks it
 * up there for later messages. handleMessage asks the message map first and falls back to OnOK and
 * OnCancel only for clicks that no entry answered.
 */
#include "modal_dialog_win.h"

#include "resource_source_win.h"

namespace qzn {

namespace {

// Messages whose handler result is the dialog procedure's own return value instead of DWLP_MSGRESULT.
bool returnsResultDirectly(UINT message) {
    switch (message) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

}  // namespace

ModalDialog::ModalDialog(UINT templateId, HWND parent) : m_templateId(templateId), m_parent(parent) {}

INT_PTR ModalDialog::DoModal() {
    return DialogBoxParamW(currentResourceInstance(), MAKEINTRESOURCEW(m_templateId), m_parent, &dialogProc,
                           reinterpret_cast<LPARAM>(this));
}

void ModalDialog::EndDialog(INT_PTR result) { ::EndDialog(m_hWnd, result); }

BOOL ModalDialog::OnInitDialog() {
    DoDataExchange();
    return TRUE;
}

void ModalDialog::OnOK() { EndDialog(IDOK); }

void ModalDialog::OnCancel() { EndDialog(IDCANCEL); }

void ModalDialog::setItemText(int id, const std::wstring& text) { SetDlgItemTextW(m_hWnd, id, text.c_str()); }

std::wstring ModalDialog::itemText(int id) const {
    HWND control = item(id);
    const int length = GetWindowTextLengthW(control);
    if (length <= 0) return {};
    // GetWindowTextW also writes a terminator, so a text of 5 characters needs a buffer of 6.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), length + 1);
    // The copied count sets the final size: it leaves out the terminator, and GetWindowTextLengthW
    // may have reported more than the text holds.
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

void ModalDialog::enableItem(int id, bool enabled) { EnableWindow(item(id), enabled ? TRUE : FALSE); }

void ModalDialog::setWindowText(const std::wstring& text) { SetWindowTextW(m_hWnd, text.c_str()); }

INT_PTR CALLBACK ModalDialog::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<ModalDialog*>(lParam);
        // The pointer and m_hWnd must be in place before OnInitDialog, which reaches its controls
        // through the handle and can cause messages that come back here.
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        self->m_hWnd = window;
        return self->OnInitDialog();
    }
    auto* self = reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) return FALSE;  // messages before WM_INITDIALOG (WM_SETFONT)
    return self->handleMessage(message, wParam, lParam);
}

INT_PTR ModalDialog::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (const MessageResult result = m_messageMap.dispatch(message, wParam, lParam)) {
        if (returnsResultDirectly(message)) return static_cast<INT_PTR>(*result);
        // For other messages the return value only says "handled", and the result itself travels
        // in DWLP_MSGRESULT. It is stored after the handler has run, because messages nested
        // inside the handler may set the same slot.
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, *result);
        return TRUE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
            case IDOK:
                OnOK();
                return TRUE;
            case IDCANCEL:
                OnCancel();
                return TRUE;
            default:
                break;
        }
    }
    return FALSE;
}

}  // namespace qzn
