/*
 * Looks parameters up by key and converts their raw bytes only when asked. The typed readers build
 * on each other: find gives the bytes, getString cuts them at the first zero byte, and getInt and
 * getStatusValues interpret that text. An absent key travels up as null until getStatusValues
 * turns it into an error.
 */
#include "comlib/tcmd_prms.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "protocol/answer_fields.h"

namespace com::orvek {

namespace {

// atoi, with values beyond the int range held at its limits.
int clampedAtoi(const std::string& text) {
    // strtoll saturates too, so even a digit run beyond 64 bits ends at a limit: "99999999999"
    // gives 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

// The pointer leads into the map itself, so clear() leaves it dangling.
const Bytes* TcmdPrms::find(const std::string& key) const {
    const auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

std::shared_ptr<std::string> TcmdPrms::getString(const std::string& key) const {
    const Bytes* value = find(key);
    if (value == nullptr) return nullptr;
    const auto end = std::find(value->begin(), value->end(), std::uint8_t{0});
    return std::make_shared<std::string>(value->begin(), end);
}

std::shared_ptr<int> TcmdPrms::getInt(const std::string& key) const {
    const auto text = getString(key);
    if (!text) return nullptr;
    const char* digits = text->c_str();
    // One sign at most is skipped: "-12" passes, while "-", "+-5" and " 5" give null.
    if (*digits == '+' || *digits == '-') ++digits;
    if (!isDigits(digits)) return nullptr;
    return std::make_shared<int>(clampedAtoi(*text));
}

std::pair<std::uint16_t, std::uint16_t> TcmdPrms::getStatusValues(const ErrorFactory& makeError) const {
    const auto text = getString("STATUS");
    if (!text) throw makeError(1);
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    if (const std::int32_t wrong = qzn::readCommandStatus(*text, first, second); wrong != 0) throw makeError(wrong);
    return {first, second};
}

std::string valueOr(const std::shared_ptr<std::string>& value, const std::string& fallback) {
    return value ? *value : fallback;
}

bool isDigits(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

}  // namespace com::orvek
