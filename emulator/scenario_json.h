#pragma once
// picojson's text parser, with the place of every value known while it is read: a number beyond the
// range of a double (1e999) is refused with the member that holds it, where picojson itself would throw
// an exception without any text.
#include <string>

#include <picojson.h>

namespace qzn::emu {

// Parses text into out; "" on success, else picojson's syntax error text. Throws ScenarioError naming
// the member ("units[0].absentMs", "top level") of a number out of range.
std::string parseScenarioJson(picojson::value& out, const std::string& text);

}  // namespace qzn::emu
