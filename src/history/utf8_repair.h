#pragma once
// Journal lines as valid UTF-8: a line may hold any bytes (another tool's, or a damaged disk's), and
// JSON, CSV and the terminal each need text that is UTF-8 through and through.
#include <string>
#include <string_view>

namespace qzn::history {

bool isValidUtf8(std::string_view text);
// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view text);

}  // namespace qzn::history
