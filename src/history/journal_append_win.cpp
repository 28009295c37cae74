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

// Whether the file's last byte is not a line end (an empty file is not torn).
bool endsTorn(HANDLE handle) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size) || size.QuadPart == 0) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD read = 0;
    return ReadFile(handle, &last, 1, &read, &at) && read == 1 && last != '\n';
}

}  // namespace

std::optional<std::string> appendJournalLine(const std::filesystem::path& file, const std::string& line) noexcept {
    try {
        std::error_code ec;
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return "cannot create " + wideToUtf8(file.parent_path().wstring()) + ": " + ec.message();
        // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file as one piece.
        const HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return failure("cannot open", file, GetLastError());
        // The writers of the station take turns: the look at the last byte and the write are one step, or a
        // line half written by another process would look torn and earn a needless line end. The lock is
        // on a byte far past any journal's end, so that it keeps no reader from the records.
        OVERLAPPED turn{};
        turn.Offset = 0xFFFFFFFEu;
        turn.OffsetHigh = 0x7FFFFFFFu;
        const bool locked = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
        // A line torn by a power cut would swallow the next one: that one starts on a line of its own.
        const std::string whole = endsTorn(handle) ? "\n" + line : line;
        DWORD written = 0;
        const BOOL wrote = WriteFile(handle, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
        const DWORD writeError = GetLastError();
        if (locked) UnlockFileEx(handle, 0, 1, 0, &turn);
        std::optional<std::string> result;
        if (!wrote) {
            result = failure("cannot write to", file, writeError);
        } else if (written != whole.size()) {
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
