/*
 * Compares the primary language alone, so the regional variant does not matter.
 */
#include <windows.h>

#include "cli/commands/language.h"

namespace qzn::cli {

TextLanguage systemLanguage() {
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? TextLanguage::Japanese : TextLanguage::English;
}

}  // namespace qzn::cli
