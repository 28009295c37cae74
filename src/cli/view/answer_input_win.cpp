#include <iostream>

#include "cli/view/answer_input.h"

namespace qzn::cli {

std::optional<std::string> readAnswerLine(const std::atomic<bool>& stop) {
    // Ctrl+C ends a console read as an end of input.
    std::string line;
    if (stop.load() || !std::getline(std::cin, line) || stop.load()) return std::nullopt;
    return line;
}

}  // namespace qzn::cli
