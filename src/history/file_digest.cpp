/*
 * Loads the whole file into memory before hashing it, so the memory needed grows with the file; a
 * path that is no regular file, or cannot be opened, gives "".
 */
#include "history/file_digest.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "digest/sha256.h"

namespace qzn::history {

std::string fileSha256(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return "";
    std::ifstream in(file, std::ios::binary);
    if (!in) return "";
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return "";
    return sha256Hex(bytes.data(), bytes.size());
}

}  // namespace qzn::history
