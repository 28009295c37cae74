/*
 * Asks the terminal driver for its column count through ioctl.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/view/terminal_width.h"

namespace qzn::cli {

std::optional<int> terminalColumns(std::FILE* out) {
    winsize size{};
    // A width of 0 means the size was never set.
    if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return static_cast<int>(size.ws_col);
}

bool enableCursorMovement(std::FILE*) { return true; }

}  // namespace qzn::cli
