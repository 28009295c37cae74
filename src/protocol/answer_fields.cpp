/*
 * Walks the name=value fields of an answer held in memory and turns its STATUS text into a number.
 * readPayloadField measures one field without copying it; findAnswerField steps from field to
 * field with it, getAnswerField makes the value found into text, and checkAnswerStatus parses that
 * text with scanInt. readCommandStatus stands apart and takes text that has already been
 * extracted. Nothing is kept between calls.
 */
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
        // Growth stops once the value passes INT32_MAX, so it stays far inside 64 bits, yet the
        // remaining digits are still consumed and i ends behind the whole number.
        if (value <= INT32_MAX) value = value * 10 + (text[i] - L'0');
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return true;
}

}  // namespace

PayloadField readPayloadField(const std::uint8_t* bytes, std::size_t at, std::size_t end) {
    PayloadField field;
    if (at >= end) return field;
    const auto* found = static_cast<const std::uint8_t*>(std::memchr(bytes + at, '=', end - at));
    if (found == nullptr) return field;
    const auto equals = static_cast<std::size_t>(found - bytes);
    field.nameAt = at;
    field.nameSize = equals - at;
    // The count includes the "=" itself, so 3 means "=" plus both length bytes.
    if (end - equals < 3) {
        field.shape = PayloadField::Shape::LengthCut;
        return field;
    }
    field.valueAt = equals + 3;
    // Low byte first: the bytes 05 01 give 5 + 256 = 261.
    field.valueSize = bytes[equals + 1] | (std::size_t{bytes[equals + 2]} << 8);
    // Compared by subtraction: valueAt is at most end here, so the difference cannot wrap.
    field.shape = field.valueSize > end - field.valueAt ? PayloadField::Shape::ValueCut : PayloadField::Shape::Whole;
    return field;
}

std::int32_t findAnswerField(const std::uint8_t* answer, std::int32_t n, std::string_view key,
                             std::vector<std::uint8_t>& out) {
    // This also turns away a negative n before the cast below would make it a huge size.
    if (answer == nullptr || n <= kAnswerHeaderSize) return -1;
    const auto end = static_cast<std::size_t>(n);

    // The fields begin behind the first ":", which ends the command name.
    std::size_t pos = kAnswerHeaderSize;
    while (pos < end && answer[pos] != ':') ++pos;
    if (pos >= end) return -1;
    std::size_t fieldStart = pos + 1;

    while (fieldStart < end) {
        const PayloadField field = readPayloadField(answer, fieldStart, end);
        if (field.shape == PayloadField::Shape::NoEquals) return -1;
        // A name this long is outside the format; so are length bytes cut off by the end.
        if (field.nameSize > kMaxNameLength || field.shape == PayloadField::Shape::LengthCut) return -1;
        // Only the beginning must match: the key "STATUS" also takes a field named "STATUS2" if
        // that comes first. The size test keeps memcmp inside the name.
        if (field.nameSize >= key.size() && std::memcmp(answer + fieldStart, key.data(), key.size()) == 0) {
            if (field.shape == PayloadField::Shape::ValueCut) return -1;  // declared value runs past the answer
            out.assign(answer + field.valueAt, answer + field.next());
            return static_cast<std::int32_t>(field.valueSize);
        }
        // Skip the whole value, so an "=" inside it is never taken for a separator.
        if (field.shape == PayloadField::Shape::ValueCut || field.next() >= end) return -1;
        fieldStart = field.next();
    }
    return -1;
}

std::int32_t getAnswerField(const std::uint8_t* answer, std::int32_t n, std::string_view key, std::wstring& out) {
    std::vector<std::uint8_t> value;
    // Below 1 covers both the missing field (-1) and the empty value (0).
    if (findAnswerField(answer, n, key, value) < 1) return -1;
    const auto* bytes = reinterpret_cast<const char*>(value.data());
    // The value carries no terminator of its own, so the search for a zero byte is bounded by its
    // size.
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

    // The second number alone decides success: "5-0" gives 0, while "12-34" goes on to give 12034.
    if (second == 0) return 0;
    std::int64_t code = first * 1000 + second;
    // A failed answer must never read as success, nor overflow: 1 and -1000 would otherwise give 0.
    if (code == 0) return -2;
    if (code > INT32_MAX) code = INT32_MAX;
    if (code < INT32_MIN) code = INT32_MIN;
    return static_cast<std::int32_t>(code);
}

std::int32_t readCommandStatus(std::string_view text, std::uint16_t& first, std::uint16_t& second) {
    // The exact size keeps both substr calls in range; the fifth character is never looked at.
    if (text.size() != 9) return 2;
    const auto fourDigits = [](std::string_view digits, std::uint16_t& value) {
        value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            // Four digits reach 9999 at most, which fits 16 bits.
            value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
        }
        return true;
    };
    // The outputs are written while parsing, so they hold meaningful numbers only when 0 is
    // returned: "12a4" leaves 12 in first.
    if (!fourDigits(text.substr(0, 4), first)) return 3;
    if (!fourDigits(text.substr(5, 4), second)) return 4;
    return 0;
}

}  // namespace qzn
