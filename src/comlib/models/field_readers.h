#pragma once
// How the setting commands read their answers: a missing or malformed field never fails.
#include <cstdint>
#include <string>

#include "comlib/tcmd_prms.h"

namespace com::orvek {

// The field's int value, 0 when it is absent or no optionally signed decimal number.
inline int intField(const TcmdPrms& prms, const std::string& key) {
    const auto value = prms.getInt(key);
    return value ? *value : 0;
}

// The field's text up to its first NUL, empty when it is absent.
inline std::string textField(const TcmdPrms& prms, const std::string& key) {
    return valueOr(prms.getString(key), "");
}

// A unit answers success with the status 2 and 0.
inline bool isStatusSuccess(std::uint16_t first, std::uint16_t second) {
    return static_cast<std::int32_t>(first) * 10000 + static_cast<std::int32_t>(second) == 20000;
}

}  // namespace com::orvek
