#include "history/journal_append.h"

#include <windows.h>

#include <system_error>

#include "platform/text_convert.h"

namespace qzn::history {

namespace {

std::string failure(const char* what, const std::filesystem::path& file, DWORD error) {
    return std::string(what) + " " + wideToUtf8(file.wstring()) + ": " +
           std::system_category().message(static_cast<int>(error));
}

}  // namespace

std::optional<std::string> appendJournalLine(const std::filesystem::path& file, const std::string& line) noexcept {
    try {
        std::error_code ec;
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return "cannot create " + wideToUtf8(file.parent_path().wstring()) + ": " + ec.message();
        // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file as one piece.
        const HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return failure("cannot open", file, GetLastError());
        DWORD written = 0;
        std::optional<std::string> result;
        if (!WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
            result = failure("cannot write to", file, GetLastError());
        } else if (written != line.size()) {
            result = "cannot write to " + wideToUtf8(file.wstring()) + ": only part of the line was written";
        } else if (!FlushFileBuffers(handle)) {
            result = failure("cannot flush", file, GetLastError());
        }
        CloseHandle(handle);
        return result;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace qzn::history
