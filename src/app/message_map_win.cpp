/*
 * Keeps the handlers in one list in registration order and walks it for an incoming message.
 * Commands and notifications are wrapped into the same shape as plain message handlers, so
 * dispatch ends in a single kind of call. The first matching entry decides, even when it declines:
 * a later entry for the same message is not tried.
 */
#include "message_map_win.h"

#include <utility>

namespace qzn {

void MessageMap::onMessage(UINT message, MessageHandler handler) {
    m_entries.push_back({message, 0, 0, std::move(handler)});
}

void MessageMap::onCommand(int controlId, WORD notifyCode, CommandHandler handler) {
    m_entries.push_back({WM_COMMAND, controlId, notifyCode, [h = std::move(handler)](WPARAM, LPARAM) {
                             h();
                             // Zero still counts as an answer, so the dialog's default processing
                             // is skipped for this command.
                             return MessageResult{0};
                         }});
}

void MessageMap::onNotify(int controlId, UINT notifyCode, NotifyHandler handler) {
    m_entries.push_back({WM_NOTIFY, controlId, notifyCode, [h = std::move(handler)](WPARAM, LPARAM lParam) {
                             // The dereference relies on dispatch, which passes over a null
                             // header.
                             return MessageResult{h(*reinterpret_cast<NMHDR*>(lParam))};
                         }});
}

MessageResult MessageMap::dispatch(UINT message, WPARAM wParam, LPARAM lParam) const {
    for (const Entry& entry : m_entries) {
        if (entry.message != message) continue;
        if (message == WM_COMMAND) {
            if (static_cast<int>(LOWORD(wParam)) != entry.controlId || HIWORD(wParam) != entry.code) continue;
        } else if (message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header == nullptr || static_cast<int>(header->idFrom) != entry.controlId ||
                header->code != entry.code) {
                continue;
            }
        }
        return entry.handler(wParam, lParam);
    }
    return std::nullopt;
}

}  // namespace qzn
