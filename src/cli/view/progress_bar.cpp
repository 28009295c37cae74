/*
 * Builds one progress line that fits a given terminal width. formatBar prepares the figures in
 * five versions, from full to bare, and measures each in display columns, since the wording
 * depends on the language. The first version that leaves room for a bar of kBarMinWidth is used,
 * and the bar takes the remaining room up to kBarMaxWidth. Rate and time left are averages over
 * the whole elapsed time, not the latest speed.
 */
#include "cli/view/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/texts/cli_texts.h"
#include "cli/view/display_width.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// percent has to be within 0 to 100, which formatBar ensures by clamping. At 45 % and width 30,
// filled is 13: thirteen '=', the '>' and sixteen blanks, so the inside is 30 characters at every
// percent.
std::string bar(int percent, int width) {
    const int filled = percent * width / 100;
    std::string text(1, '[');
    text.append(static_cast<std::size_t>(filled), '=');
    if (filled < width) text.push_back(filled > 0 ? '>' : ' ');
    // A full bar has no head, so width - filled - 1 is -1 there; without max the cast would make
    // it a huge count.
    text.append(static_cast<std::size_t>(std::max(0, width - filled - 1)), ' ');
    text.push_back(']');
    return text;
}

}  // namespace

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

std::string formatShortBytes(std::uint64_t sent, std::uint64_t total) {
    char text[48];
    constexpr double kKiB = 1024.0;
    constexpr double kMiB = 1024.0 * 1024.0;
    // The total alone picks the unit, so both numbers share it and it does not switch while sent
    // grows.
    if (static_cast<double>(total) < 10 * kMiB) {
        // Sent is rounded down and total up, so sent is never overstated: 122880 of 272000 bytes
        // gives 120/266 KiB.
        std::snprintf(text, sizeof text, "%.0f/%.0f KiB", std::floor(static_cast<double>(sent) / kKiB),
                      std::ceil(static_cast<double>(total) / kKiB));
    } else {
        // Multiplying by ten before rounding and dividing afterwards keeps one decimal, rounded in
        // the same directions.
        std::snprintf(text, sizeof text, "%.1f/%.1f MiB", std::floor(static_cast<double>(sent) / kMiB * 10) / 10,
                      std::ceil(static_cast<double>(total) / kMiB * 10) / 10);
    }
    return text;
}

std::string formatBar(const BarState& state, int columns, TextLanguage language) {
    const int percent = std::clamp(state.percent, 0, 100);
    char text[64];
    std::snprintf(text, sizeof text, " %3d%%", percent);
    const std::string percentText = text;
    const std::string exactBytes =
        "  " + wideToUtf8(cliText(CliText::BarBytes, language,
                                  {std::to_wstring(state.bytesSent), std::to_wstring(state.bytesTotal)}));
    const std::string shortBytes = "  " + formatShortBytes(state.bytesSent, state.bytesTotal);
    std::string rate;
    std::string left;
    // Both must be above zero, or the divisions below would have a zero divisor. For example,
    // 122880 of 272000 bytes in 10000 ms is 12288 bytes per second, shown as 12.0 KiB/s, with
    // 149120 bytes left, rounded up to 13 s.
    if (state.bytesSent > 0 && state.elapsedMs > 0) {
        const double perSecond = static_cast<double>(state.bytesSent) * 1000.0 / static_cast<double>(state.elapsedMs);
        rate = "  " + formatRate(perSecond);
        // Also keeps the unsigned subtraction from wrapping when sent has reached or passed the
        // total.
        if (state.bytesSent < state.bytesTotal) {
            const auto seconds = static_cast<unsigned long long>(
                std::ceil(static_cast<double>(state.bytesTotal - state.bytesSent) / perSecond));
            left = "  " + wideToUtf8(cliText(CliText::BarSecondsLeft, language, {std::to_wstring(seconds)}));
        }
    }

    // From the fullest to the barest; the first that leaves room for a bar of the least width wins.
    const std::vector<std::string> figures = {
        percentText + exactBytes + rate + left,
        percentText + shortBytes + rate + left,
        percentText + shortBytes + left,
        percentText + left,
        percentText,
    };
    const int usable = columns - 1;  // the last column stays empty
    for (const std::string& figure : figures) {
        // The 2 is for the brackets. With 20 columns the percent alone takes 5, leaving 19 - 5 - 2
        // = 12 for the bar; with 17 columns only 9 remain, and no bar is drawn.
        const int room = usable - displayColumns(utf8ToWide(figure)) - 2;
        if (room >= kBarMinWidth) return bar(percent, std::min(room, kBarMaxWidth)) + figure;
    }
    // Too narrow for any bar: the percent alone, cut to what fits.
    std::string bare = percentText.substr(percentText.find_first_not_of(' '));
    // The percent is plain ASCII, so bytes equal columns here. A columns value of zero or less
    // gives an empty line.
    if (static_cast<int>(bare.size()) > usable) bare.resize(static_cast<std::size_t>(std::max(usable, 0)));
    return bare;
}

}  // namespace qzn::cli
