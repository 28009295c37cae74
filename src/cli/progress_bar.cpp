/*
 * Formats the progress line from a snapshot of the transfer; it keeps no state and draws nothing
 * itself. The rate is the average since the start, and the time left follows from it.
 */
#include "cli/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qzn::cli {

std::string formatRate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond < 1024) {
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    } else if (bytesPerSecond < 1024.0 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024));
    }
    return text;
}

std::string formatBar(const BarState& state, int width) {
    // Clamping keeps the filled part within the bar.
    const int percent = std::clamp(state.percent, 0, 100);
    const int filled = percent * width / 100;
    std::string bar(1, '[');
    bar.append(static_cast<std::size_t>(filled), '=');
    // The tip takes one cell: 45% of 30 gives 13 "=", one ">" and 16 blanks. A full bar has no
    // tip.
    if (filled < width) bar.push_back(filled > 0 ? '>' : ' ');
    bar.append(static_cast<std::size_t>(std::max(0, width - filled - 1)), ' ');
    bar.push_back(']');

    char text[160];
    std::snprintf(text, sizeof text, " %3d%%  %llu/%llu bytes", percent,
                  static_cast<unsigned long long>(state.bytesSent), static_cast<unsigned long long>(state.bytesTotal));
    std::string line = bar + text;
    // Both must be positive, or a division by zero would follow here or below.
    if (state.bytesSent > 0 && state.elapsedMs > 0) {
        const double rate = static_cast<double>(state.bytesSent) * 1000.0 / static_cast<double>(state.elapsedMs);
        line += "  " + formatRate(rate);
        if (state.bytesSent < state.bytesTotal) {
            // Rounded up: 1000 bytes at 300 B/s show 4 s.
            const auto left = static_cast<unsigned long long>(
                std::ceil(static_cast<double>(state.bytesTotal - state.bytesSent) / rate));
            std::snprintf(text, sizeof text, "  %llu s left", left);
            line += text;
        }
    }
    return line;
}

}  // namespace qzn::cli
