#pragma once
// Every result code the command line can give ("code=N" in a text, "statusCode" in JSON), with the
// step that gives it and what it means. The same number means different things in different steps (-1
// is no unit in the search, the link not opened in the update), so a code is known by both. run --help
// prints this table, and a test holds the manual pages' tables to it, so that none can be missing.
#include <cstdint>
#include <span>
#include <string>

#include "cli/texts/cli_texts.h"

namespace qzn::cli {

struct ResultCode {
    std::int32_t code;
    CliText step;     // where the code comes from: the search, the power check, the update, any
    CliText meaning;  // what it means, and what to do
};

std::span<const ResultCode> resultCodes();

// "-17" for a code (the manual pages and the help write the sign the same way).
std::wstring resultCodeText(std::int32_t code);

// The table as the help shows it: a heading, then "  CODE  STEP  MEANING" a line, unwrapped.
std::wstring resultCodeTable(TextLanguage language);

}  // namespace qzn::cli
