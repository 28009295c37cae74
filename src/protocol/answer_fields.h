#pragma once
// Reading the unit's answers on both channels: the fields of a payload, fields by name and the STATUS
// verdict. Nothing outside the bytes given is ever read, whatever lengths the answer declares.
//
// The fields are read by one rule on both channels (readPayloadField). What each channel makes of them
// differs: the update link takes the first field whose name begins with a key, and its STATUS is
// "%d-%d" (checkAnswerStatus); the command channel keeps every field by its whole name and rejects a
// malformed one, and its STATUS is the fixed "dddd?dddd" (readCommandStatus).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qzn {

// The field that starts at `at` among bytes [0, end): its name up to the "=", then the value's length
// (u16, little-endian) and the value.
struct PayloadField {
    enum class Shape {
        Whole,      // name, length and value all lie before end
        NoEquals,   // no "=" before end
        LengthCut,  // the two length bytes do not fit before end
        ValueCut,   // the declared value runs past end
    };
    Shape shape = Shape::NoEquals;
    std::size_t nameAt = 0;
    std::size_t nameSize = 0;   // all but NoEquals
    std::size_t valueAt = 0;    // Whole and ValueCut
    std::size_t valueSize = 0;  // Whole and ValueCut: the declared length
    // Where the field behind a whole one starts.
    std::size_t next() const { return valueAt + valueSize; }
};
PayloadField readPayloadField(const std::uint8_t* bytes, std::size_t at, std::size_t end);

// Value length V of the first field whose name begins with key, with its V bytes in out; -1 when no
// field matches (or the answer is malformed: a value running past n, a name over 128 bytes, n < 5).
std::int32_t findAnswerField(const std::uint8_t* answer, std::int32_t n, std::string_view key,
                             std::vector<std::uint8_t>& out);
// 0 with the value as text (up to its first zero byte, from the ANSI code page) in out; -1 when the
// field is missing or empty, out untouched.
std::int32_t getAnswerField(const std::uint8_t* answer, std::int32_t n, std::string_view key, std::wstring& out);
// 0 success; -1 no STATUS; -2 STATUS not two numbers "%d-%d"; otherwise first * 1000 + second.
std::int32_t checkAnswerStatus(const std::uint8_t* answer, std::int32_t n);

// The command channel's STATUS text "dddd?dddd": four digits, any separator, four digits. 0 with the two
// numbers, or what is wrong: 2 not nine characters, 3 the first four not digits, 4 the last four not.
std::int32_t readCommandStatus(std::string_view text, std::uint16_t& first, std::uint16_t& second);

}  // namespace qzn
