/*
 * Keeps claims as keys in a mutex-guarded set; each Held removes its key when destroyed. Also
 * turns a key into a lock file name.
 */
#include "platform/unit_claim.h"

#include <cstdio>

namespace qzn {

class ProcessUnitClaims::Held final : public UnitClaim {
public:
    Held(ProcessUnitClaims& owner, std::wstring key) : m_owner(owner), m_key(std::move(key)) {}
    ~Held() override {
        std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_held.erase(m_key);
    }

private:
    // A reference, so the claims object must outlive every claim it gave out.
    ProcessUnitClaims& m_owner;
    std::wstring m_key;
};

ClaimAttempt ProcessUnitClaims::claim(const std::wstring& key) {
    std::lock_guard lock(m_mutex);
    ClaimAttempt attempt;
    // Testing and taking are one insert under the lock, so two threads cannot both win a key.
    if (!m_held.insert(key).second) {
        attempt.holder = currentProcessId();
        return attempt;
    }
    attempt.claim = std::make_unique<Held>(*this, key);
    return attempt;
}

std::wstring claimFileName(const std::wstring& key) {
    std::wstring name = L"qzn900-update-unit-";
    for (const wchar_t c : key) {
        const bool plain = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        if (plain) {
            name += c;
            continue;
        }
        wchar_t code[16] = {};
        // "-" becomes "_2D_"; "_" itself becomes "_5F_".
        std::swprintf(code, 16, L"_%X_", static_cast<unsigned>(c));
        name += code;
    }
    return name + L".lock";
}

}  // namespace qzn
