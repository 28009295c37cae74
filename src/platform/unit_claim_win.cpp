// The station's claims on Windows: LockFileEx on one file per unit. The lock goes with the handle, so it
// ends with the process however the process ends. It covers one byte far past the holder's id, so that
// another run can still read the id while the lock is held.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>  // (the shell's headers come after windows.h)

#include <cstdlib>
#include <string>

#include "platform/text_convert.h"
#include "platform/unit_claim.h"

namespace qzn {

namespace {

constexpr DWORD kLockedByteHigh = 1;  // the byte at 4 GiB: never part of the id text

std::string errorText(const std::wstring& what, DWORD error) {
    return wideToUtf8(what) + " (error " + std::to_string(error) + ")";
}

std::wstring environmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(value, n);
}

OVERLAPPED at(DWORD offsetHigh) {
    OVERLAPPED position{};
    position.OffsetHigh = offsetHigh;
    return position;
}

std::int64_t readHolder(HANDLE file) {
    char text[32] = {};
    DWORD n = 0;
    OVERLAPPED start = at(0);
    if (!ReadFile(file, text, sizeof text - 1, &n, &start) || n == 0) return 0;
    const long long id = std::strtoll(text, nullptr, 10);
    return id > 0 ? id : 0;
}

class LockFile final : public UnitClaim {
public:
    LockFile(HANDLE file, bool writable) : m_file(file), m_writable(writable) {}
    ~LockFile() override {
        // No holder is named any more; the file itself stays, as removing it would let two runs lock
        // two different files of one name.
        if (m_writable) {
            LARGE_INTEGER zero{};
            if (SetFilePointerEx(m_file, zero, nullptr, FILE_BEGIN)) SetEndOfFile(m_file);
        }
        OVERLAPPED locked = at(kLockedByteHigh);
        UnlockFileEx(m_file, 0, 1, 0, &locked);
        CloseHandle(m_file);
    }

private:
    HANDLE m_file;
    bool m_writable;
};

HANDLE openLockFile(const std::wstring& path, DWORD access) {
    // Never through a link another user may have put there, never inherited by a program this one starts.
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

std::int64_t currentProcessId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

ClaimFolder stationClaimFolder() {
    const std::wstring chosen = environmentValue(L"QZN900_UPDATE_LOCK_DIR");
    if (!chosen.empty()) return {chosen, false};
    // One folder for every user of the machine, as the system names it (not as the environment says);
    // without it there is none, and the claim says so rather than falls back to a folder of this user's.
    PWSTR programData = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &programData))) {
        folder = std::wstring(programData) + L"\\qzn900-update";
    }
    CoTaskMemFree(programData);
    return {folder, true};
}

StationUnitClaims::StationUnitClaims(ClaimFolder folder) : m_folder(std::move(folder)) {}

ClaimAttempt StationUnitClaims::claim(const std::wstring& key) {
    ClaimAttempt attempt;
    if (m_folder.path.empty()) {
        attempt.error = "the system names no folder for the machine's program data, where the claims lie";
        return attempt;
    }
    if (m_folder.stations && !CreateDirectoryW(m_folder.path.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        attempt.error = errorText(L"cannot make the claim folder " + m_folder.path, GetLastError());
        return attempt;
    }
    const std::wstring path = m_folder.path + L"\\" + claimFileName(key);
    bool writable = true;
    HANDLE file = openLockFile(path, GENERIC_READ | GENERIC_WRITE);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        // Another user's file that this one may not write: it can still be locked, without a holder id.
        writable = false;
        file = openLockFile(path, GENERIC_READ);
    }
    if (file == INVALID_HANDLE_VALUE) {
        attempt.error = errorText(L"cannot open " + path, GetLastError());
        return attempt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        attempt.error = wideToUtf8(path) + " is not a plain file";
        CloseHandle(file);
        return attempt;
    }
    OVERLAPPED locked = at(kLockedByteHigh);
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &locked)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            attempt.holder = readHolder(file);
        } else {
            attempt.error = errorText(L"cannot lock " + path, error);
        }
        CloseHandle(file);
        return attempt;
    }
    if (writable) {
        const std::string id = std::to_string(currentProcessId()) + "\r\n";
        LARGE_INTEGER zero{};
        DWORD written = 0;
        if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file) ||
            !WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &written, nullptr) || written != id.size()) {
            writable = false;  // still claimed; others will only not know by whom
        }
    }
    attempt.claim = std::make_unique<LockFile>(file, writable);
    return attempt;
}

}  // namespace qzn
