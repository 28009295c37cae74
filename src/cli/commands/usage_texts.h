#pragma once
// The command's own help: the short usage shown with a usage error, and the whole help of --help, one
// line for each option, the exit codes and, for run, every result code (on Windows there is no manual
// page to look them up in). Both in the user's language, fitted to a width in columns.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/texts.h"

namespace qzn::cli {

enum class HelpTopic { Program, Inspect, List, Run, Seal, History };

// The topic of a command's name ("run"), if it is one.
std::optional<HelpTopic> helpTopicOf(std::string_view command);

std::wstring usageText(HelpTopic topic, TextLanguage language, int columns);
std::wstring helpText(HelpTopic topic, TextLanguage language, int columns);

// The columns to fit a text for out to: its terminal's width when it has one, 80 at most.
int columnsFor(std::FILE* out);

}  // namespace qzn::cli
