#pragma once
// The checksum file SHA256SUMS that may lie beside the control file, in the form sha256sum writes and
// reads: "<64 hex digits>  <name>" (text mode) or "<64 hex digits> *<name>" (binary mode), one a line.
// Only plain names of files in the package folder are taken, so that a listed name can never reach a
// file outside it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzn {

inline constexpr wchar_t kSumsFileName[] = L"SHA256SUMS";

struct SumsEntry {
    std::string digest;  // 64 lower-case hex digits, whatever case the line had
    std::string name;    // the file name as the line gives it (8-bit text, as the control file's names)
    bool binary = false; // "*" in front of the name
    std::size_t line = 0;
};

enum class SumsLineFault {
    NotADigestLine,  // not 64 hex digits, a blank, and " " or "*" before a name
    NoName,          // the digest and its marker, then nothing
    NameNotPlain,    // a path separator, "." or "..", a drive or a control character in the name
};

struct SumsParseError {
    std::size_t line = 0;  // 1-based
    SumsLineFault fault = SumsLineFault::NotADigestLine;
    std::string name;      // the name refused (NameNotPlain), shortened and without control characters
};

struct SumsParse {
    std::vector<SumsEntry> entries;
    std::optional<SumsParseError> error;  // the first line that is not taken; entries then stop before it
};

// Lines end in "\n" or "\r\n"; the last one needs no line end. Hex digits in either case.
SumsParse parseSumsFile(std::string_view content);

// Whether name is a file directly in the package folder: not empty, no "/" or "\", not "." or "..", no
// drive (":") and no control character.
bool isPlainFileName(std::string_view name);

// The lines sha256sum itself would write in text mode: "<digest>  <name>\n", sorted by name.
std::string formatSumsFile(std::vector<SumsEntry> entries);

// "line 3: not a digest line" and the like, for the logs and the English reason lines.
std::string describeSumsParseError(const SumsParseError& error);

}  // namespace qzn
