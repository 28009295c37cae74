#pragma once
// The parsed control file UpDateMng.txt of an update package.
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace qzn {

inline constexpr wchar_t kControlFileName[] = L"UpDateMng.txt";

struct UpdateControl {
    std::wstring title;              // #T#: value + " " + text 500
    std::int32_t firmwareCode = 0;   // #N#, decimal, required non-zero
    std::wstring firmwareVersion;    // #V#
    std::int32_t firmwareX = 0;      // #X#, hexadecimal, required non-zero
    std::int32_t firmwareY = 0;      // #Y#, hexadecimal, required non-zero
    std::wstring firmwareFile;       // #F#, relative to the package directory
    std::wstring bootLoaderFile;     // #B#
    std::int32_t bootLoaderCode = 0; // #G#, decimal, required non-zero
    std::wstring bootLoaderVersion;  // #H#
    std::int32_t powerCheck = 0;     // #C#, decimal; non-zero: query the power source first
};

// The line that set a field last: its number (1-based; 0 when no line did) and its value text.
struct ControlLine {
    std::size_t number = 0;
    std::string value;
};

// Where the required numbers came from, so that a person can be told which line to mend.
struct RequiredNumberLines {
    ControlLine firmwareCode;    // #N#
    ControlLine firmwareX;       // #X#
    ControlLine firmwareY;       // #Y#
    ControlLine bootLoaderCode;  // #G#
};

// Reads dir/UpDateMng.txt into control. 0: read and every required number non-zero; -1: the file
// cannot be opened (control unchanged); -2: a required number is missing or zero.
int loadControlFile(const std::wstring& dir, UpdateControl& control);
// The same reading of the file's content, already in memory: 0 or -2. lines, when given, gets the
// lines that set the required numbers.
int parseControlFile(std::string_view content, UpdateControl& control, RequiredNumberLines* lines = nullptr);

}  // namespace qzn
