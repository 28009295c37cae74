/*
 * Picks the key folder: a given one wins even if empty, while an empty variable counts as unset.
 */
#include <cstdlib>

#include "package/trusted_keys.h"
#include "platform/text_convert.h"

namespace qzn {

std::wstring trustedKeysFolder(const std::optional<std::wstring>& given) {
    if (given) return *given;
    const char* variable = std::getenv(kTrustedKeysVariable);
    if (variable != nullptr && *variable != '\0') return utf8ToWide(variable);
    return L"/etc/qzn900-update/trusted-keys";
}

}  // namespace qzn
