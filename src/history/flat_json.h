#pragma once
// A quick reader of the one form a journal line has: a flat JSON object whose values are texts, numbers,
// true, false or null. history reads every line of every journal, and a general JSON reader spends most
// of its time on what such a line never holds.
#include <functional>
#include <string_view>

namespace qzn::history {

// One value of a flat object.
struct FlatValue {
    enum class Kind { Null, Flag, Number, Text };
    Kind kind = Kind::Null;
    bool flag = false;
    double number = 0;
    std::string_view text;  // valid only during the call that gives it
};

using FlatFieldSink = std::function<void(std::string_view name, const FlatValue& value)>;

// Whether text is one flat JSON object (blanks around it allowed), giving each name and value to field
// in the order written. Valid JSON of another shape is no flat object: the caller then reads it with a
// general reader. field may have had the names before a fault that makes the answer false.
bool readFlatObject(std::string_view text, const FlatFieldSink& field);

}  // namespace qzn::history
