#pragma once
// How the HTML history report shows an outcome: its name in the reader's language and its colour, the
// same in every chart, the legends and the table.
#include <functional>
#include <map>
#include <string>

#include "platform/texts.h"

namespace qzn::cli {

struct OutcomeLook {
    std::string label;   // UTF-8; an outcome the report does not know shows as it stands
    std::string colour;  // the fill
    std::string ink;     // text on that fill
};

OutcomeLook outcomeLook(const std::string& outcome, TextLanguage language);

// The looks of the outcomes a report meets, each made once: a report draws one per update.
class OutcomeLooks {
public:
    explicit OutcomeLooks(TextLanguage language) : m_language(language) {}
    const OutcomeLook& of(const std::string& outcome);

private:
    TextLanguage m_language;
    std::map<std::string, OutcomeLook, std::less<>> m_looks;
};

}  // namespace qzn::cli
