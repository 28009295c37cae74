/*
 * Reads the console window's width and turns on its escape sequences, through the standard handle
 * that matches the stream.
 */
#include <windows.h>

#include "cli/view/terminal_width.h"

namespace qzn::cli {

std::optional<int> terminalColumns(std::FILE* out) {
    const HANDLE console = GetStdHandle(out == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) return std::nullopt;
    // The window's edges are inclusive: 0 to 79 is 80 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

bool enableCursorMovement(std::FILE* out) {
    const HANDLE console = GetStdHandle(out == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return false;
    // Added to the present mode, so that other output settings stay.
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace qzn::cli
