/*
 * Three maps under one mutex record which key holds a port, which key is looking at it, and where
 * each key last answered. A search brackets its exchange with beginLook and endLook; when its own
 * unit answered, endLook turns the look into a hold under one lock, so no other search gets in
 * between. Keys are compared as given, so they must already be in serialKey's form.
 */
#include "updater/unit_ports.h"

#include <cwctype>

namespace qzn {

std::wstring serialKey(std::wstring_view serial) {
    std::wstring key;
    for (const wchar_t c : serial) {
        // Only leading zeros go: "00a0" becomes "A0".
        if (key.empty() && c == L'0') continue;
        key += static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    // All zeros is the serial 0, not no serial.
    if (key.empty() && !serial.empty()) key = L"0";
    return key;
}

void UnitPorts::hold(std::int32_t port, const std::wstring& key) {
    std::lock_guard lock(m_mutex);
    // A key holds at most one port; heldBy returns the first match and relies on this.
    std::erase_if(m_holders, [&key](const auto& entry) { return entry.second == key; });
    m_holders[port] = key;
    m_seen[key] = port;
}

bool UnitPorts::beginLook(std::int32_t port, const std::wstring& key) {
    std::lock_guard lock(m_mutex);
    const auto holder = m_holders.find(port);
    if (holder != m_holders.end() && holder->second != key) return false;
    // Even the same key is refused a second look, because endLook erases the port's entry whoever
    // made it.
    if (m_lookers.count(port) != 0) return false;
    m_lookers[port] = key;
    return true;
}

bool UnitPorts::lookedAtByAnother(std::int32_t port, const std::wstring& key) const {
    std::lock_guard lock(m_mutex);
    const auto holder = m_holders.find(port);
    if (holder != m_holders.end() && holder->second != key) return false;
    const auto looker = m_lookers.find(port);
    return looker != m_lookers.end() && looker->second != key;
}

void UnitPorts::endLook(std::int32_t port, const std::wstring& key, const std::wstring& answered) {
    std::lock_guard lock(m_mutex);
    m_lookers.erase(port);
    if (answered.empty()) return;
    m_seen[answered] = port;
    if (answered != key) return;
    std::erase_if(m_holders, [&key](const auto& entry) { return entry.second == key; });
    m_holders[port] = key;
}

std::int32_t UnitPorts::heldBy(const std::wstring& key) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [port, holder] : m_holders) {
        if (holder == key) return port;
    }
    return 0;
}

std::int32_t UnitPorts::lastSeen(const std::wstring& key) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [port, holder] : m_holders) {
        if (holder == key) return port;
    }
    const auto seen = m_seen.find(key);
    return seen == m_seen.end() ? 0 : seen->second;
}

void UnitPorts::release(const std::wstring& key) {
    std::lock_guard lock(m_mutex);
    // m_seen stays, so lastSeen still gives the old port.
    std::erase_if(m_holders, [&key](const auto& entry) { return entry.second == key; });
}

}  // namespace qzn
