#pragma once
// Answer frames written out by hand for the tests, independent of the library's own frame code.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace comlib_test {

using Bytes = std::vector<std::uint8_t>;
using Fields = std::vector<std::pair<std::string, std::string>>;

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// name ":" then key "=" u16 length value for each field, in the given order.
inline Bytes payloadOf(const std::string& name, const Fields& fields) {
    Bytes payload = bytesOf(name + ":");
    for (const auto& [key, value] : fields) {
        payload.insert(payload.end(), key.begin(), key.end());
        payload.push_back('=');
        payload.push_back(static_cast<std::uint8_t>(value.size() & 0xFF));
        payload.push_back(static_cast<std::uint8_t>(value.size() >> 8));
        payload.insert(payload.end(), value.begin(), value.end());
    }
    return payload;
}

// A T-frame of type '1', '2', '4' or 'E' around payload, with the right length and checksum.
inline Bytes frameOf(char type, const Bytes& payload) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : payload) sum += b;
    const auto length = static_cast<std::uint32_t>(payload.size());
    int width = type == '1' ? 1 : type == '2' ? 2 : 4;
    Bytes frame{'T', static_cast<std::uint8_t>(type)};
    for (int i = 0; i < width; ++i) frame.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    frame.insert(frame.end(), payload.begin(), payload.end());
    const int sumWidth = type == 'E' ? 0 : width;
    for (int i = 0; i < sumWidth; ++i) frame.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
    return frame;
}

inline Bytes answerOf(const std::string& name, const Fields& fields, char type = '2') {
    return frameOf(type, payloadOf(name, fields));
}

// A healthy unit's answer: STATUS "0002-0000" followed by fields.
inline Bytes successAnswer(const std::string& name, Fields fields = {}) {
    fields.insert(fields.begin(), {"STATUS", "0002-0000"});
    return answerOf(name, fields);
}

}  // namespace comlib_test

namespace comlib_test {
// A text of every character of a literal, zero bytes included.
template <std::size_t N>
std::string raw(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}
}  // namespace comlib_test
