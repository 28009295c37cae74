#pragma once
// How many terminal columns a text takes: Japanese characters take two, so a line that must fit the
// terminal is measured in columns, not in characters.
#include <string_view>

namespace qzn::cli {

int displayColumns(std::wstring_view text);

// The same of UTF-8 text, each byte that starts no well-formed character counting one column.
int utf8Columns(std::string_view text);

}  // namespace qzn::cli
