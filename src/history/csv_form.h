#pragma once
// The records as CSV that a spreadsheet opens as it is: a header line of the field names, CRLF line
// ends, UTF-8 (bytes that are not, replaced by U+FFFD), a field quoted when it holds a comma, a quote, CR or
// LF, with its quotes doubled. A text that starts with =, +, -, @, a tab or a carriage return is led by an
// apostrophe, so that no spreadsheet runs it as a formula; other control characters (ESC, BEL) are blanks.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "history/update_record.h"

namespace qzn::history {

// One text field as a CSV line holds it.
std::string csvField(std::string_view text);

// The header line and a record's line, each with its CRLF.
std::string csvHeader();
void appendCsvLine(std::string& text, const UpdateRecord& record);

}  // namespace qzn::history
