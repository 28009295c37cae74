/*
 * Cuts path texts and converts between wide paths and the file system's own form. The cutting
 * works on the text alone and never looks at the disk.
 */
#include "platform/file_path.h"

#include <system_error>

#include "platform/text_convert.h"

namespace qzn {

// A trailing separator is cut like one before a name: "/a/b/" gives "/a/b".
std::wstring removeLastPathComponent(const std::wstring& path, PathStyle style) {
    const bool windows = style == PathStyle::Windows;
    const auto sep = windows ? path.find_last_of(L"\\/") : path.find_last_of(L'/');
    if (sep == std::wstring::npos) {
        // "C:" alone is a drive, not a file name.
        const bool bareDrive = windows && path.size() == 2 && path[1] == L':';
        return bareDrive ? path : std::wstring();
    }
    if (sep == 0) return path.substr(0, 1);
    // "C:" without its separator would mean the drive's current folder, not its root.
    if (windows && sep == 2 && path[1] == L':') return path.substr(0, 3);
    return path.substr(0, sep);
}

std::filesystem::path toFsPath(const std::wstring& path) {
#if defined(_WIN32)
    return std::filesystem::path(path);
#else
    return std::filesystem::path(wideToUtf8(path));
#endif
}

std::wstring fromFsPath(const std::filesystem::path& path) {
#if defined(_WIN32)
    return path.wstring();
#else
    return utf8ToWide(path.string());
#endif
}

bool fileExists(const std::wstring& path) {
    // With an error_code, a failed lookup gives a result instead of an exception.
    std::error_code error;
    return std::filesystem::exists(toFsPath(path), error);
}

}  // namespace qzn
