#pragma once
// Reading a typed answer from standard input, given up when a stop is requested meanwhile.
#include <atomic>
#include <optional>
#include <string>

namespace qzn::cli {

// One line from standard input; nothing at its end, on an error, or once stop reads true.
std::optional<std::string> readAnswerLine(const std::atomic<bool>& stop);

}  // namespace qzn::cli
