#pragma once
// The SHA-256 of a file as the tool reads it, for the update record.
#include <filesystem>
#include <string>

namespace qzn::history {

// Lower-case hex; "" when the file cannot be read.
std::string fileSha256(const std::filesystem::path& file);

}  // namespace qzn::history
