#pragma once
// How many terminal columns a text takes: Japanese characters take two, so a line that must fit the
// terminal is measured in columns, not in characters.
#include <cstddef>
#include <string_view>

namespace qzn::cli {

int displayColumns(std::wstring_view text);

// The same of UTF-8 text, each byte that starts no whole character counting one column.
int utf8Columns(std::string_view text);
// Where the UTF-8 character at `at` ends (the next byte when it starts no whole character).
std::size_t nextUtf8Character(std::string_view text, std::size_t at);

}  // namespace qzn::cli
