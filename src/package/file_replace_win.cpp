#include "package/file_replace.h"

#include <windows.h>

#include <cwchar>
#include <random>

#include "platform/text_convert.h"

namespace qzn {

namespace {

std::string lastErrorText(const char* what, const std::wstring& path) {
    return std::string(what) + " " + wideToUtf8(path) + ": error " + std::to_string(GetLastError());
}

}  // namespace

bool replaceFileContent(const std::wstring& path, std::string_view content, std::string* whyNot) {
    // A new file of a name no one can foresee (CREATE_NEW fails on anything already there, a link too), so
    // that nothing placed beside the target in a shared folder is written through.
    std::random_device random;
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t suffix[24];
        std::swprintf(suffix, 24, L".tmp-%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
        temporary = path + suffix;
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        *whyNot = lastErrorText("cannot create", temporary);
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                    written == content.size() && FlushFileBuffers(file);
    if (!ok) *whyNot = lastErrorText("cannot write", temporary);
    CloseHandle(file);
    if (!ok) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *whyNot = lastErrorText("cannot rename the temporary file to", path);
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace qzn
