/*
 * Finds the folder of the module this code is linked into, loads the core library from there and
 * keeps the table it returns.
 */
#include "emulator/standin/core_loader_win.h"

#include <windows.h>

#include <string>

namespace {

const QznEmulatorCoreApi* load() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&load), &self)) {
        return nullptr;
    }
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring dir(path, length);
    dir.erase(dir.find_last_of(L"\\/") + 1);
    // By full path: the loader would not look in this library's folder for a plain name.
    HMODULE core = LoadLibraryW((dir + QZN_EMULATOR_CORE_DLL).c_str());
    if (core == nullptr) return nullptr;
    auto entry =
        reinterpret_cast<QznEmulatorCoreApiFn>(reinterpret_cast<void*>(GetProcAddress(core, "qznEmulatorCoreApi")));
    return entry ? entry() : nullptr;
}

}  // namespace

const QznEmulatorCoreApi* qznEmulatorCore() {
    // A failed load is kept too: load runs once, and later calls get the same null.
    static const QznEmulatorCoreApi* api = load();
    return api;
}
