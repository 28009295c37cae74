#pragma once
// The records as CSV that a spreadsheet opens as it is: a header line of the field names, CRLF line
// ends, UTF-8, a field quoted when it holds a comma, a quote, CR or LF, with its quotes doubled.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <picojson.h>

namespace qzn::history {

// One field as a CSV line holds it.
std::string csvField(std::string_view text);

// A record's value as the CSV shows it: texts as they are, whole numbers without a fraction, null as
// nothing, true / false.
std::string csvValue(const picojson::value& value);

void writeCsv(std::ostream& out, const std::vector<picojson::object>& records);

}  // namespace qzn::history
