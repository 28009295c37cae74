// Texts from the string table of the current resource source, and the executable's directory.
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "platform/file_path.h"
#include "platform/texts.h"

namespace qzn {
namespace {

// The text source chosen at start-up: a compiled-in table when one was chosen (the headless updater),
// otherwise the string table of the resource module, or of the executable while that is null.
std::atomic<HMODULE> g_resourceModule{nullptr};
constexpr int kNoTable = -1;
std::atomic<int> g_textTable{kNoTable};

}  // namespace

void setResourceModule(void* module) { g_resourceModule.store(static_cast<HMODULE>(module)); }

void* resourceModule() { return g_resourceModule.load(); }

void useTextTable(TextLanguage language) { g_textTable.store(static_cast<int>(language)); }

std::wstring loadResString(unsigned id) {
    if (const int table = g_textTable.load(); table != kNoTable) return builtInText(static_cast<TextLanguage>(table), id);
    HMODULE module = g_resourceModule.load();
    if (module == nullptr) module = GetModuleHandleW(nullptr);
    // With a zero buffer size LoadStringW hands out a pointer into the resource; it is not terminated,
    // so only the returned length counts.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return {};
    return std::wstring(text, static_cast<std::size_t>(length));
}

std::wstring getModuleDir() {
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A path that did not fit is cut to the buffer; never read past it.
    const std::wstring path(buffer, wcsnlen(buffer, MAX_PATH));
    return removeLastPathComponent(path, PathStyle::Windows);
}

}  // namespace qzn
