/*
 * Looks up a text by its id and language and fills in its numbered places. The table and the
 * CliText enum expand the same .def file, so an id's value is its index in the table.
 */
#include "cli/texts/cli_texts.h"

#include <array>
#include <vector>

#include "platform/text_convert.h"

namespace qzn::cli {
namespace {

constexpr CliTextForms kTexts[] = {
#define QZN_CLI_TEXT(name, english, japanese) {#name, english, japanese},
#include "cli/texts/cli_texts.def"
#undef QZN_CLI_TEXT
};

}  // namespace

std::span<const CliTextForms> allCliTexts() { return kTexts; }

namespace {

// With one argument "A7", "Unit {1}: {2}" gives "Unit A7: ". Arguments are appended without being
// scanned, so braces inside them stay.
std::wstring filledIn(CliText id, TextLanguage language, std::span<const std::wstring_view> args) {
    const CliTextForms& forms = kTexts[static_cast<std::size_t>(id)];
    const std::wstring pattern = utf8ToWide(language == TextLanguage::Japanese ? forms.japanese : forms.english);
    std::wstring out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only one digit from 1 to 9 counts, so "{10}" stays as written.
        if (pattern[i] == L'{' && i + 2 < pattern.size() && pattern[i + 1] >= L'1' && pattern[i + 1] <= L'9' &&
            pattern[i + 2] == L'}') {
            const std::size_t n = static_cast<std::size_t>(pattern[i + 1] - L'1');
            if (n < args.size()) out += args[n];
            // Skips the digit and the closing brace; the loop's own step passes the opening one.
            i += 2;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace

std::wstring cliText(CliText id, TextLanguage language, std::initializer_list<std::wstring_view> args) {
    return filledIn(id, language, std::span<const std::wstring_view>(args.begin(), args.size()));
}

std::wstring cliText(CliText id, TextLanguage language, std::span<const std::wstring> args) {
    const std::vector<std::wstring_view> views(args.begin(), args.end());
    return filledIn(id, language, views);
}

}  // namespace qzn::cli
