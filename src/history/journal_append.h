#pragma once
// Appending one record line to a journal. The line goes to the file in a single append write and is
// flushed to the disk before the call returns: several sessions and processes on one station append to
// the same file, and an append of one write is never interleaved with another's, nor torn except by a
// power cut (which the reader then skips).
#include <filesystem>
#include <optional>
#include <string>

namespace qzn::history {

// Appends line (a whole line, "\n" at its end) to file, creating the file's folder when it is missing.
// Nothing on success, otherwise why it failed. Never throws.
std::optional<std::string> appendJournalLine(const std::filesystem::path& file, const std::string& line) noexcept;

}  // namespace qzn::history
