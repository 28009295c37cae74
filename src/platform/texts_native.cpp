// Natively the texts come from the compiled-in tables that the Windows string tables are made from.
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn {
namespace {

// The text source: which compiled-in table serves loadResString.
std::atomic<TextLanguage> g_textTable{TextLanguage::Japanese};

}  // namespace

void useTextTable(TextLanguage language) { g_textTable.store(language); }

std::wstring loadResString(unsigned id) { return builtInText(g_textTable.load(), id); }

std::wstring getModuleDir() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return removeLastPathComponent(utf8ToWide(std::string_view(buffer.data(), static_cast<std::size_t>(n))),
                                           PathStyle::Posix);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace qzn
