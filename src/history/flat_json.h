#pragma once
// A quick reader of the one form a journal line has: a flat JSON object whose values are texts, numbers,
// true, false or null. history reads every line of every journal, and a general JSON reader spends most
// of its time on what such a line never holds.
#include <optional>
#include <string_view>

#include <picojson.h>

namespace qzn::history {

// The object, when text is one flat JSON object (blanks around it allowed); nothing otherwise, including
// for valid JSON of another shape, which the caller then reads with a general reader.
std::optional<picojson::object> readFlatObject(std::string_view text);

}  // namespace qzn::history
