/*
 * Checks typed serial text character by character, without converting it or limiting its length.
 */
#include "cli/commands/serial_text.h"

#include <algorithm>
#include <cctype>

namespace qzn::cli {

bool isSerialText(const std::string& text) {
    // isxdigit is undefined for a negative char, hence the cast.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace qzn::cli
