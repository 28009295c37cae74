// The compiled-in text tables, one per language, made from the same sources as the string tables.
#include <string>

#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn {
namespace {

// One row of a table; the text is UTF-8 and becomes wide only when it is looked up.
struct TextEntry {
    unsigned id;
    const char* utf8;
};

// Each QZN_TEXT line of the included list expands to one row here; the #undef frees the macro name
// for the next table.
constexpr TextEntry kJapanese[] = {
#define QZN_TEXT(id, text) {id, text},
#include "platform/texts.def"
#undef QZN_TEXT
};

constexpr TextEntry kEnglish[] = {
#define QZN_TEXT(id, text) {id, text},
#include "platform/texts_en.def"
#undef QZN_TEXT
};

// N is deduced from the array, so the loop covers the whole table. The first row with the id wins.
template <std::size_t N>
std::wstring find(const TextEntry (&table)[N], unsigned id) {
    for (const auto& entry : table) {
        if (entry.id == id) return utf8ToWide(entry.utf8);
    }
    return {};
}

}  // namespace

// Any value other than English selects the Japanese table.
std::wstring builtInText(TextLanguage language, unsigned id) {
    return language == TextLanguage::English ? find(kEnglish, id) : find(kJapanese, id);
}

std::vector<unsigned> builtInTextIds(TextLanguage language) {
    std::vector<unsigned> ids;
    if (language == TextLanguage::English) {
        for (const auto& entry : kEnglish) ids.push_back(entry.id);
    } else {
        for (const auto& entry : kJapanese) ids.push_back(entry.id);
    }
    return ids;
}

}  // namespace qzn
