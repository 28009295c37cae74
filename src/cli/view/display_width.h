#pragma once
// How many terminal columns a text takes: Japanese characters take two, so a line that must fit the
// terminal is measured in columns, not in characters.
#include <string_view>

namespace qzn::cli {

int displayColumns(std::wstring_view text);

}  // namespace qzn::cli
