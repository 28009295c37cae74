#pragma once
// The chain that shows a journal was not edited: each record line carries the SHA-256 of the line before
// it in its file (without its line end), the first line that of nothing but kFirstLineChain. A line
// edited, removed or moved breaks the chain at the line after it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qzn::history {

inline constexpr std::string_view kFirstLineChain =
    "0000000000000000000000000000000000000000000000000000000000000000";

// Reads up to size bytes at offset into buffer; the count read, or -1.
using ReadAt = std::function<long long(char* buffer, std::size_t size, std::uint64_t offset)>;

// The SHA-256 of the last line of a file of fileSize bytes (the bytes after the line end before the last,
// or a torn last line as it is); kFirstLineChain for an empty file; nothing when it cannot be read.
std::optional<std::string> lastLineSha256(const ReadAt& readAt, std::uint64_t fileSize);

}  // namespace qzn::history
