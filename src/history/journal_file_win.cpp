/*
 * Reads a journal through a Windows file handle kept as an integer, after checking on the open
 * handle that it is a disk file, neither a folder nor a reparse point. The size found then is the
 * count that each read lowers, and it drops to zero when a read gives nothing.
 */
#include "history/journal_file.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace qzn::history {

namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
// Marks an object that owns no handle, as after a move; CreateFileW reports failure with this
// value, not with null.
const std::intptr_t kNone = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

std::string errorText(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

}  // namespace

JournalFile::JournalFile(JournalFile&& other) noexcept : m_handle(std::exchange(other.m_handle, kNone)), m_left(other.m_left) {}

JournalFile& JournalFile::operator=(JournalFile&& other) noexcept {
    std::swap(m_handle, other.m_handle);
    std::swap(m_left, other.m_left);
    return *this;
}

JournalFile::~JournalFile() {
    if (m_handle != kNone) CloseHandle(handleOf(m_handle));
}

// All three share modes are given so that a writer may append to the journal, and others rename or
// delete it, while it is open here.
std::optional<JournalFile> JournalFile::open(const std::filesystem::path& file, std::string& why) {
    // A link in the journal's name is opened as itself and refused below.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = "cannot be opened: " + errorText(GetLastError());
        return std::nullopt;
    }
    JournalFile journal(reinterpret_cast<std::intptr_t>(handle), 0);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        why = "is not a plain file";
        return std::nullopt;
    }
    // The size comes in two 32-bit halves: a high half of 1 and a low half of 5 make 4294967301.
    journal.m_left = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return journal;
}

std::optional<std::size_t> JournalFile::read(char* buffer, std::size_t size, std::string& why) {
    // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB; a larger request is
    // answered in part and the caller reads on.
    size = static_cast<std::size_t>(std::min<std::uint64_t>({size, m_left, 1u << 30}));
    if (size == 0) return 0;
    DWORD read = 0;
    if (!ReadFile(handleOf(m_handle), buffer, static_cast<DWORD>(size), &read, nullptr)) {
        why = "cannot be read: " + errorText(GetLastError());
        return std::nullopt;
    }
    m_left = read == 0 ? 0 : m_left - read;
    return static_cast<std::size_t>(read);
}

}  // namespace qzn::history
