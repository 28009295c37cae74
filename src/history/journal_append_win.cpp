#include "history/journal_append.h"

#include <windows.h>

#include <functional>
#include <system_error>

#include "history/journal_chain.h"
#include "platform/text_convert.h"

namespace qzn::history {

namespace {

std::string failure(const char* what, const std::filesystem::path& file, DWORD error) {
    return std::string(what) + " " + wideToUtf8(file.wstring()) + ": " +
           std::system_category().message(static_cast<int>(error));
}

long long readAt(HANDLE handle, char* buffer, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(handle, buffer, static_cast<DWORD>(size), &read, &at)) return -1;
    return read;
}

// Whether the file's last byte is not a line end (an empty file is not torn).
bool endsTorn(HANDLE handle, std::uint64_t size) {
    char last = '\n';
    return size > 0 && readAt(handle, &last, 1, size - 1) == 1 && last != '\n';
}

std::optional<std::string> append(const std::filesystem::path& file,
                                  const std::function<std::optional<std::string>(HANDLE, std::uint64_t, std::string&)>& make) noexcept {
    try {
        std::error_code ec;
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) return "cannot create " + wideToUtf8(file.parent_path().wstring()) + ": " + ec.message();
        // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file as one piece. A link
        // in the journal's name is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) and refused below.
        const HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return failure("cannot open", file, GetLastError());
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
            info.nNumberOfLinks != 1) {
            CloseHandle(handle);
            return "cannot write to " + wideToUtf8(file.wstring()) + ": it is not a plain file of its own";
        }
        // The writers of the station take turns: the look at the last line and the write are one step, or a
        // line half written by another process would look torn and earn a needless line end. The lock is
        // on a byte far past any journal's end, so that it keeps no reader from the records.
        OVERLAPPED turn{};
        turn.Offset = 0xFFFFFFFEu;
        turn.OffsetHigh = 0x7FFFFFFFu;
        const bool locked = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
        LARGE_INTEGER size{};
        std::string whole;
        std::optional<std::string> result;
        if (!GetFileSizeEx(handle, &size)) {
            result = failure("cannot examine", file, GetLastError());
        } else {
            result = make(handle, static_cast<std::uint64_t>(size.QuadPart), whole);
        }
        if (!result) {
            // A line torn by a power cut would swallow the next one: that one starts on a line of its own.
            if (endsTorn(handle, static_cast<std::uint64_t>(size.QuadPart))) whole.insert(0, "\n");
            DWORD written = 0;
            if (!WriteFile(handle, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr)) {
                result = failure("cannot write to", file, GetLastError());
            } else if (written != whole.size()) {
                result = "cannot write to " + wideToUtf8(file.wstring()) + ": only part of the line was written";
            } else if (!FlushFileBuffers(handle)) {
                result = failure("cannot flush", file, GetLastError());
            }
        }
        if (locked) UnlockFileEx(handle, 0, 1, 0, &turn);
        CloseHandle(handle);
        return result;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace

std::optional<std::string> appendJournalLine(const std::filesystem::path& file, const std::string& line) noexcept {
    return append(file, [&line](HANDLE, std::uint64_t, std::string& whole) -> std::optional<std::string> {
        whole = line;
        return std::nullopt;
    });
}

std::optional<std::string> appendJournalRecord(const std::filesystem::path& file, UpdateRecord record) noexcept {
    return append(file, [&file, &record](HANDLE handle, std::uint64_t size, std::string& whole) -> std::optional<std::string> {
        const ReadAt read = [handle](char* buffer, std::size_t count, std::uint64_t offset) {
            return readAt(handle, buffer, count, offset);
        };
        std::optional<std::string> chain = lastLineSha256(read, size);
        if (!chain) return failure("cannot read", file, GetLastError());
        record.previousLineSha256 = std::move(*chain);
        whole = journalLine(record);
        return std::nullopt;
    });
}

}  // namespace qzn::history
