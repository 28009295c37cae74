#pragma once
// Text from a record, made safe to stand in an HTML page: in an element's text or in a quoted attribute.
#include <string>
#include <string_view>

namespace qzn::cli {

// utf8 with &, <, >, " and ' as character references; bytes that are not UTF-8 and control characters
// (other than tab and line feed) become U+FFFD, so that a damaged record cannot break the page's markup.
std::string htmlEscaped(std::string_view utf8);
// The same, appended to out.
void appendHtmlEscaped(std::string& out, std::string_view utf8);

}  // namespace qzn::cli
