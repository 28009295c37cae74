#pragma once
// Reading the unit's answers: fields by name and the STATUS verdict. The answer is the n bytes of one
// read; nothing outside them is ever read, whatever lengths the answer declares.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qzn {

// Value length V of the first field whose name begins with key, with its V bytes in out; -1 when no
// field matches (or the answer is malformed: a value running past n, a name over 128 bytes, n < 5).
std::int32_t findAnswerField(const std::uint8_t* answer, std::int32_t n, std::string_view key,
                             std::vector<std::uint8_t>& out);
// 0 with the value as text (up to its first zero byte, from the ANSI code page) in out; -1 when the
// field is missing or empty, out untouched.
std::int32_t getAnswerField(const std::uint8_t* answer, std::int32_t n, std::string_view key, std::wstring& out);
// 0 success; -1 no STATUS; -2 STATUS not two numbers "%d-%d"; otherwise first * 1000 + second.
std::int32_t checkAnswerStatus(const std::uint8_t* answer, std::int32_t n);

}  // namespace qzn
