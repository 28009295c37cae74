#include "protocol/answer_fields.h"

#include <climits>
#include <cstring>

#include "platform/text_convert.h"
#include "protocol/frame_layout.h"

namespace qzn {
namespace {

// "T", the type and the length, never examined.
constexpr auto kAnswerHeaderSize = static_cast<std::int32_t>(kUpdateFrameLayout.headerSize());
constexpr std::int32_t kMaxNameLength = 128;

// One "%d" of scanf: blanks, an optional sign, at least one digit. Saturates instead of overflowing.
bool scanInt(std::wstring_view text, std::size_t& i, std::int64_t& value) {
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return false;
    value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        if (value <= INT32_MAX) value = value * 10 + (text[i] - L'0');
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return true;
}

}  // namespace

std::int32_t findAnswerField(const std::uint8_t* answer, std::int32_t n, std::string_view key,
                             std::vector<std::uint8_t>& out) {
    if (answer == nullptr || n <= kAnswerHeaderSize) return -1;
    const auto end = static_cast<std::size_t>(n);

    std::size_t pos = kAnswerHeaderSize;
    while (pos < end && answer[pos] != ':') ++pos;
    if (pos >= end) return -1;
    std::size_t fieldStart = pos + 1;

    while (fieldStart < end) {
        const auto* found = static_cast<const std::uint8_t*>(std::memchr(answer + fieldStart, '=', end - fieldStart));
        if (found == nullptr) return -1;
        const auto equals = static_cast<std::size_t>(found - answer);
        const std::size_t nameLength = equals - fieldStart;
        // A name this long is outside the format; so are length bytes cut off by the end.
        if (nameLength > kMaxNameLength || equals + 3 > end) return -1;
        const std::size_t valueLength = answer[equals + 1] | (answer[equals + 2] << 8);
        const std::size_t valueStart = equals + 3;
        if (nameLength >= key.size() && std::memcmp(answer + fieldStart, key.data(), key.size()) == 0) {
            if (valueLength > end - valueStart) return -1;  // declared value runs past the answer
            out.assign(answer + valueStart, answer + valueStart + valueLength);
            return static_cast<std::int32_t>(valueLength);
        }
        // Skip the whole value, so an "=" inside it is never taken for a separator.
        if (valueLength >= end - valueStart) return -1;
        fieldStart = valueStart + valueLength;
    }
    return -1;
}

std::int32_t getAnswerField(const std::uint8_t* answer, std::int32_t n, std::string_view key, std::wstring& out) {
    std::vector<std::uint8_t> value;
    if (findAnswerField(answer, n, key, value) < 1) return -1;
    const auto* bytes = reinterpret_cast<const char*>(value.data());
    const std::size_t textLength = strnlen(bytes, value.size());
    out = ansiToWide(std::string_view(bytes, textLength));
    return 0;
}

std::int32_t checkAnswerStatus(const std::uint8_t* answer, std::int32_t n) {
    std::wstring status;
    if (getAnswerField(answer, n, "STATUS", status) != 0) return -1;

    // "%d-%d": the hyphen must follow the first number directly.
    std::size_t i = 0;
    std::int64_t first = 0;
    std::int64_t second = 0;
    if (!scanInt(status, i, first) || i >= status.size() || status[i] != L'-') return -2;
    ++i;
    if (!scanInt(status, i, second)) return -2;

    if (second == 0) return 0;
    std::int64_t code = first * 1000 + second;
    // A failed answer must never read as success, nor overflow: 1 and -1000 would otherwise give 0.
    if (code == 0) return -2;
    if (code > INT32_MAX) code = INT32_MAX;
    if (code < INT32_MIN) code = INT32_MIN;
    return static_cast<std::int32_t>(code);
}

}  // namespace qzn
