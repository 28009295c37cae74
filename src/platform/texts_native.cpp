// Natively the texts come from the same table that the Windows string table is made from.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn {
namespace {

struct TextEntry {
    unsigned id;
    const char* utf8;
};

constexpr TextEntry kTexts[] = {
#define QZN_TEXT(id, text) {id, text},
#include "platform/texts.def"
#undef QZN_TEXT
};

}  // namespace

std::wstring loadResString(unsigned id) {
    for (const auto& entry : kTexts) {
        if (entry.id == id) return utf8ToWide(entry.utf8);
    }
    return {};
}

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
