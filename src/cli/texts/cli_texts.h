#pragma once
// The command line's own texts, each in both of its languages. The numbered texts that the dialog
// shares stay in the platform's tables; everything else the command line writes comes from here, so
// that a text without its Japanese form is a failing test, not an English line in a Japanese session.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/texts.h"

namespace qzn::cli {

enum class CliText {
#define QZN_CLI_TEXT(name, english, japanese) name,
#include "cli/texts/cli_texts.def"
#undef QZN_CLI_TEXT
};

// The text in language, with {1}, {2}, ... replaced by args in order (a brace not followed by a digit
// and "}" stays as it is; a number beyond args gives nothing).
std::wstring cliText(CliText id, TextLanguage language, std::initializer_list<std::wstring_view> args = {});
std::wstring cliText(CliText id, TextLanguage language, std::span<const std::wstring> args);

struct CliTextForms {
    const char* name;
    const char* english;   // UTF-8
    const char* japanese;  // UTF-8
};
// Every text of the table, in table order.
std::span<const CliTextForms> allCliTexts();

}  // namespace qzn::cli
