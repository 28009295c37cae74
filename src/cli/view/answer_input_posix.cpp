#include <poll.h>
#include <unistd.h>

#include <iostream>

#include "cli/view/answer_input.h"

namespace qzn::cli {

std::optional<std::string> readAnswerLine(const std::atomic<bool>& stop) {
    // Wait in short steps, so that an interrupt at the question does not wait for the user's answer.
    for (;;) {
        if (stop.load()) return std::nullopt;
        if (std::cin.rdbuf()->in_avail() > 0) break;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 100) > 0) break;
    }
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

}  // namespace qzn::cli
