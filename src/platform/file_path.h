#pragma once
// Path helpers shared by the package reader, the log switch and the CLI.
#include <filesystem>
#include <string>

namespace qzn {

enum class PathStyle {
    Windows,  // "\" and "/" separate; "C:\" and "\" are roots that keep their separator
    Posix,    // "/" separates; "/" is the root
#if defined(_WIN32)
    Native = Windows,
#else
    Native = Posix,
#endif
};

// The path without its last component and without the separator in front of it; a root keeps its
// separator ("C:\x.exe" -> "C:\", "/x" -> "/"). A path without a separator gives an empty text.
std::wstring removeLastPathComponent(const std::wstring& path, PathStyle style = PathStyle::Native);

// A wide path as the file system takes it (UTF-8 bytes natively).
std::filesystem::path toFsPath(const std::wstring& path);
// The other way: a file system path as a wide path (its UTF-8 bytes read as such natively).
std::wstring fromFsPath(const std::filesystem::path& path);

// True when something (a file or a folder) exists at path.
bool fileExists(const std::wstring& path);

}  // namespace qzn
