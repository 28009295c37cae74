/*
 * Maps language names and locale values to a TextLanguage. The two differ on unknown input:
 * parseLanguage returns nothing, languageFromLocale falls back to English.
 */
#include "cli/commands/language.h"

namespace qzn::cli {

std::optional<TextLanguage> parseLanguage(std::string_view name) {
    if (name == "ja") return TextLanguage::Japanese;
    if (name == "en") return TextLanguage::English;
    return std::nullopt;
}

TextLanguage languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        // An empty variable counts as unset.
        if (value == nullptr || *value == '\0') continue;
        return std::string_view(value).substr(0, 2) == "ja" ? TextLanguage::Japanese : TextLanguage::English;
    }
    return TextLanguage::English;
}

}  // namespace qzn::cli
