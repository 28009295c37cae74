#include "updater/image_file.h"

#include "platform/file_path.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace qzn {

std::optional<Bytes> readImageFile(const std::wstring& path) {
    const std::filesystem::path file = toFsPath(path);
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    in.seekg(0, std::ios::beg);
    Bytes bytes(static_cast<std::size_t>(size), 0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

}  // namespace qzn
