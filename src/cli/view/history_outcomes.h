#pragma once
// How the HTML history report shows an outcome: its name in the reader's language and its colour, the
// same in every chart, the legends and the table.
#include <string>

#include "platform/texts.h"

namespace qzn::cli {

struct OutcomeLook {
    std::string label;   // UTF-8; an outcome the report does not know shows as it stands
    std::string colour;  // the fill
    std::string ink;     // text on that fill
};

OutcomeLook outcomeLook(const std::string& outcome, TextLanguage language);

}  // namespace qzn::cli
