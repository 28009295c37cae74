#pragma once
// Output whose bytes are the format's own: CSV ends its lines in CRLF itself and JSON lines in LF, and
// Windows would otherwise turn every LF written to a console stream into CRLF (CSV lines then end in
// CR CR LF, which spreadsheets read as empty rows).
#include <cstdio>

namespace qzn::cli {

// From now on, what is written to out goes out as it is written.
void writeBytesAsTheyAre(std::FILE* out);

}  // namespace qzn::cli
