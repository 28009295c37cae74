#include "package/file_replace.h"

#include <windows.h>

#include "platform/text_convert.h"

namespace qzn {

namespace {

std::string lastErrorText(const char* what, const std::wstring& path) {
    return std::string(what) + " " + wideToUtf8(path) + ": error " + std::to_string(GetLastError());
}

}  // namespace

bool replaceFileContent(const std::wstring& path, std::string_view content, std::string* whyNot) {
    const std::wstring temporary = path + L".tmp-" + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
