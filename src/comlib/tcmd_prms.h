#pragma once
// The named parameters of a command, kept as the raw bytes that travel in a T-frame and read on demand
// as text, as an integer or, for "STATUS", as a pair of numbers.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comlib/comlib_errors.h"

namespace com::orvek {

using Bytes = std::vector<std::uint8_t>;

class TcmdPrms {
public:
    // std::string compares its characters as unsigned bytes, and a key before every longer key that
    // begins with it: the order in which parameters go into a request.
    using Map = std::map<std::string, Bytes>;

    void clear() { m_values.clear(); }
    // Replaces the value of a key that is already present.
    void set(const std::string& key, Bytes value) { m_values[key] = std::move(value); }
    // The value of key, or null.
    const Bytes* find(const std::string& key) const;
    bool empty() const { return m_values.empty(); }
    std::size_t size() const { return m_values.size(); }
    const Map& entries() const { return m_values; }
    Map::const_iterator begin() const { return m_values.begin(); }
    Map::const_iterator end() const { return m_values.end(); }
    bool operator==(const TcmdPrms& other) const = default;

    // The value's bytes up to the first zero byte; null when the key is absent.
    std::shared_ptr<std::string> getString(const std::string& key) const;
    // The value as an optionally signed decimal int, clamped to the int range; null when the key is
    // absent or the text is not such a number.
    std::shared_ptr<int> getInt(const std::string& key) const;
    // The two numbers of the nine-character "STATUS" text "dddd?dddd"; throws makeError(1 to 4).
    std::pair<std::uint16_t, std::uint16_t> getStatusValues(const ErrorFactory& makeError) const;

private:
    Map m_values;
};

// *value, or fallback when value is null.
std::string valueOr(const std::shared_ptr<std::string>& value, const std::string& fallback);
// A non-empty run of the ASCII digits 0 to 9 up to the terminating NUL; false for null.
bool isDigits(const char* text);

}  // namespace com::orvek
