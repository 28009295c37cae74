#include <cstdlib>

#include "package/trusted_keys.h"

namespace qzn {

std::wstring trustedKeysFolder(const std::optional<std::wstring>& given) {
    if (given) return *given;
    const wchar_t* variable = _wgetenv(L"QZN900_TRUSTED_KEYS");
    if (variable != nullptr && *variable != L'\0') return variable;
    // Where only administrators write by default: never beside the program, where packages lie.
    const wchar_t* programData = _wgetenv(L"ProgramData");
    const std::wstring root = programData != nullptr && *programData != L'\0' ? programData : L"C:\\ProgramData";
    return root + L"\\qzn900-update\\trusted-keys";
}

}  // namespace qzn
