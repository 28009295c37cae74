#pragma once
// The language of qzn900-update's texts: chosen once at start from --lang or the user's locale.
#include <optional>
#include <string_view>

#include "platform/texts.h"

namespace qzn::cli {

// "ja" or "en"; nothing for any other value.
std::optional<TextLanguage> parseLanguage(std::string_view name);

// The POSIX rule: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides;
// Japanese when it starts with "ja", English otherwise (also when none is set).
TextLanguage languageFromLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The user's language on this system: the locale variables on POSIX, the user's UI language on Windows.
TextLanguage systemLanguage();

}  // namespace qzn::cli
