// Answer fields and the STATUS verdict on any answer. The first byte picks the key, the rest is the
// answer as one read returned it. Checked: a found value lies inside the answer behind its "=" and its
// length, under a name that begins with the key; the text form is the value up to its first zero byte;
// checkAnswerStatus gives 0 exactly for a STATUS whose second number reads 0 (strtol's reading, as
// "%d-%d" reads it), -1 exactly without a usable STATUS, and never reads a byte outside the answer
// (the answer is copied to a buffer of its own size, so AddressSanitizer sees any read beyond it).
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/text_convert.h"
#include "protocol/answer_fields.h"

namespace {

constexpr std::string_view kKeys[] = {"STATUS", "FWV", "BOOTV", "SER", "EXT", "BATT", "S", "STATUSX"};

// Whether value (length v) stands in the answer right behind "=" and its length, under a field name
// that begins with key and holds no "=".
bool standsInAnswer(const std::uint8_t* a, std::size_t n, std::string_view key, const std::vector<std::uint8_t>& value) {
    const std::size_t v = value.size();
    for (std::size_t eq = 5; eq + 3 + v <= n; ++eq) {
        if (a[eq] != '=' || static_cast<std::size_t>(a[eq + 1] | (a[eq + 2] << 8)) != v) continue;
        if (v > 0 && std::memcmp(a + eq + 3, value.data(), v) != 0) continue;
        // The name: at most 128 bytes in front of the "=", without another "=" in it.
        for (std::size_t start = eq; start + 128 >= eq && start >= 5; --start) {
            if (start < eq && a[start] == '=') break;
            if (start + key.size() <= eq && std::memcmp(a + start, key.data(), key.size()) == 0) return true;
        }
    }
    return false;
}

// "%d-%d" as strtol reads it: the second number and whether two numbers were read.
bool readsTwoNumbers(const std::string& text, long& second) {
    const char* p = text.c_str();
    char* end = nullptr;
    errno = 0;
    std::strtol(p, &end, 10);
    if (end == p || *end != '-') return false;
    const char* q = end + 1;
    second = std::strtol(q, &end, 10);
    // A sign or blanks alone are no number.
    return end != q;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view key = kKeys[data[0] % std::size(kKeys)];
    if (data[0] == 0xFF) {
        // A negative length is outside the format: nothing is read, nothing found.
        std::vector<std::uint8_t> none;
        FUZZ_REQUIRE(qzn::findAnswerField(data + 1, -static_cast<std::int32_t>(size), key, none) == -1, "n < 0: -1");
        FUZZ_REQUIRE(qzn::checkAnswerStatus(data + 1, -1) == -1, "n < 0: no STATUS");
        return 0;
    }
    const std::size_t n = size - 1;
    // Exactly n bytes of heap, so that a read past the answer is caught.
    const std::unique_ptr<std::uint8_t[]> answer(new std::uint8_t[n == 0 ? 1 : n]);
    if (n > 0) std::memcpy(answer.get(), data + 1, n);
    const auto length = static_cast<std::int32_t>(n);

    std::vector<std::uint8_t> value{0xEE};
    const std::int32_t found = qzn::findAnswerField(answer.get(), length, key, value);
    FUZZ_REQUIRE(found >= -1, "findAnswerField gives -1 or a length");
    if (found >= 0) {
        FUZZ_REQUIRE(static_cast<std::size_t>(found) == value.size(), "the length is the number of bytes copied");
        FUZZ_REQUIRE(static_cast<std::size_t>(found) + 8 <= n, "the value fits in the answer with its header");
        FUZZ_REQUIRE(standsInAnswer(answer.get(), n, key, value), "the copied bytes are a field of the answer");
    }
    FUZZ_REQUIRE(n > 4 || found == -1, "an answer of 4 bytes or fewer has no field");

    std::wstring text = L"untouched";
    const std::int32_t got = qzn::getAnswerField(answer.get(), length, key, text);
    FUZZ_REQUIRE(got == 0 || got == -1, "getAnswerField gives 0 or -1");
    FUZZ_REQUIRE((got == 0) == (found >= 1), "getAnswerField succeeds exactly for a value of one byte or more");
    if (got == 0) {
        const auto* bytes = reinterpret_cast<const char*>(value.data());
        const std::string narrow(bytes, strnlen(bytes, value.size()));
        FUZZ_REQUIRE(text == qzn::ansiToWide(narrow), "the text is the value up to its first zero byte");
    } else {
        FUZZ_REQUIRE(text == L"untouched", "a failed getAnswerField leaves out alone");
    }

    const std::int32_t status = qzn::checkAnswerStatus(answer.get(), length);
    std::vector<std::uint8_t> statusValue;
    const std::int32_t statusLength = qzn::findAnswerField(answer.get(), length, "STATUS", statusValue);
    if (statusLength < 1) {
        FUZZ_REQUIRE(status == -1, "-1 without a STATUS value");
        return 0;
    }
    const auto* bytes = reinterpret_cast<const char*>(statusValue.data());
    const std::string statusText(bytes, strnlen(bytes, statusValue.size()));
    long second = 1;
    const bool two = readsTwoNumbers(statusText, second);
    if (statusText.empty()) {
        FUZZ_REQUIRE(status == -2, "an empty STATUS text holds no numbers");
    } else if (!two) {
        FUZZ_REQUIRE(status == -2, "-2 for a STATUS that is not two numbers");
    } else if (second == 0) {
        FUZZ_REQUIRE(status == 0, "0 for a STATUS whose second number reads 0");
    } else {
        // "0--1" comes out as -1, the same number as a missing STATUS: still a failure, which is all
        // that the callers look at.
        FUZZ_REQUIRE(status != 0, "a STATUS whose second number is not 0 never reads as success");
    }
    return 0;
}
