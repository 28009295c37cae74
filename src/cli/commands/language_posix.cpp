/*
 * Hands the locale variables, null when unset, to languageFromLocale to decide.
 */
#include <cstdlib>

#include "cli/commands/language.h"

namespace qzn::cli {

TextLanguage systemLanguage() {
    return languageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace qzn::cli
