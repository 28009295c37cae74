#pragma once
// The usage error that every way of misusing qzn900-update ends in. Every room of the command line may
// throw it (the options, and the bus that finds a scenario unreadable), and the command driver turns it
// into exit code 2, so it sits below every room that throws it, on the texts and their conversion alone.
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/texts/cli_texts.h"
#include "platform/text_convert.h"

namespace qzn::cli {

// Bad usage: exit code 2, the message says what was wrong. A command line that is well formed but
// names something unusable (a scenario that cannot be read, a report that cannot be written) says so
// in one line, without the usage that could not help.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message, bool showUsage = true)
        : std::runtime_error(message), m_showUsage(showUsage) {}
    // A message of the command line's texts, shown in the user's language (what() is its English form).
    UsageError(CliText text, std::initializer_list<std::wstring_view> values, bool showUsage = true)
        : std::runtime_error(wideToUtf8(cliText(text, TextLanguage::English, values))),
          m_text(text),
          m_values(values.begin(), values.end()),
          m_showUsage(showUsage) {}
    bool showUsage() const { return m_showUsage; }
    // The message in language; a message given as it stands stays as it is.
    std::string message(TextLanguage language) const {
        return m_text ? wideToUtf8(cliText(*m_text, language, m_values)) : what();
    }

private:
    std::optional<CliText> m_text;
    std::vector<std::wstring> m_values;
    bool m_showUsage;
};

}  // namespace qzn::cli
