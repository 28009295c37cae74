#pragma once
// A dialog's message map: which handler answers which window message, button click or notification.
#include <windows.h>

#include <functional>
#include <optional>
#include <vector>

namespace qzn {

// A handler's result, or nothing to let the dialog's default processing run.
using MessageResult = std::optional<LRESULT>;

class MessageMap {
public:
    using MessageHandler = std::function<MessageResult(WPARAM, LPARAM)>;
    using CommandHandler = std::function<void()>;
    using NotifyHandler = std::function<LRESULT(NMHDR&)>;

    void onMessage(UINT message, MessageHandler handler);
    // WM_COMMAND from control id with the given notification code (BN_CLICKED for a button).
    void onCommand(int controlId, WORD notifyCode, CommandHandler handler);
    // WM_NOTIFY from control id with the given code (NM_CLICK for a link).
    void onNotify(int controlId, UINT notifyCode, NotifyHandler handler);

    // The first matching entry's result; nothing when no entry matches or the handler declines.
    MessageResult dispatch(UINT message, WPARAM wParam, LPARAM lParam) const;

private:
    struct Entry {
        UINT message;
        int controlId;   // WM_COMMAND / WM_NOTIFY only
        UINT code;       // WM_COMMAND / WM_NOTIFY only
        MessageHandler handler;
    };
    std::vector<Entry> m_entries;
};

}  // namespace qzn
