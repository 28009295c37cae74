/*
 * Asks Windows for the computer, user and process id, giving the names as UTF-8.
 */
#include "history/station.h"

#include <windows.h>

#include "platform/text_convert.h"

namespace qzn::history {

std::string stationName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return "";
    return wideToUtf8(std::wstring(name, size));
}

std::string userName() {
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!GetUserNameW(name, &size) || size == 0) return "";
    // GetUserNameW counts the closing zero in size, GetComputerNameW does not; hence the - 1 here
    // only.
    return wideToUtf8(std::wstring(name, size - 1));
}

std::int64_t processId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

}  // namespace qzn::history
